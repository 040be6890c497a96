/*
 * Has a second process keep a file open and lets it go on demand. The constructor makes a named
 * event, starts exclusive_holder.exe with the path and that name, then polls HeldElsewhere() until
 * another open is refused. Setting the event ends the hold: Release() then waits for the holder's
 * end, while the destructor only sets the event.
 */
#include "held_file.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "winapi/wide_text.h"
#include "winapi/windows_api.h"

namespace windows_programs {

namespace {

using namespace std::chrono_literals;

// The process id keeps test programs running side by side apart, the counter the holders of one
// program: process 1234 names its first two events with the endings "1234-1" and "1234-2".
std::string NewEventName() {
    static std::atomic<int> counter{0};
    return "Local\\ledgra-test-release-" + std::to_string(::GetCurrentProcessId()) + "-" +
           std::to_string(++counter);
}

}  // namespace

HeldFile::HeldFile(const std::string& path) {
    const std::string eventName = NewEventName();
    // Made before the holder starts, which only opens an existing event. It is manual-reset and
    // begins unset, so once set it stays set, even if the holder is not waiting yet.
    releaseEvent_ = platform::win32::UniqueHandle(
        ::CreateEventW(nullptr, TRUE, FALSE, platform::win32::WideFromUtf8(eventName).c_str()));
    if (!releaseEvent_.IsOpen()) throw std::runtime_error("cannot create the release event");
    process_ = holder_.Start(ProgramBesideThisOne("exclusive_holder.exe"), {path, eventName});
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!HeldElsewhere(path)) {
        if (holder_.Ended(process_) || std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("exclusive_holder.exe did not get hold of " + path);
        }
        std::this_thread::sleep_for(10ms);
    }
}

HeldFile::~HeldFile() {
    // The holder's job ends it if it does not end by itself.
    if (!released_) ::SetEvent(releaseEvent_.Get());
}

void HeldFile::Release() {
    if (released_) return;
    released_ = true;
    ::SetEvent(releaseEvent_.Get());
    // The event only asks for the release; the file is closed as the holder exits, so its end is
    // awaited, for at most 20 s.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!holder_.Ended(process_) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
}

std::string ProgramBesideThisOne(const std::string& name) {
    const std::string ledgra = ledgra_host::LedgraBesideThisProgram();
    // Swaps the last 10 characters, "Ledgra.exe", for `name`, so the path must end in that file
    // name.
    return ledgra.substr(0, ledgra.size() - std::string("Ledgra.exe").size()) + name;
}

bool HeldElsewhere(const std::string& path) {
    // Sharing everything keeps this open from objecting to other handles' access; a sharing
    // violation then comes from a handle that does not share reading.
    const HANDLE file = ::CreateFileW(platform::win32::WidePath(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
        return false;
    }
    // Other failures, such as a missing file, count as not held.
    return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace windows_programs
