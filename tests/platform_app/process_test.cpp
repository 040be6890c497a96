// Starting a process through the seam: the child gets back exactly the arguments given, its
// streams go where the options say, a wait gives up at its limit, Kill ends the child, and the
// handle ends a child or leaves it running as its lifetime says.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hex_text.h"
#include "platform/os_error.h"
#include "temporary_folder.h"

namespace {

using namespace std::chrono_literals;
using platform::ChildLifetime;
using platform::Process;
using platform::ProcessOptions;
using testing_support::ReadTextFile;
using testing_support::TemporaryFolder;

#ifdef _WIN32
// A constant in place of further #ifdef blocks lets the compiler check both the Windows and the
// Linux expectations in either build.
constexpr bool OnWindows = true;
#else
constexpr bool OnWindows = false;
#endif

// The helper program is looked up in this test program's own folder, so both have to be built into
// the same place.
std::string Child() { return platform::ProgramBesideThisOne("process_child"); }

ProcessOptions WithOutput() {
    ProcessOptions options;
    options.outputToPipe = true;
    return options;
}

// Only text closed by a newline counts as a line: "a\n\nb" gives "a" and an empty string, and the
// unfinished "b" is left out.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        // Text-mode output on Windows writes "\r\n" for a newline; dropping one '\r' lets both
        // systems share the same expected lines.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

struct ArgumentsCase {
    const char* name;
    std::vector<std::string> arguments;
    bool carriedOnWindows;  // false: no Windows command line carries it, and the start is refused
};

// GoogleTest finds this overload by the argument's type and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const ArgumentsCase& argumentsCase, std::ostream* out) { *out << argumentsCase.name; }

class ArgumentRoundTrip : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(ArgumentRoundTrip, TheChildReadsBackExactlyTheList) {
    const ArgumentsCase& argumentsCase = GetParam();
    // The first element selects the child's mode. The child prints from its second argument on, so
    // this word does not come back in the output.
    std::vector<std::string> arguments{"arguments"};
    arguments.insert(arguments.end(), argumentsCase.arguments.begin(),
                     argumentsCase.arguments.end());
    if (OnWindows && !argumentsCase.carriedOnWindows) {
        EXPECT_THROW(Process(Child(), arguments, WithOutput()), std::invalid_argument);
        return;
    }
    Process child(Child(), arguments, WithOutput());
    std::vector<std::string> expected;
    // Hexadecimal keeps a newline inside an argument from looking like the end of a line: "a\tb"
    // is expected as "610962".
    for (const std::string& argument : argumentsCase.arguments) expected.push_back(Hex(argument));
    // The output is read to its end before the wait. In the other order a child facing a full pipe
    // would block in its write, and the wait would not return.
    EXPECT_EQ(Lines(child.ReadAllOutput()), expected);
    EXPECT_EQ(child.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Process, ArgumentRoundTrip,
    testing::Values(ArgumentsCase{"plain", {"one", "two", "three"}, true},
                    ArgumentsCase{"spaces", {"two words", " leading", "trailing ", "   "}, true},
                    ArgumentsCase{"tabs_and_controls", {"a\tb", "line\nbreak", "\x01\x1f"}, true},
                    ArgumentsCase{
                        "backslashes",
                        {"C:\\folder\\file.xls", "trailing\\", "\\\\server\\share", "a\\\\b"},
                        true},
                    ArgumentsCase{"backslashes_before_an_end_of_quoting",
                                  {"C:\\with space\\", "two\\\\ \\\\", "x \\"},
                                  true},
                    ArgumentsCase{"utf8_text", {"Иванов Иван", "Алгебра", "€"}, true},
                    ArgumentsCase{"the_recorder_list",
                                  {"Zq4LmX8vTe", "12345", "C:\\journals\\G-1.xls", "Math",
                                   "Algebra", "Ivanov Ivan", "&_metka_no", "*quoted*"},
                                  true},
                    ArgumentsCase{"double_quotes", {"say \"hi\"", "\"", "a\"b"}, false}),
    [](const testing::TestParamInfo<ArgumentsCase>& param) { return param.param.name; });

TEST(Process, AnEmptyArgumentIsPassedOnLinuxAndRefusedOnWindows) {
    const std::vector<std::string> arguments{"arguments", "before", "", "after"};
    if (OnWindows) {
        EXPECT_THROW(Process(Child(), arguments, WithOutput()), std::invalid_argument);
        return;
    }
    // The child reads its arguments without empty ones: it sees the two around the empty one.
    Process child(Child(), arguments, WithOutput());
    EXPECT_EQ(Lines(child.ReadAllOutput()),
              (std::vector<std::string>{Hex("before"), Hex("after")}));
    EXPECT_EQ(child.Wait(), 0);
}

class ExitStatus : public testing::TestWithParam<int> {};

TEST_P(ExitStatus, IsTheChildsOwn) {
    Process child(Child(), {"exit", std::to_string(GetParam())});
    EXPECT_EQ(child.Wait(), GetParam());
    // Linux lets a parent collect a child's status only once, so a later question has to be
    // answered from a stored value.
    EXPECT_EQ(child.ExitStatus(), GetParam()) << "kept once collected";
}

// Linux passes on just the low eight bits of an exit status, so 255 is the largest that comes back
// unchanged; 256 would arrive as 0.
INSTANTIATE_TEST_SUITE_P(Process, ExitStatus, testing::Values(0, 1, 7, 255));

TEST(Process, AWaitGivesUpAtItsLimitAndKillEndsTheChild) {
    // 600000 ms is ten minutes, far longer than the steps below, so the child is still running
    // when its status is asked for and when the 50 ms wait gives up.
    Process child(Child(), {"sleep", "600000"});
    EXPECT_GT(child.Id(), 0);
    EXPECT_EQ(child.ExitStatus(), std::nullopt);
    EXPECT_EQ(child.WaitFor(50ms), std::nullopt);
    child.Kill();
    // A child killed by a signal has no exit status of its own on Linux and reports -1; on Windows
    // the expected status after Kill is 1.
    const int killed = OnWindows ? 1 : -1;
    EXPECT_EQ(child.ExitStatus(), killed);
    EXPECT_EQ(child.WaitFor(0ms), killed);
    child.Kill();  // an ended child is left alone
    EXPECT_EQ(child.Wait(), killed);
}

TEST(Process, AWaitWithALimitSeesAnEnd) {
    Process child(Child(), {"exit", "3"});
    // The 60 s is only an upper limit for a loaded machine; the child ends almost at once.
    EXPECT_EQ(child.WaitFor(60s), 3);
}

TEST(Process, ReadsOutputLineByLineWithALimit) {
    ProcessOptions options = WithOutput();
    options.inputFromPipe = true;
    Process child(Child(), {"echo"}, options);
    EXPECT_EQ(child.ReadOutputLine(50ms), std::nullopt) << "nothing written yet";
    child.WriteInput("first\nsecond line\n");
    // Both lines were written together, so the first read must keep what follows its newline for
    // the second.
    EXPECT_EQ(child.ReadOutputLine(60s), "first");
    EXPECT_EQ(child.ReadOutputLine(60s), "second line");
    child.CloseInput();
    // Closing the input ends the child's getline loop, and its exit closes the output. A nullopt
    // alone does not tell this from a timeout, hence the generous limit.
    EXPECT_EQ(child.ReadOutputLine(60s), std::nullopt) << "the output ended";
    EXPECT_EQ(child.Wait(), 0);
}

TEST(Process, StartsInTheWorkingFolder) {
    TemporaryFolder folder;
    ProcessOptions options = WithOutput();
    options.workingFolder = folder.Path().string();
    Process child(Child(), {"folder"}, options);
    const std::optional<std::string> printed = child.ReadOutputLine(60s);
    ASSERT_TRUE(printed);
    // Compares the folders themselves and not their spelling, since a temporary path may run
    // through a symbolic link that the child prints resolved.
    EXPECT_TRUE(std::filesystem::equivalent(*printed, folder.Path())) << *printed;
    EXPECT_EQ(child.Wait(), 0);
}

TEST(Process, ErrorsGoWithTheOutputOrIntoAFile) {
    ProcessOptions together = WithOutput();
    together.errorsWithOutput = true;
    Process joined(Child(), {"errors", "complaint"}, together);
    // The order is fixed because the child flushes its error line before it writes "out", and both
    // go into one pipe.
    EXPECT_EQ(Lines(joined.ReadAllOutput()), (std::vector<std::string>{"complaint", "out"}));
    EXPECT_EQ(joined.Wait(), 0);

    TemporaryFolder folder;
    const std::filesystem::path errors = folder.Path() / "errors.txt";
    testing_support::WriteTextFile(errors, "old text that the child's errors replace\n");
    ProcessOptions apart = WithOutput();
    apart.errorFile = errors.string();
    Process separate(Child(), {"errors", "complaint"}, apart);
    EXPECT_EQ(Lines(separate.ReadAllOutput()), (std::vector<std::string>{"out"}));
    EXPECT_EQ(separate.Wait(), 0);
    // Read only after the wait, when the child can no longer be writing to the file.
    EXPECT_EQ(Lines(ReadTextFile(errors)), (std::vector<std::string>{"complaint"}));
}

TEST(Process, WhatCannotStartIsAnError) {
    TemporaryFolder folder;
    // A missing program comes out of the constructor as an exception, not later as an exit status.
    EXPECT_THROW(Process((folder.Path() / "no-such-program").string(), {}), platform::OsError);
    ProcessOptions elsewhere;
    elsewhere.workingFolder = (folder.Path() / "no-such-folder").string();
    EXPECT_THROW(Process(Child(), {"exit", "0"}, elsewhere), platform::OsError);
    ProcessOptions contradictory;
    contradictory.errorsWithOutput = true;  // without an output pipe
    // Options that contradict each other raise a different exception type from a start the system
    // refuses.
    EXPECT_THROW(Process(Child(), {"exit", "0"}, contradictory), std::invalid_argument);
}

struct LifetimeCase {
    const char* name;
    ChildLifetime lifetime;
    bool runsOn;  // whether the child goes on after its handle is gone
};

void PrintTo(const LifetimeCase& lifetimeCase, std::ostream* out) { *out << lifetimeCase.name; }

class HandleEnd : public testing::TestWithParam<LifetimeCase> {};

TEST_P(HandleEnd, EndsTheChildOrLeavesItRunning) {
    TemporaryFolder folder;
    const std::filesystem::path mark = folder.Path() / "mark.txt";
    {
        ProcessOptions options;
        options.lifetime = GetParam().lifetime;
        // The handle goes at the closing brace, normally well inside the child's 300 ms pause, so
        // the mark file shows whether the child outlived it.
        Process child(Child(), {"later", "300", mark.string()}, options);
    }
    // A child left running writes its mark after its pause; an ended one never does.
    const auto deadline = std::chrono::steady_clock::now() + (GetParam().runsOn ? 60s : 2s);
    // A child expected to run on ends this loop as soon as its mark appears. For one expected to
    // end, the loop spends the full 2 s, over six times the pause, before the absence counts.
    while (!std::filesystem::exists(mark) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(std::filesystem::exists(mark), GetParam().runsOn);
    if (std::filesystem::exists(mark)) {
        // Written as a whole before the child ends; give it the time to close the file.
        for (int i = 0; i < 500 && ReadTextFile(mark) != "done"; ++i) {
            // The file exists from the moment it is opened, before "done" is in it; 500 tries of
            // 10 ms allow about 5 s.
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(ReadTextFile(mark), "done");
    }
}

// The third lifetime is the one whose outcome depends on the system: the child ends with its
// handle on Windows and runs on under Linux.
INSTANTIATE_TEST_SUITE_P(
    Process, HandleEnd,
    testing::Values(LifetimeCase{"EndsWithHandle", ChildLifetime::EndsWithHandle, false},
                    LifetimeCase{"RunsOn", ChildLifetime::RunsOn, true},
                    LifetimeCase{"EndsWithHandleOnWindows", ChildLifetime::EndsWithHandleOnWindows,
                                 !OnWindows}),
    [](const testing::TestParamInfo<LifetimeCase>& param) { return param.param.name; });

TEST(Process, MovesKeepTheChild) {
    Process first(Child(), {"exit", "5"});
    const platform::ProcessId id = first.Id();
    Process second = std::move(first);
    EXPECT_EQ(second.Id(), id);
    Process third(Child(), {"exit", "6"});
    // This assigns over a handle that already owns a child. The final status of 5, not 6, shows
    // that the moved child took its place.
    third = std::move(second);
    EXPECT_EQ(third.Id(), id);
    EXPECT_EQ(third.Wait(), 5);
}

TEST(Process, FindsProgramsBesideThisOne) {
    const std::string self = platform::ThisProgramPath();
    const std::string child = Child();
    EXPECT_EQ(std::filesystem::path(child).parent_path(),
              std::filesystem::path(self).parent_path());
    // The file name is put together with the platform's own program suffix, so one expectation
    // serves both systems.
    EXPECT_EQ(std::filesystem::path(child).filename().string(),
              "process_child" + std::string(platform::ProgramSuffix));
    EXPECT_TRUE(std::filesystem::exists(child));
}

}  // namespace
