/*
 * Runs recorders as child processes from one message loop and works out what became of each. Start
 * launches a process and registers its id with answers_, which turns incoming messages into
 * recorder numbers for OnMessage. Meanwhile a timer drives ReapEnded, which collects exits and
 * stops the loop once AllDone holds. Both paths update the same recorders_ list, where recorder n
 * sits at index n - 1, so entries must keep their order.
 */
#include "ledgra_host_session.h"

#include <algorithm>

namespace ledgra_host {

namespace {

// How often ended recorders are looked for.
constexpr std::chrono::milliseconds ReapInterval{20};

}  // namespace

HostSession::HostSession(platform::Application& application, std::string ledgraPath)
    : application_(application),
      ledgraPath_(std::move(ledgraPath)),
      answers_(application, [this](int recorder, std::uint32_t message,
                                   std::int32_t wParam) { OnMessage(recorder, message, wParam); }),
      reaper_(application) {
    reaper_.SetInterval(ReapInterval);
    reaper_.SetHandler([this] { ReapEnded(); });
}

HostSession::~HostSession() = default;

// Predicts the number Start will assign, so call it before each Start: with two recorders started,
// both use 3.
platform::WindowHandle HostSession::HandleForNextRecorder() {
    return answers_.HandleFor(static_cast<int>(recorders_.size()) + 1);
}

int HostSession::Start(const RecorderLaunch& launch) {
    Recorder recorder;
    recorder.number = static_cast<int>(recorders_.size()) + 1;
    recorder.label = launch.label;
    recorder.started = Recorder::Clock::now();
    // A throw here leaves recorders_ untouched, so the number goes to the next recorder that does
    // start.
    recorder.pid = processes_.Start(ledgraPath_, launch.arguments, launch.stderrPath);
    answers_.Started(recorder.number, recorder.pid);
    recorders_.push_back(recorder);
    return recorder.number;
}

void HostSession::Run() {
    if (AllDone()) return;
    reaper_.SetEnabled(true);
    application_.Run();
    reaper_.SetEnabled(false);
}

void HostSession::OnMessage(int number, std::uint32_t message, std::int32_t wParam) {
    if (message != HostNotifyMessage) return;
    // A message from a recorder already marked as ended also counts as stray.
    if (number < 1 || number > static_cast<int>(recorders_.size()) ||
        recorders_[number - 1].ended) {
        ++strayMessages_;
        return;
    }
    Recorder& recorder = recorders_[number - 1];
    ++recorder.messages;
    // Only the first answer sets the code and time and reaches the listener; repeats just raise
    // the count.
    if (!recorder.answered) {
        recorder.answered = true;
        recorder.code = wParam;
        recorder.answerTime = Recorder::Clock::now() - recorder.started;
        if (listener_) listener_(recorder);
    }
}

void HostSession::ReapEnded() {
    for (Recorder& recorder : recorders_) {
        if (recorder.ended) continue;
        const std::optional<int> status = processes_.Ended(recorder.pid);
        if (!status) continue;
        recorder.ended = true;
        recorder.endTime = Recorder::Clock::now() - recorder.started;
        recorder.exitStatus = *status;
        answers_.Ended(recorder.number);
        // A recorder waits for the host's reply before it ends, so one that ended unanswered
        // never sent its message.
        if (!recorder.answered && listener_) listener_(recorder);
    }
    // Checked on every tick, even when nothing ended, because a grace period can run out without
    // any event.
    if (AllDone()) application_.Terminate();
}

bool HostSession::AllDone() const {
    const auto now = Recorder::Clock::now();
    return std::all_of(recorders_.begin(), recorders_.end(), [&](const Recorder& recorder) {
        // With a grace of 2000 ms, a recorder that answered 1500 ms after its start counts as done
        // from 3500 ms. An empty list is done at once.
        return recorder.ended ||
               (recorder.answered && now - recorder.started - recorder.answerTime >= endGrace_);
    });
}

}  // namespace ledgra_host
