#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "winapi/unique_handle.h"

namespace excel_standin {

// The file of an open workbook, held as Excel holds it: open for reading and writing and shared
// for reading only, from Workbooks.Open (or the SaveAs that made it) until the workbook is
// closed. Meanwhile other programs may read the file, but none may write, rename or delete it.
class BookFile {
  public:
    // No file: a new workbook that has not been saved.
    BookFile() = default;

    // Opens the existing file at `path` as Excel does. Throws std::runtime_error with a
    // description in Excel's manner that names the file when it cannot ("... is locked for
    // editing" when another handle may write it, "... could not be found", "... cannot access").
    static BookFile Hold(const std::string& path);

    bool IsHeld() const { return handle_.IsOpen(); }
    const std::string& Path() const { return path_; }

    // The whole file, read through the held handle. Throws std::runtime_error.
    std::vector<std::byte> ReadAll() const;

    // Closes the handle and forgets the file.
    void Release();

  private:
    BookFile(std::string path, platform::win32::UniqueHandle handle);

    std::string path_;
    platform::win32::UniqueHandle handle_;
};

// Whether a file or folder stands at `path`.
bool FileExists(const std::string& path);

// Writes `bytes` to a new file at `path`, never over an existing one (CREATE_NEW), and closes it.
// Returns false, writing nothing, when a file of that name exists; throws std::runtime_error for
// any other failure.
bool WriteNewFile(const std::string& path, std::span<const std::byte> bytes);

}  // namespace excel_standin
