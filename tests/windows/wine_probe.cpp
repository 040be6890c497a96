// A small Windows program for the smoke test under Wine (scripts/windows-smoke.sh), playing the
// other side of what the programs do with windows:
//   wine_probe host SECONDS       opens a hidden window, prints its handle, waits for message 1025
//                                 and prints "message 1025 wParam <n>"; exit code 1 on time-out
//   wine_probe error-box CAPTION SECONDS
//                                 waits for a message box titled CAPTION, prints its text, and
//                                 dismisses it with OK; exit code 1 on time-out
// Output is UTF-8; the C runtime ends its lines with CR LF.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/text.h"
#include "winapi/windows_api.h"

namespace {

constexpr UINT kHostMessage = 1025;
int receivedOutcome = 0;
bool received = false;

LRESULT CALLBACK HostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kHostMessage) {
        receivedOutcome = static_cast<int>(static_cast<std::int32_t>(wParam));
        received = true;
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

void PrintLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int Host(int seconds) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = HostProcedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"WineProbeHost";
    if (::RegisterClassExW(&windowClass) == 0) return 2;
    const HWND window =
        ::CreateWindowExW(0, windowClass.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                          nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window == nullptr) return 2;
    PrintLine(std::to_string(reinterpret_cast<std::intptr_t>(window)));
    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    while (!received && ::GetTickCount64() < deadline) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        MSG message{};
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    }
    if (!received) return 1;
    PrintLine("message 1025 wParam " + std::to_string(receivedOutcome));
    return 0;
}

int ErrorBox(const std::wstring& caption, int seconds) {
    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    while (::GetTickCount64() < deadline) {
        const HWND box = ::FindWindowW(L"#32770", caption.c_str());
        if (box != nullptr) {
            wchar_t text[1024] = {};
            // The text of a message box is its static control with the id 0xFFFF.
            ::GetDlgItemTextW(box, 0xFFFF, text, 1024);
            PrintLine(common::Utf16ToUtf8(reinterpret_cast<const char16_t*>(text)));
            ::PostMessageW(box, WM_COMMAND, IDOK, 0);
            return 0;
        }
        ::Sleep(50);
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "host" && argc == 3) return Host(std::atoi(argv[2]));
    if (mode == "error-box" && argc == 4) {
        const std::u16string caption = common::Utf8ToUtf16(argv[2]);
        return ErrorBox(std::wstring(caption.begin(), caption.end()), std::atoi(argv[3]));
    }
    std::fputs("usage: wine_probe host SECONDS | wine_probe error-box CAPTION SECONDS\n", stderr);
    return 2;
}
