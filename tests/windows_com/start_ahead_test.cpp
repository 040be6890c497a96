// Excel started ahead of the claim through the stand-in registered as a local server, as Ledgra
// starts it: on a thread of its own, waited for only as long as one call may take. An object
// handed over in time serves the calling thread as any other; a start that waits for an answer
// nobody gives is not waited for.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/automation.h"
#include "standin_objects.h"

namespace exceling::testing {
namespace {

using namespace std::chrono_literals;
using platform::ByValue;

class StartAhead : public StandInFiles {
  protected:
    // Whether the server logs a line starting with `start` within 20 s: the server's process
    // may take longer to start under Wine than the limits these tests give the caller.
    bool LoggedSoon(std::string_view start) const {
        for (int i = 0; i < 200 && !Logged(start); ++i) std::this_thread::sleep_for(100ms);
        return Logged(start);
    }
};

// The object crosses from the starting thread to this one, and its calls reach the server from
// here, the busy-retry filter of this thread's apartment included.
TEST_F(StartAhead, AnApplicationStartedInTimeServesTheCallingThread) {
    const StandInObject excel = platform::CreateAutomationObjectWithin("Excel.Application", 10s);
    const StandInObject book = Open(*excel, journal_);
    SetCell(*book, "started ahead");
    Call(*book, "Save");
    Call(*book, "Close", {ByValue(false)});
    EXPECT_EQ(FirstCell(journal_), "started ahead");
    EXPECT_TRUE(Logged("Application create"));
}

// Ending the wait does not wait for the server: the creation is still blocked when the caller
// hears that Excel did not start.
TEST_F(StartAhead, AStartThatBlocksIsGivenUpAtTheLimit) {
    const ScopedVariable blockOn(L"LEDGRA_STANDIN_BLOCK_ON", L"Application");
    const ScopedVariable seconds(L"LEDGRA_STANDIN_BLOCK_SECONDS", L"10");
    try {
        platform::CreateAutomationObjectWithin("Excel.Application", 1s);
        FAIL() << "a blocked start handed over an object";
    } catch (const platform::AutomationStartTimedOut& error) {
        EXPECT_TRUE(std::string(error.what())
                        .starts_with("Excel.Application did not start within 1 second ("))
            << error.what();
    }
    EXPECT_TRUE(LoggedSoon("Blocked Application for 10 s"));
    EXPECT_FALSE(Logged("Application refused"));
}

// An Excel that starts after the caller has stopped waiting is released at once: no Excel is left
// running for nobody.
TEST_F(StartAhead, AnApplicationThatArrivesTooLateIsReleased) {
    const ScopedVariable slow(L"LEDGRA_STANDIN_START_SECONDS", L"3");
    EXPECT_THROW(platform::CreateAutomationObjectWithin("Excel.Application", 1s),
                 platform::AutomationStartTimedOut);
    EXPECT_FALSE(Logged("Application create"));
    EXPECT_TRUE(LoggedSoon("Application release"));
    EXPECT_TRUE(Logged("Application create"));
}

// The stand-in's own mode: the client's plain creation waits out the block, then fails.
TEST_F(StartAhead, TheStandInsBlockedStartFailsTheCreationWhenTheTimeIsUp) {
    const ScopedVariable blockOn(L"LEDGRA_STANDIN_BLOCK_ON", L"application");
    const ScopedVariable seconds(L"LEDGRA_STANDIN_BLOCK_SECONDS", L"1");
    const std::string error =
        ErrorOf([] { platform::CreateAutomationObject("Excel.Application"); });
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(Logged("Blocked Application for 1 s"));
    EXPECT_TRUE(Logged("Application refused: Blocked Application: "));
    EXPECT_FALSE(Logged("Application create"));
}

// The stand-in's slow start, alone: the plain creation waits for it and gets a working
// Application, created after the wait.
TEST_F(StartAhead, TheStandInsSlowStartHandsOverItsApplicationAfterTheWait) {
    const ScopedVariable slow(L"LEDGRA_STANDIN_START_SECONDS", L"1");
    const StandInObject excel = platform::CreateAutomationObject("Excel.Application");
    Get(*excel, "Workbooks");
    const std::vector<std::string> lines = log_.Lines();
    const auto starting = std::find(lines.begin(), lines.end(), "Starting for 1 s");
    const auto created = std::find(lines.begin(), lines.end(), "Application create");
    ASSERT_NE(starting, lines.end());
    ASSERT_NE(created, lines.end());
    EXPECT_LT(starting, created);
    EXPECT_NE(std::find(created, lines.end(), "Application get Workbooks()"), lines.end());
}

}  // namespace
}  // namespace exceling::testing
