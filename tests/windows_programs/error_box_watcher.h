#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "winapi/wide_text.h"
#include "winapi/windows_api.h"

namespace windows_programs {

// Waits on its own thread for a message box titled "Ledgra", keeps its text and dismisses it
// with OK, as a user would.
class ErrorBoxWatcher {
  public:
    ErrorBoxWatcher() : thread_([this] { Watch(); }) {}
    ~ErrorBoxWatcher() { Stop(); }
    ErrorBoxWatcher(const ErrorBoxWatcher&) = delete;
    ErrorBoxWatcher& operator=(const ErrorBoxWatcher&) = delete;

    // Stops watching and returns the texts of the boxes it dismissed.
    std::vector<std::string> StopAndTakeTexts() {
        Stop();
        return std::move(texts_);
    }

  private:
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

    void Watch() {
        while (!stop_) {
            const HWND box = ::FindWindowW(L"#32770", L"Ledgra");
            if (box != nullptr && box != dismissed_) {
                wchar_t text[2048] = {};
                // A message box's text is its static control with the id 0xFFFF.
                ::GetDlgItemTextW(box, 0xFFFF, text, 2048);
                texts_.push_back(platform::win32::Utf8FromWide(text));
                ::PostMessageW(box, WM_COMMAND, IDOK, 0);
                dismissed_ = box;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::atomic<bool> stop_{false};
    HWND dismissed_ = nullptr;
    std::vector<std::string> texts_;
    std::thread thread_;
};

}  // namespace windows_programs
