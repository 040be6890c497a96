/*
 * Identifies the sender of each message on the application's single window by looking up its
 * process id in a map. Started and Ended keep that map to the recorders now running, so an unknown
 * id is passed on as recorder 0.
 */
#include <map>

#include "recorder_answers.h"

namespace ledgra_host {

struct RecorderAnswers::Native {
    // The recorders that run, by process id.
    std::map<ProcessId, int> running;
};

RecorderAnswers::RecorderAnswers(platform::Application& application, Receiver receiver)
    : application_(application),
      receiver_(std::move(receiver)),
      native_(std::make_unique<Native>()) {
    application_.SetWindowProcedure(
        [this](std::uint32_t message, std::int32_t wParam, std::int32_t) {
            const auto found = native_->running.find(application_.MainWindow().SenderProcessId());
            receiver_(found == native_->running.end() ? 0 : found->second, message, wParam);
            return 0;
        });
}

// The installed procedure captures this object, so it must be removed before the object goes.
RecorderAnswers::~RecorderAnswers() { application_.SetWindowProcedure(nullptr); }

platform::WindowHandle RecorderAnswers::HandleFor(int) {
    return application_.MainWindow().Handle();
}

void RecorderAnswers::Started(int recorder, ProcessId process) {
    native_->running[process] = recorder;
}

void RecorderAnswers::Ended(int recorder) {
    std::erase_if(native_->running,
                  [recorder](const auto& entry) { return entry.second == recorder; });
}

}  // namespace ledgra_host
