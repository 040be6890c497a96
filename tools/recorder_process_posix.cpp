/*
 * Starts children with posix_spawn and polls them with waitpid, never blocking. The map in Native
 * remembers each child's exit status, because the system hands it out only once; Start adds an
 * empty entry and Ended fills it. The destructor makes one last attempt for children whose status
 * was not collected.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "recorder_process.h"

extern char** environ;

namespace ledgra_host {

namespace {

// posix_spawn's file actions, released on every path.
class SpawnFileActions {
  public:
    SpawnFileActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_{};
};

}  // namespace

struct ProcessGroup::Native {
    // The exit status of every process started, once it has been collected.
    std::map<pid_t, std::optional<int>> processes;
};

ProcessGroup::ProcessGroup() : native_(std::make_unique<Native>()) {}

ProcessGroup::~ProcessGroup() {
    // Collect what has ended already; a process still running is left to the system.
    for (const auto& [pid, status] : native_->processes) {
        // WNOHANG returns at once for a child that still runs, so destruction does not wait for
        // it.
        if (!status) ::waitpid(pid, nullptr, WNOHANG);
    }
}

ProcessId ProcessGroup::Start(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& stderrPath) {
    std::vector<std::string> argvStrings;
    argvStrings.reserve(arguments.size() + 1);
    argvStrings.push_back(program);
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers refer into argvStrings, which must not change or go away before posix_spawn
    // returns. The list ends with a null pointer, as exec requires.
    for (std::string& argument : argvStrings) argv.push_back(argument.data());
    argv.push_back(nullptr);

    SpawnFileActions actions;
    if (!stderrPath.empty()) {
        // The posix_spawn functions return the error number themselves, so the result is used here
        // and not errno.
        const int added = ::posix_spawn_file_actions_addopen(
            actions.Get(), STDERR_FILENO, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (added != 0) {
            throw std::runtime_error("cannot redirect the errors of " + program + " to " +
                                     stderrPath + ": " + std::strerror(added));
        }
    }
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), actions.Get(), nullptr, argv.data(), environ);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
    }
    // Assignment also resets an old entry if the system has reused the id of a child already
    // collected.
    native_->processes[pid] = std::nullopt;
    return pid;
}

std::optional<int> ProcessGroup::Ended(ProcessId process) {
    const auto found = native_->processes.find(static_cast<pid_t>(process));
    if (found == native_->processes.end()) return std::nullopt;
    if (found->second) return found->second;
    int status = 0;
    // waitpid gives 0 while the child runs and -1 on an error; both are reported as no status yet.
    if (::waitpid(found->first, &status, WNOHANG) != found->first) return std::nullopt;
    // An exit with code 3 is stored as 3, an end by SIGKILL as -1.
    found->second = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return found->second;
}

std::string LedgraBesideThisProgram() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return "Ledgra";
    return (self.parent_path() / "Ledgra").string();
}

}  // namespace ledgra_host
