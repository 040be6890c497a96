// One window per recorder, served by the application's message loop: the system delivers a message
// sent from another process to any of the thread's windows while the loop looks at the thread's
// queue, and each recorder's window answers it with a procedure of its own.
#include <cstdint>
#include <exception>
#include <map>

#include "recorder_answers.h"

namespace ledgra_host {

struct RecorderAnswers::Native {
    std::map<int, std::unique_ptr<platform::Window>> windows;
};

RecorderAnswers::RecorderAnswers(platform::Application& application, Receiver receiver)
    : application_(application),
      receiver_(std::move(receiver)),
      native_(std::make_unique<Native>()) {
    // The application's own window is no recorder's: what arrives there is stray.
    application_.SetWindowProcedure(
        [this](std::uint32_t message, std::int32_t wParam, std::int32_t) {
            receiver_(0, message, wParam);
            return 0;
        });
}

RecorderAnswers::~RecorderAnswers() { application_.SetWindowProcedure(nullptr); }

platform::WindowHandle RecorderAnswers::HandleFor(int recorder) {
    std::unique_ptr<platform::Window>& window = native_->windows[recorder];
    if (!window) {
        window = std::make_unique<platform::Window>();
        window->SetOwnProcedure(
            [this, recorder](std::uint32_t message, std::int32_t wParam, std::int32_t) {
                // A window's own procedure must not throw: an error is shown here, as the
                // application's loop shows the errors of its handlers.
                try {
                    receiver_(recorder, message, wParam);
                } catch (const std::exception& error) {
                    application_.ShowException(error);
                }
                return 0;
            });
    }
    return window->Handle();
}

void RecorderAnswers::Started(int, ProcessId) {}

// The window stays until the host ends: a message that arrives later is still told apart.
void RecorderAnswers::Ended(int) {}

}  // namespace ledgra_host
