// One hidden top-level window per recorder, served by the application's message loop: the system
// calls a window's procedure for a message sent from another process while the loop looks at
// the thread's queue, whichever of the thread's windows it is for.
#include <cstdint>
#include <exception>
#include <map>

#include "platform/win32/system_error.h"
#include "platform/win32/windows_api.h"
#include "recorder_answers.h"

namespace ledgra_host {

namespace {

constexpr const wchar_t* AnswerWindowClass = L"LedgraHostAnswers";

// What an answer window's procedure needs: whose window it is and whom to tell.
struct AnswerWindowState {
    platform::Application* application = nullptr;
    const RecorderAnswers::Receiver* receiver = nullptr;
    int recorder = 0;
};

LRESULT CALLBACK AnswerWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto* state =
        reinterpret_cast<const AnswerWindowState*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (state == nullptr || message < WM_USER) {
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    // An error cannot pass through the system's frames: it is shown here, as the application's
    // loop shows the errors of its handlers.
    try {
        (*state->receiver)(state->recorder, message,
                           static_cast<std::int32_t>(static_cast<std::intptr_t>(wParam)));
    } catch (const std::exception& error) {
        state->application->ShowException(error);
    }
    return 0;
}

void RegisterAnswerWindowClass() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = AnswerWindowProcedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = AnswerWindowClass;
    if (::RegisterClassExW(&windowClass) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        throw platform::win32::SystemError(::GetLastError(), "register the answer window class");
    }
}

// A hidden window that reports the messages it receives as recorder `state.recorder`'s.
class AnswerWindow {
  public:
    explicit AnswerWindow(const AnswerWindowState& state)
        : state_(std::make_unique<AnswerWindowState>(state)) {
        RegisterAnswerWindowClass();
        window_ = ::CreateWindowExW(0, AnswerWindowClass, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
        if (window_ == nullptr) {
            throw platform::win32::SystemError(::GetLastError(), "create an answer window");
        }
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state_.get()));
    }
    ~AnswerWindow() {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
    AnswerWindow(const AnswerWindow&) = delete;
    AnswerWindow& operator=(const AnswerWindow&) = delete;

    // Window handles are 32-bit values, sign-extended in 64-bit processes.
    platform::WindowHandle Handle() const {
        return static_cast<platform::WindowHandle>(reinterpret_cast<std::intptr_t>(window_));
    }

  private:
    std::unique_ptr<AnswerWindowState> state_;
    HWND window_ = nullptr;
};

}  // namespace

struct RecorderAnswers::Native {
    std::map<int, std::unique_ptr<AnswerWindow>> windows;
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
    std::unique_ptr<AnswerWindow>& window = native_->windows[recorder];
    if (!window) {
        window =
            std::make_unique<AnswerWindow>(AnswerWindowState{&application_, &receiver_, recorder});
    }
    return window->Handle();
}

void RecorderAnswers::Started(int, ProcessId) {}

// The window stays until the host ends: a message that arrives later is still told apart.
void RecorderAnswers::Ended(int) {}

}  // namespace ledgra_host
