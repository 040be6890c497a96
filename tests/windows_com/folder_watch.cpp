/*
 * Turns the change notifications of one folder into readable lines. One overlapped read is kept
 * pending: the system fills buffer_ and signals reported_, Collect decodes the records into
 * changes_, and Listen issues the next read. No thread runs in the background, so records are
 * decoded only while a caller waits in Changes.
 */
#include "folder_watch.h"

#include <stdexcept>

#include "winapi/wide_text.h"

namespace exceling::testing {

namespace {

// The length comes in bytes and the name has no terminator: "journal.xls" arrives as 22 bytes,
// which gives 11 characters.
std::string Utf8(const wchar_t* text, DWORD bytes) {
    return platform::win32::Utf8FromWide(std::wstring_view(text, bytes / sizeof(wchar_t)));
}

}  // namespace

FolderWatch::FolderWatch(const std::filesystem::path& folder)
    : folder_(::CreateFileW(folder.wstring().c_str(), FILE_LIST_DIRECTORY,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED,
                            nullptr)),
      reported_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (folder_ == INVALID_HANDLE_VALUE || reported_ == nullptr) {
        throw std::runtime_error("cannot watch " + folder.string());
    }
    Listen();
}

// The system may write to buffer_ and pending_ until the read has ended, so the destructor cancels
// it and waits for its completion before the members go away.
FolderWatch::~FolderWatch() {
    ::CancelIo(folder_);
    DWORD ignored = 0;
    ::GetOverlappedResult(folder_, &pending_, &ignored, TRUE);
    ::CloseHandle(folder_);
    ::CloseHandle(reported_);
}

void FolderWatch::Listen() {
    pending_ = OVERLAPPED{};
    pending_.hEvent = reported_;
    ::ResetEvent(reported_);
    if (!::ReadDirectoryChangesW(folder_, buffer_, sizeof buffer_, FALSE,
                                 FILE_NOTIFY_CHANGE_FILE_NAME, nullptr, &pending_, nullptr)) {
        throw std::runtime_error("ReadDirectoryChangesW failed: " +
                                 std::to_string(::GetLastError()));
    }
}

void FolderWatch::Collect() {
    DWORD bytes = 0;
    if (!::GetOverlappedResult(folder_, &pending_, &bytes, FALSE)) {
        throw std::runtime_error("watching the folder failed: " + std::to_string(::GetLastError()));
    }
    for (DWORD offset = 0; bytes > 0;) {
        const auto* entry = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer_ + offset);
        const std::string name = Utf8(entry->FileName, entry->FileNameLength);
        switch (entry->Action) {
            case FILE_ACTION_ADDED:
                changes_.push_back("added " + name);
                break;
            case FILE_ACTION_REMOVED:
                changes_.push_back("removed " + name);
                break;
            case FILE_ACTION_RENAMED_OLD_NAME:
                // A rename arrives as two records, old name first. The old name is kept in a
                // member, so the pair may also be split over two reads.
                renamedFrom_.assign(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
                break;
            case FILE_ACTION_RENAMED_NEW_NAME:
                changes_.push_back("renamed " + platform::win32::Utf8FromWide(renamedFrom_) +
                                   " to " + name);
                break;
            default:
                break;
        }
        if (entry->NextEntryOffset == 0) break;
        offset += entry->NextEntryOffset;
    }
    // Listening again must come last, because the next read reuses buffer_ and pending_.
    Listen();
}

std::vector<std::string> FolderWatch::Changes(std::size_t count,
                                              std::chrono::milliseconds patience) {
    // The deadline is fixed once, so several small reports cannot stretch the total wait beyond
    // `patience`.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // `count` is a total since construction, not a number of new changes; the result can hold more
    // or, after a timeout, fewer.
    while (changes_.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (::WaitForSingleObject(reported_, static_cast<DWORD>(left.count())) != WAIT_OBJECT_0) {
            break;
        }
        Collect();
    }
    return changes_;
}

}  // namespace exceling::testing
