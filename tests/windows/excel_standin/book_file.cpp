#include "tests/windows/excel_standin/book_file.h"

#include <stdexcept>
#include <utility>

#include "tests/windows/excel_standin/com_api.h"
#include "winapi/system_error.h"
#include "winapi/wide_text.h"

namespace excel_standin {

namespace {

using platform::win32::UniqueHandle;
using platform::win32::WidePath;

std::string ErrorText(DWORD error) {
    return platform::win32::SystemText(error) + " (error " + std::to_string(error) + ")";
}

// Excel's kind of description for a file it cannot open.
std::runtime_error OpenRefused(const std::string& path, DWORD error) {
    switch (error) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return std::runtime_error(
                "'" + path +
                "' is locked for editing by another user or program: " + ErrorText(error));
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return std::runtime_error("'" + path +
                                      "' could not be found. Check the spelling of the file "
                                      "name, and verify that the file location is correct.");
        default:
            return std::runtime_error("Microsoft Excel cannot access the file '" + path +
                                      "': " + ErrorText(error));
    }
}

}  // namespace

BookFile::BookFile(std::string path, UniqueHandle handle)
    : path_(std::move(path)), handle_(std::move(handle)) {}

BookFile BookFile::Hold(const std::string& path) {
    UniqueHandle handle(::CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.IsOpen()) throw OpenRefused(path, ::GetLastError());
    return BookFile(path, std::move(handle));
}

std::vector<std::byte> BookFile::ReadAll() const {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle_.Get(), &size)) {
        throw std::runtime_error("'" + path_ + "' cannot be read: " + ErrorText(::GetLastError()));
    }
    if (size.QuadPart > 0x7FFFFFFF) throw std::runtime_error("'" + path_ + "' is too large");
    std::vector<std::byte> bytes(static_cast<std::size_t>(size.QuadPart));
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(handle_.Get(), start, nullptr, FILE_BEGIN)) {
        throw std::runtime_error("'" + path_ + "' cannot be read: " + ErrorText(::GetLastError()));
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD read = 0;
        if (!::ReadFile(handle_.Get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                        &read, nullptr)) {
            throw std::runtime_error("'" + path_ +
                                     "' cannot be read: " + ErrorText(::GetLastError()));
        }
        if (read == 0) break;
        done += read;
    }
    bytes.resize(done);
    return bytes;
}

void BookFile::Release() {
    handle_.Reset();
    path_.clear();
}

bool FileExists(const std::string& path) {
    return ::GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool WriteNewFile(const std::string& path, std::span<const std::byte> bytes) {
    UniqueHandle file(::CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsOpen()) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return false;
        throw std::runtime_error("Microsoft Excel cannot save '" + path + "': " + ErrorText(error));
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        if (!::WriteFile(file.Get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                         &written, nullptr) ||
            written == 0) {
            const DWORD error = ::GetLastError();
            file.Reset();
            ::DeleteFileW(WidePath(path).c_str());
            throw std::runtime_error("Microsoft Excel cannot save '" + path +
                                     "': " + ErrorText(error));
        }
        done += written;
    }
    return true;
}

}  // namespace excel_standin
