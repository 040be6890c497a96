#include "tests/windows/excel_standin/saving.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "tests/windows/excel_standin/com_api.h"
#include "winapi/system_error.h"
#include "winapi/unique_handle.h"
#include "winapi/wide_text.h"

namespace excel_standin {

namespace {

using platform::win32::UniqueHandle;
using platform::win32::WidePath;

// Eight random hexadecimal digits, as Excel names its temporary files.
std::string RandomName() {
    std::uint32_t number = 0;
    if (::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&number), sizeof number,
                          BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) {
        throw std::runtime_error("Microsoft Excel cannot make a temporary file name");
    }
    char name[9];
    std::snprintf(name, sizeof name, "%08X", static_cast<unsigned>(number));
    return name;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Writes `bytes` to a new temporary file beside `original` and returns its path.
std::string WriteTemporaryBeside(const std::string& original, std::span<const std::byte> bytes) {
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string temporary = FolderOf(original) + RandomName();
        if (WriteNewFile(temporary, bytes)) return temporary;
    }
    throw std::runtime_error("Microsoft Excel cannot make a temporary file beside '" + original +
                             "'");
}

// The information class of FILE_DISPOSITION_INFO_EX, documented since Windows 10 version 1607;
// the toolchain's headers name it only for a newer target version than ours.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// Deletes the file at `path` as DeleteFileW does on current Windows (NTFS): the name is free at
// once, and whoever still has the file open (allowing deletion) keeps the deleted file. Returns
// ERROR_SUCCESS or the system's error: ERROR_SHARING_VIOLATION when someone has the file open
// without allowing deletion. Wine (8.0) knows only the older deletion, which keeps the name until
// the last handle is closed, so that the rename after it would fail; there the file is first
// renamed aside to "~deleted-<8 hex digits>" in the same folder, which frees the name at once
// too, and deleted under that name (it goes when its last handle does).
DWORD DeleteAtOnce(const std::string& path) {
    {
        const UniqueHandle file(::CreateFileW(
            WidePath(path).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.IsOpen()) return ::GetLastError();
        FILE_DISPOSITION_INFO_EX atOnce{};
        atOnce.Flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS;
        if (::SetFileInformationByHandle(file.Get(), kFileDispositionInfoEx, &atOnce,
                                         sizeof atOnce)) {
            return ERROR_SUCCESS;
        }
    }
    const std::string aside = FolderOf(path) + "~deleted-" + RandomName();
    if (!::MoveFileExW(WidePath(path).c_str(), WidePath(aside).c_str(), 0) ||
        !::DeleteFileW(WidePath(aside).c_str())) {
        return ::GetLastError();
    }
    return ERROR_SUCCESS;
}

std::string ErrorText(DWORD error) {
    return platform::win32::SystemText(error) + " (error " + std::to_string(error) + ")";
}

// Excel's words when the saved workbook could not take the original's place.
std::runtime_error SavedAside(const std::string& original, const std::string& temporary) {
    return std::runtime_error("Your changes could not be saved to '" + original +
                              "', but were saved to a temporary document named '" + temporary +
                              "'. Close the existing document, then open the temporary document "
                              "and save it under a new name.");
}

}  // namespace

void SaveOverItsFile(BookFile& file, std::span<const std::byte> bytes, CallLog& log) {
    const std::string original = file.Path();
    const std::string temporary = WriteTemporaryBeside(original, bytes);
    file.Release();
    if (const DWORD error = DeleteAtOnce(original); error != ERROR_SUCCESS) {
        log.Write("Save failed: '" + original + "' cannot be deleted: " + ErrorText(error) +
                  "; the workbook was saved to '" + temporary + "'");
        try {
            file = BookFile::Hold(original);
        } catch (const std::exception& refused) {
            log.Write(std::string("Save failed: the workbook's file is no longer held: ") +
                      refused.what());
        }
        throw SavedAside(original, temporary);
    }
    if (!::MoveFileW(WidePath(temporary).c_str(), WidePath(original).c_str())) {
        const DWORD error = ::GetLastError();
        log.Write("Save failed: '" + temporary + "' cannot be renamed to '" + original +
                  "' after the original was deleted: " + ErrorText(error));
        throw SavedAside(original, temporary);
    }
    file = BookFile::Hold(original);
}

std::string NameForExcel5(const std::string& name) {
    constexpr std::string_view kExtension = ".xls";
    const bool hasIt =
        name.size() >= kExtension.size() &&
        std::equal(kExtension.begin(), kExtension.end(), name.end() - kExtension.size(),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    return hasIt ? name : name + std::string(kExtension);
}

}  // namespace excel_standin
