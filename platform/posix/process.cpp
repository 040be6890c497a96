// Children started with posix_spawn: the arguments are their argv as given, the pipes' ends and
// every descriptor of this process are close-on-exec, and only the streams the options name are
// put in place of the child's own (file actions that run in the child before exec).
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>

#include "platform/posix/errno_mapping.h"
#include "platform/posix/unique_fd.h"

extern char** environ;

namespace platform {

using posix::OsErrorFromErrno;
using posix::UniqueFd;

namespace {

// posix_spawn's file actions, released on every path.
class SpawnFileActions {
  public:
    SpawnFileActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &actions_; }

    // Throws for the error a file action's preparation returns.
    void Check(int result, const std::string& what) {
        if (result != 0) throw OsErrorFromErrno(result, what);
    }

  private:
    posix_spawn_file_actions_t actions_{};
};

// A pipe whose ends are both close-on-exec: the child gets its end through a file action.
std::pair<UniqueFd, UniqueFd> MakePipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw OsErrorFromErrno(errno, "create a pipe");
    return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

int StatusFromWait(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

struct Process::Native {
    pid_t pid = -1;
    ChildLifetime lifetime = ChildLifetime::EndsWithHandle;
    std::optional<int> exitStatus;
    UniqueFd input;   // our end of its standard input
    UniqueFd output;  // our end of its standard output

    // Collects the child when it has ended (or, with `block`, once it ends).
    std::optional<int> Collect(bool block) {
        if (exitStatus || pid < 0) return exitStatus;
        int status = 0;
        pid_t got;
        do {
            got = ::waitpid(pid, &status, block ? 0 : WNOHANG);
        } while (got < 0 && errno == EINTR);
        if (got < 0) throw OsErrorFromErrno(errno, "wait for process " + std::to_string(pid));
        if (got == pid) exitStatus = StatusFromWait(status);
        return exitStatus;
    }
};

Process::Process(const std::string& program, const std::vector<std::string>& arguments,
                 const ProcessOptions& options)
    : native_(std::make_unique<Native>()) {
    CheckOptions(options);
    std::vector<std::string> argvTexts{program};
    argvTexts.insert(argvTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argvTexts) argv.push_back(text.data());
    argv.push_back(nullptr);

    SpawnFileActions actions;
    UniqueFd childInput, childOutput;
    if (options.inputFromPipe) {
        std::tie(childInput, native_->input) = MakePipe();
        actions.Check(
            ::posix_spawn_file_actions_adddup2(actions.Get(), childInput.Get(), STDIN_FILENO),
            "give " + program + " its input");
    }
    if (options.outputToPipe) {
        std::tie(native_->output, childOutput) = MakePipe();
        actions.Check(
            ::posix_spawn_file_actions_adddup2(actions.Get(), childOutput.Get(), STDOUT_FILENO),
            "give " + program + " its output");
        if (options.errorsWithOutput) {
            actions.Check(
                ::posix_spawn_file_actions_adddup2(actions.Get(), childOutput.Get(), STDERR_FILENO),
                "give " + program + " its error output");
        }
    }
    if (!options.errorFile.empty()) {
        actions.Check(::posix_spawn_file_actions_addopen(actions.Get(), STDERR_FILENO,
                                                         options.errorFile.c_str(),
                                                         O_WRONLY | O_CREAT | O_TRUNC, 0644),
                      "redirect the errors of " + program + " to " + options.errorFile);
    }
    if (!options.workingFolder.empty()) {
        actions.Check(
            ::posix_spawn_file_actions_addchdir_np(actions.Get(), options.workingFolder.c_str()),
            "start " + program + " in " + options.workingFolder);
    }

    const auto spawn = options.searchPath ? ::posix_spawnp : ::posix_spawn;
    const int spawned =
        spawn(&native_->pid, program.c_str(), actions.Get(), nullptr, argv.data(), environ);
    if (spawned != 0) {
        native_->pid = -1;
        throw OsErrorFromErrno(spawned, "start " + program);
    }
    native_->lifetime = options.lifetime;
}

Process::~Process() {
    if (!native_) return;
    native_->input.Reset();
    try {
        if (native_->lifetime == ChildLifetime::EndsWithHandle) {
            Kill();
        } else {
            native_->Collect(false);
        }
    } catch (const std::exception&) {
        // A child that cannot be waited for has been collected by someone else.
    }
}

Process::Process(Process&& other) noexcept = default;

ProcessId Process::Id() const { return native_->pid; }

std::optional<int> Process::ExitStatus() { return native_->Collect(false); }

int Process::Wait() { return *native_->Collect(true); }

std::optional<int> Process::WaitFor(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (const std::optional<int> status = native_->Collect(false)) return status;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void Process::Kill() {
    if (native_->exitStatus || native_->pid < 0) return;
    // A child that has ended but is not yet collected ignores the signal.
    ::kill(native_->pid, SIGKILL);
    native_->Collect(true);
}

void Process::WriteInput(std::string_view bytes) {
    if (!native_->input.IsOpen()) throw std::logic_error("the child's input is not a pipe");
    // A child that has closed its input would end this process with SIGPIPE: the signal is
    // blocked for the write and a pending one taken back.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    int failure = 0;
    while (!bytes.empty()) {
        const ssize_t written = ::write(native_->input.Get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (failure == EPIPE) {
        const timespec none{0, 0};
        while (::sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (failure != 0) throw OsErrorFromErrno(failure, "write to the input of a child");
}

void Process::CloseInput() { native_->input.Reset(); }

std::optional<std::string> Process::ReadOutput(std::chrono::milliseconds limit) {
    if (!native_->output.IsOpen()) throw std::logic_error("the child's output is not a pipe");
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int wait = -1;
        if (limit.count() >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            wait = static_cast<int>(std::max<long long>(0, left.count()));
        }
        pollfd waiting{native_->output.Get(), POLLIN, 0};
        const int ready = ::poll(&waiting, 1, wait);
        if (ready < 0 && errno != EINTR) throw OsErrorFromErrno(errno, "wait for a child's output");
        if (ready > 0) break;
        if (ready == 0 && wait >= 0) return std::nullopt;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(native_->output.Get(), buffer, sizeof buffer);
        if (got >= 0) return std::string(buffer, static_cast<std::size_t>(got));
        if (errno != EINTR) throw OsErrorFromErrno(errno, "read a child's output");
    }
}

std::string ThisProgramPath() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw OsErrorFromErrno(error.value(), "find the running program");
    return self.string();
}

}  // namespace platform
