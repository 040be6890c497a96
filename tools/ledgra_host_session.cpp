#include "ledgra_host_session.h"

// Linux-only by nature: the Linux reference host starts recorders with posix_spawn.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace ledgra_host {

namespace {

// How often ended recorders are looked for.
constexpr std::chrono::milliseconds ReapInterval{20};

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

HostSession::HostSession(platform::Application& application, std::string ledgraPath)
    : application_(application), ledgraPath_(std::move(ledgraPath)), reaper_(application) {
    application_.SetWindowProcedure(
        [this](std::uint32_t message, std::int32_t wParam, std::int32_t lParam) {
            return OnMessage(message, wParam, lParam);
        });
    reaper_.SetInterval(ReapInterval);
    reaper_.SetHandler([this] { ReapEnded(); });
}

HostSession::~HostSession() {
    application_.SetWindowProcedure(nullptr);
    // Collect what has ended already; a recorder still running is left to the system.
    for (Recorder& recorder : recorders_) {
        if (!recorder.ended) ::waitpid(recorder.pid, nullptr, WNOHANG);
    }
}

int HostSession::Start(const RecorderLaunch& launch) {
    std::vector<std::string> argv_strings;
    argv_strings.reserve(launch.arguments.size() + 1);
    argv_strings.push_back(ledgraPath_);
    argv_strings.insert(argv_strings.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argv_strings) argv.push_back(argument.data());
    argv.push_back(nullptr);

    SpawnFileActions actions;
    if (!launch.stderrPath.empty()) {
        const int added = ::posix_spawn_file_actions_addopen(actions.Get(), STDERR_FILENO,
                                                             launch.stderrPath.c_str(),
                                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (added != 0) {
            throw std::runtime_error("cannot redirect a recorder's errors to " + launch.stderrPath +
                                     ": " + std::strerror(added));
        }
    }

    Recorder recorder;
    recorder.number = static_cast<int>(recorders_.size()) + 1;
    recorder.label = launch.label;
    recorder.started = Recorder::Clock::now();
    const int spawned = ::posix_spawn(&recorder.pid, ledgraPath_.c_str(), actions.Get(), nullptr,
                                      argv.data(), environ);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + ledgraPath_ + ": " + std::strerror(spawned));
    }
    recorders_.push_back(recorder);
    return recorder.number;
}

void HostSession::Run() {
    if (AllDone()) return;
    reaper_.SetEnabled(true);
    application_.Run();
    reaper_.SetEnabled(false);
}

std::int32_t HostSession::OnMessage(std::uint32_t message, std::int32_t wParam, std::int32_t) {
    if (message != HostNotifyMessage) return 0;
    Recorder* recorder = FindByPid(application_.MainWindow().SenderProcessId());
    if (recorder == nullptr) {
        ++strayMessages_;
        return 0;
    }
    ++recorder->messages;
    if (!recorder->answered) {
        recorder->answered = true;
        recorder->code = wParam;
        recorder->answerTime = Recorder::Clock::now() - recorder->started;
        if (listener_) listener_(*recorder);
    }
    return 0;
}

void HostSession::ReapEnded() {
    for (Recorder& recorder : recorders_) {
        if (recorder.ended) continue;
        int status = 0;
        const pid_t reaped = ::waitpid(recorder.pid, &status, WNOHANG);
        if (reaped != recorder.pid) continue;
        recorder.ended = true;
        recorder.endTime = Recorder::Clock::now() - recorder.started;
        recorder.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // A recorder waits for the host's reply before it ends, so one that ended unanswered
        // never sent its message.
        if (!recorder.answered && listener_) listener_(recorder);
    }
    if (AllDone()) application_.Terminate();
}

bool HostSession::AllDone() const {
    const auto now = Recorder::Clock::now();
    return std::all_of(recorders_.begin(), recorders_.end(), [&](const Recorder& recorder) {
        return recorder.ended ||
               (recorder.answered && now - recorder.started - recorder.answerTime >= endGrace_);
    });
}

Recorder* HostSession::FindByPid(pid_t pid) {
    for (Recorder& recorder : recorders_) {
        if (recorder.pid == pid && !recorder.ended) return &recorder;
    }
    return nullptr;
}

std::string LedgraBesideThisProgram() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return "Ledgra";
    return (self.parent_path() / "Ledgra").string();
}

}  // namespace ledgra_host
