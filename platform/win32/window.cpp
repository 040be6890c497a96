// A window is a hidden top-level window of class "TForm1", never shown; its handle is the value
// of its HWND. Messages from other processes reach its window procedure while the message loop
// lets the system deliver them (Window::ServeOne).
#include "platform/window.h"

#include <cstdint>
#include <utility>

#include "platform/os_error.h"
#include "platform/win32/window_loop.h"
#include "platform/win32/window_native.h"
#include "winapi/system_error.h"
#include "winapi/windows_api.h"

namespace platform {

namespace {

constexpr const wchar_t* kWindowClass = L"TForm1";

Window::Native* NativeOf(HWND window) {
    return reinterpret_cast<Window::Native*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

// The answer of a window's own procedure, which must not throw: an exception cannot pass through
// the system's frames, and one that escapes ends the program here.
LRESULT OwnProcedureAnswer(const WindowProcedure& procedure, UINT message, WPARAM wParam,
                           LPARAM lParam) noexcept {
    // The parameters are 32-bit values in the messages these programs exchange.
    return procedure(message, static_cast<std::int32_t>(wParam), static_cast<std::int32_t>(lParam));
}

// Window messages from WM_USER on are the programs' own; the rest belong to the system.
LRESULT CALLBACK HiddenFormProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window::Native* native = NativeOf(window);
    if (native == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_CLOSE) {
        native->closeRequested = true;
        return 0;
    }
    if (message < WM_USER) return ::DefWindowProcW(window, message, wParam, lParam);
    // Outside ServeOne the window's own procedure answers, if it has one.
    if (native->serving == nullptr && native->owner != nullptr && native->owner->OwnProcedure()) {
        return OwnProcedureAnswer(native->owner->OwnProcedure(), message, wParam, lParam);
    }
    // The procedure runs only inside ServeOne, once per message, and never after it failed.
    if (native->serving == nullptr || !*native->serving || native->failure) return 0;
    ++native->served;
    try {
        // The parameters are 32-bit values in the messages these programs exchange.
        return (*native->serving)(message, static_cast<std::int32_t>(wParam),
                                  static_cast<std::int32_t>(lParam));
    } catch (...) {
        native->failure = std::current_exception();
        return 0;
    }
}

void RegisterHiddenFormClass() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = HiddenFormProcedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    if (::RegisterClassExW(&windowClass) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        throw win32::SystemError(::GetLastError(), "register the window class");
    }
}

}  // namespace

// The system chooses the handle: it is unique among live windows and ends with its owner, so
// there is nothing to draw.
Window::Window() : Window([] { return WindowHandle{0}; }) {}

Window::Window(const std::function<WindowHandle()>&) : native_(std::make_unique<Native>()) {
    RegisterHiddenFormClass();
    // A top-level window (not a message-only one), so that other programs can find it by its
    // class; created without WS_VISIBLE and never shown.
    const HWND window = ::CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                                          nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) throw win32::SystemError(::GetLastError(), "create the hidden window");
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(native_.get()));
    native_->window = window;
    native_->owner = this;
    // Window handles are 32-bit values, sign-extended in 64-bit processes.
    handle_ = static_cast<WindowHandle>(reinterpret_cast<std::intptr_t>(window));
}

Window::~Window() {
    if (native_ && native_->window != nullptr) {
        ::SetWindowLongPtrW(native_->window, GWLP_USERDATA, 0);
        ::DestroyWindow(native_->window);
    }
}

bool Window::ServeOne(const WindowProcedure& procedure) {
    Native& native = *native_;
    native.serving = &procedure;
    native.served = 0;
    native.failure = nullptr;
    struct ServingScope {
        Native& native;
        ~ServingScope() { native.serving = nullptr; }
    } scope{native};

    // Looking at the queue lets the system call the window procedure for every message sent
    // from another process; a posted message is dispatched here too.
    MSG posted{};
    if (::PeekMessageW(&posted, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&posted);
        ::DispatchMessageW(&posted);
    }
    native.serving = nullptr;
    if (native.failure) std::rethrow_exception(std::exchange(native.failure, nullptr));
    return native.served > 0;
}

std::int32_t SendMessage(WindowHandle target, std::uint32_t message, std::int32_t wParam,
                         std::int32_t lParam) {
    if (target == 0) return 0;
    const auto window = reinterpret_cast<HWND>(static_cast<std::intptr_t>(target));
    // A handle that names no window gets nothing.
    if (!::IsWindow(window)) return 0;
    return static_cast<std::int32_t>(
        ::SendMessageW(window, message, static_cast<WPARAM>(static_cast<std::intptr_t>(wParam)),
                       static_cast<LPARAM>(lParam)));
}

namespace win32 {

bool CloseRequested(const Window& window) { return window.NativePart().closeRequested; }

}  // namespace win32

}  // namespace platform
