// Ferrin's order of work on the disk, seen from outside through the system calls it makes (traced
// with strace): the copy is written under a temporary name in the destination's own folder,
// flushed, renamed into place, and only then is the source deleted.
#include <gtest/gtest.h>
// Linux-only by nature: traces Ferrin's system calls with strace.
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/launch_marker.h"
#include "program_run.h"
#include "temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TemporaryFolder;
using testing_support::WriteTextFile;

// The full path of `program` on PATH, or nothing.
std::optional<std::string> FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const fs::path candidate = fs::path(folder) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return std::nullopt;
}

// One traced system call: its name, its quoted path arguments, its first argument when that is
// a number (a descriptor), and its result.
struct Call {
    std::string name;
    std::vector<std::string> paths;
    long firstNumber = -1;
    long result = -1;
};

std::vector<Call> ReadTrace(const fs::path& trace) {
    // "<pid> name(arguments) = result", as strace -f -o writes it.
    static const std::regex line(R"(^(?:\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?\d+).*$)");
    static const std::regex quoted(R"("([^"]*)\")");
    std::vector<Call> calls;
    std::ifstream in(trace);
    std::string text;
    while (std::getline(in, text)) {
        std::smatch match;
        if (!std::regex_match(text, match, line)) continue;
        Call call;
        call.name = match[1];
        const std::string arguments = match[2];
        call.result = std::stol(match[3]);
        for (auto it = std::sregex_iterator(arguments.begin(), arguments.end(), quoted);
             it != std::sregex_iterator(); ++it) {
            call.paths.push_back((*it)[1]);
        }
        if (!arguments.empty() && std::isdigit(static_cast<unsigned char>(arguments[0]))) {
            call.firstNumber = std::stol(arguments);
        }
        calls.push_back(call);
    }
    return calls;
}

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* candidate : names) {
        if (name == candidate) return true;
    }
    return false;
}

TEST(FerrinTrace, WritesFlushesRenamesThenDeletes) {
    const std::optional<std::string> strace = FindOnPath("strace");
    if (!strace) GTEST_SKIP() << "strace is not installed";

    const TemporaryFolder folder;
    fs::create_directories(folder.Path() / "sub");
    fs::create_directories(folder.Path() / "out" / "sub");
    WriteTextFile(folder.Path() / "sub" / "data.bin", std::string(3000, 'd'));
    const fs::path trace = folder.Path() / "trace.txt";

    const testing_support::ProgramOutcome outcome = testing_support::RunProgram(
        *strace,
        // A sanitizer build's leak check cannot run under ptrace: it is switched off for the
        // traced Ferrin (other builds ignore the variable).
        {"-E", "ASAN_OPTIONS=detect_leaks=0", "-f", "-s", "64", "-o", trace.string(), "-e",
         "trace=open,openat,creat,write,pwrite64,fsync,fdatasync,rename,renameat,renameat2,"
         "unlink,unlinkat",
         FERRIN_PATH, std::string(common::LaunchMarker), "sub/data.bin", "out"},
        folder.Path());
    ASSERT_EQ(outcome.exitCode, 0) << outcome.output;
    ASSERT_TRUE(fs::exists(folder.Path() / "out" / "sub" / "data.bin"));
    ASSERT_FALSE(fs::exists(folder.Path() / "sub" / "data.bin"));

    const std::vector<Call> calls = ReadTrace(trace);
    const std::string destination = "out/sub/data.bin";

    // The rename that put the copy in place.
    std::size_t renamed = calls.size();
    std::string temporary;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        if (IsOneOf(c.name, {"rename", "renameat", "renameat2"}) && c.result == 0 &&
            c.paths.size() == 2 && c.paths[1] == destination) {
            renamed = i;
            temporary = c.paths[0];
        }
    }
    ASSERT_LT(renamed, calls.size()) << "no rename onto " << destination;

    // The copy was created under its temporary name in the destination's folder.
    EXPECT_EQ(fs::path(temporary).parent_path(), fs::path("out/sub")) << temporary;
    EXPECT_NE(temporary, destination);

    // Its last open before the rename, every write to that descriptor, and a flush after them.
    long descriptor = -1;
    std::size_t opened = calls.size();
    for (std::size_t i = 0; i < renamed; ++i) {
        const Call& c = calls[i];
        if (IsOneOf(c.name, {"open", "openat", "creat"}) && c.result >= 0 && !c.paths.empty() &&
            c.paths[0] == temporary) {
            descriptor = c.result;
            opened = i;
        }
    }
    ASSERT_LT(opened, renamed) << "the copy " << temporary << " was never opened";
    std::size_t lastWrite = opened, flushed = calls.size();
    for (std::size_t i = opened + 1; i < renamed; ++i) {
        const Call& c = calls[i];
        if (c.firstNumber != descriptor) continue;
        if (IsOneOf(c.name, {"write", "pwrite64"})) lastWrite = i;
        if (IsOneOf(c.name, {"fsync", "fdatasync"}) && c.result == 0) flushed = i;
    }
    EXPECT_GT(lastWrite, opened) << "nothing was written to the copy";
    EXPECT_LT(flushed, renamed) << "the copy was not flushed before the rename";
    EXPECT_GT(flushed, lastWrite) << "the copy was written to after its flush";

    // The source goes only after the rename.
    std::size_t deleted = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        if (IsOneOf(c.name, {"unlink", "unlinkat"}) && c.result == 0 && !c.paths.empty() &&
            c.paths[0] == "sub/data.bin") {
            deleted = i;
        }
    }
    ASSERT_LT(deleted, calls.size()) << "the source was not deleted";
    EXPECT_GT(deleted, renamed) << "the source was deleted before the copy was in place";
}

}  // namespace
