/*
 * Runs the application's real event loop with timers and, outside Windows, with messages sent by
 * other processes, and checks which handlers run, when, and how the loop ends. A test sets up its
 * handlers, enters the loop, mostly through RunAtMost, and checks the results once it has
 * returned; the handlers run inside the loop and leave what they saw in local variables captured
 * by reference. Under RunAtMost a handler has to call Terminate, or the watchdog ends the loop and
 * the test fails. Measured times are compared with lower bounds, so a late tick does not break
 * those comparisons.
 */
#include "platform/application.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clock.h"
#ifndef _WIN32
#include "peer_process.h"
#endif

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::Application;
using platform::Timer;

// Runs the loop, ending it after `limit` should the code under test never do so.
// Returns whether that limit had to step in.
bool RunAtMost(Application& application, std::chrono::milliseconds limit = 10s) {
    bool limitReached = false;
    // The watchdog is a timer of the same loop, so it ends a loop that runs on but cannot
    // interrupt a handler that never returns.
    Timer watchdog(application);
    watchdog.SetInterval(limit);
    watchdog.SetHandler([&] {
        limitReached = true;
        application.Terminate();
    });
    watchdog.SetEnabled(true);
    application.Run();
    return limitReached;
}

TEST(ApplicationTimer, FirstTickComesOneIntervalAfterEnablingThenEveryInterval) {
    Application application("Recorder");
    Timer timer(application);
    constexpr auto interval = 60ms;
    std::vector<Clock::time_point> ticks;
    timer.SetInterval(interval);
    timer.SetHandler([&] {
        ticks.push_back(Clock::now());
        if (ticks.size() == 3) application.Terminate();
    });
    // Read before enabling, so the measured spans can come out too long but not too short.
    const auto enabledAt = Clock::now();
    timer.SetEnabled(true);

    ASSERT_FALSE(RunAtMost(application));
    ASSERT_EQ(ticks.size(), 3u);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        // Ticks are measured from the start, not from the one before: at least 60, 120 and 180 ms.
        EXPECT_GE(ticks[i] - enabledAt, interval * static_cast<int>(i + 1)) << "tick " << i;
    }
}

TEST(ApplicationTimer, OnlyEnabledTimersTick) {
    Application application("Recorder");
    int neverEnabledTicks = 0, switchedOffTicks = 0, selfDisablingTicks = 0;

    Timer neverEnabled(application);
    neverEnabled.SetInterval(5ms);
    neverEnabled.SetHandler([&] { ++neverEnabledTicks; });

    Timer switchedOff(application);
    switchedOff.SetInterval(5ms);
    switchedOff.SetHandler([&] { ++switchedOffTicks; });
    switchedOff.SetEnabled(true);
    switchedOff.SetEnabled(false);

    Timer selfDisabling(application);
    selfDisabling.SetInterval(5ms);
    selfDisabling.SetHandler([&] {
        ++selfDisablingTicks;
        selfDisabling.SetEnabled(false);
    });
    selfDisabling.SetEnabled(true);

    Timer stop(application);
    // Leaves room for thirty 5 ms intervals, enough for a timer that should be quiet to give
    // itself away.
    stop.SetInterval(150ms);
    stop.SetHandler([&] { application.Terminate(); });
    stop.SetEnabled(true);

    ASSERT_FALSE(RunAtMost(application));
    EXPECT_EQ(neverEnabledTicks, 0);
    EXPECT_EQ(switchedOffTicks, 0);
    EXPECT_EQ(selfDisablingTicks, 1);
    EXPECT_FALSE(selfDisabling.Enabled());
}

struct RestartCase {
    const char* name;
    std::chrono::milliseconds newInterval;  // zero: switched off and on again instead
};

// Cases show as their names in test listings.
void PrintTo(const RestartCase& c, std::ostream* out) { *out << c.name; }

class ApplicationTimerRestart : public testing::TestWithParam<RestartCase> {};

// Two thirds into a 150 ms interval the timer is switched off and on again, or given a new
// interval: either way its next tick comes one whole (new) interval later.
TEST_P(ApplicationTimerRestart, TheNextTickComesOneIntervalAfterTheRestart) {
    const RestartCase& c = GetParam();
    Application application("Recorder");
    constexpr auto interval = 150ms;
    Timer restarted(application);
    // The clock's epoch stands for "has not happened yet".
    Clock::time_point restartedAt{}, tickedAt{};
    restarted.SetInterval(interval);
    restarted.SetHandler([&] {
        tickedAt = Clock::now();
        application.Terminate();
    });
    restarted.SetEnabled(true);

    Timer restarter(application);
    restarter.SetInterval(100ms);
    restarter.SetHandler([&] {
        restarter.SetEnabled(false);
        // The old schedule would tick about 50 ms from here, well under the 150 or 160 ms
        // required, so a restart that changes nothing is caught.
        restartedAt = Clock::now();
        if (c.newInterval == 0ms) {
            restarted.SetEnabled(false);
            restarted.SetEnabled(true);
        } else {
            restarted.SetInterval(c.newInterval);
        }
    });
    restarter.SetEnabled(true);

    ASSERT_FALSE(RunAtMost(application));
    // Without this check a restarter that never ran would leave the epoch here, and the huge
    // difference below would pass.
    ASSERT_NE(restartedAt, Clock::time_point{});
    EXPECT_GE(tickedAt - restartedAt, c.newInterval == 0ms ? interval : c.newInterval);
}

INSTANTIATE_TEST_SUITE_P(Timers, ApplicationTimerRestart,
                         testing::Values(RestartCase{"SwitchedOffAndOn", 0ms},
                                         RestartCase{"GivenANewInterval", 160ms}),
                         [](const testing::TestParamInfo<RestartCase>& tested) {
                             return std::string(tested.param.name);
                         });

TEST(ApplicationTimer, TerminateInAHandlerEndsTheLoopBeforeTheNextEvent) {
    Application application("Recorder");
    int laterTicks = 0;
    Timer first(application);
    first.SetInterval(30ms);
    first.SetHandler([&] {
        // By the time this returns the other timer is due too.
        platform::Sleep(50ms);
        application.Terminate();
    });
    first.SetEnabled(true);
    // Due at about 30 ms, while the first handler is busy until about 80 ms, so its tick is
    // pending when Terminate is called.
    Timer later(application);
    later.SetInterval(30ms);
    later.SetHandler([&] { ++laterTicks; });
    later.SetEnabled(true);

    ASSERT_FALSE(RunAtMost(application));
    EXPECT_EQ(laterTicks, 0);
}

TEST(ApplicationTimer, TerminateBeforeRunMakesRunReturnWithoutATick) {
    Application application("Recorder");
    int ticks = 0;
    Timer timer(application);
    timer.SetInterval(1ms);
    timer.SetHandler([&] {
        ++ticks;
        application.Terminate();
    });
    timer.SetEnabled(true);
    platform::Sleep(5ms);  // The timer is overdue when the loop starts.

    application.Terminate();
    // Calls Run directly, without the watchdog: should the earlier Terminate be forgotten, the
    // overdue timer's handler ends the loop and the count of 1 fails the test.
    application.Run();
    EXPECT_EQ(ticks, 0);
}

#ifndef _WIN32
// On Windows the error is shown in a message box, which waits for a click; and the peer that
// sends the messages below speaks the Linux window protocol.
TEST(ApplicationTimer, AnExceptionFromAHandlerIsShownAndTheLoopGoesOn) {
    Application application("Recorder");
    int ticks = 0;
    Timer timer(application);
    timer.SetInterval(20ms);
    timer.SetHandler([&] {
        // Throws on the first tick only; the second proves that the timer and the loop survived.
        if (++ticks == 1) throw std::runtime_error("Journal is locked");
        application.Terminate();
    });
    timer.SetEnabled(true);

    testing::internal::CaptureStderr();
    const bool limitReached = RunAtMost(application);
    // Collected before the assertion, which on failure would leave the test with stderr still
    // captured.
    const std::string shown = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(limitReached);
    EXPECT_EQ(ticks, 2);
    // The application's name goes in front, and a full stop and a line break follow the
    // exception's text.
    EXPECT_EQ(shown, "Recorder: Journal is locked.\n");
}

TEST(ApplicationWindow, ServesAMessageFromAnotherProcessThroughTheProcedure) {
    Application application("Recorder");
    std::vector<std::int64_t> received;
    std::int32_t senderSeen = 0;
    application.SetWindowProcedure(
        [&](std::uint32_t message, std::int32_t wParam, std::int32_t lParam) {
            // The 64-bit elements hold the unsigned message and the signed parameters alike, so -1
            // stays distinct from 4294967295.
            received = {message, wParam, lParam};
            senderSeen = application.MainWindow().SenderProcessId();
            application.Terminate();
            return -4321;
        });
    PeerProcess sender(
        {"send", std::to_string(application.MainWindow().Handle()), "1025", "-1", "0"});

    ASSERT_FALSE(RunAtMost(application));
    EXPECT_EQ(received, (std::vector<std::int64_t>{1025, -1, 0}));
    EXPECT_EQ(senderSeen, sender.Pid());
    EXPECT_EQ(application.MainWindow().SenderProcessId(), 0) << "known only during the call";
    EXPECT_EQ(sender.ReadLine(), "reply -4321");
}

TEST(ApplicationWindow, AProcedureThatThrowsIsShownAndItsSenderReadsZero) {
    Application application("Recorder");
    int served = 0;
    application.SetWindowProcedure([&](std::uint32_t, std::int32_t, std::int32_t) {
        if (++served == 1) throw std::runtime_error("Bad message");
        application.Terminate();
        return 9;
    });
    const std::string handle = std::to_string(application.MainWindow().Handle());
    PeerProcess first({"send", handle, "1025", "0", "0"});
    PeerProcess second({"send", handle, "1025", "0", "0"});

    testing::internal::CaptureStderr();
    const bool limitReached = RunAtMost(application);
    const std::string shown = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(limitReached);
    EXPECT_EQ(shown, "Recorder: Bad message.\n");
    std::vector<std::string> replies{first.ReadLine().value_or("none"),
                                     second.ReadLine().value_or("none")};
    // Which peer is served first is not fixed, so the replies are sorted; a peer that gave no line
    // counts as "none" and fails the comparison.
    std::sort(replies.begin(), replies.end());
    EXPECT_EQ(replies, (std::vector<std::string>{"reply 0", "reply 9"}));
}
#endif

}  // namespace
