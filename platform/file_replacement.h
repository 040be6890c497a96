#pragma once

#include <string>

#include "platform/file.h"

namespace platform {

// Whether a replacement waits until the new file and its folder entry are on the disk. Either way
// the replacement is atomic; without the flush a crash may bring back the old contents.
enum class Durability { FlushToDisk, LeaveToSystem };

// The new contents of a file, written beside it and then put in its place, so that a crash leaves
// either the old file or the new one whole, never a part of it:
//   1. the constructor creates a temporary file under a fresh name in the target's folder
//      (`temporaryPrefix`, six random characters, `temporarySuffix`), private to its owner, and
//      keeps it open for writing as Temporary();
//   2. the caller writes it and sets its permissions;
//   3. Commit flushes it, closes it, renames it over the target and flushes the folder.
// Destroyed without a successful Commit, the temporary is deleted and the target stays as it was.
class FileReplacement {
  public:
    // Throws OsError.
    FileReplacement(const std::string& target, const std::string& temporaryPrefix,
                    const std::string& temporarySuffix);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    const std::string& Target() const { return target_; }
    const std::string& TemporaryPath() const { return temporaryPath_; }
    File& Temporary() { return temporary_; }

    // Gives the temporary the access permissions of the target when it exists, otherwise those
    // of a newly created file (no-op where files have none). Throws OsError.
    void TakePermissionsOfTarget();

    // With Durability::FlushToDisk, flushes the temporary's contents to the disk; then closes it
    // and renames it over the target; then, with FlushToDisk, flushes the folder's entries. A
    // failure before the rename leaves the target as it was. Throws OsError, also when another
    // file has taken the temporary's name meanwhile (ErrorAccessDenied): the target is then not
    // replaced by it, or, when the swap came at the very moment of the rename, the error tells
    // that the target does not hold what was written.
    void Commit(Durability durability);

  private:
    std::string target_;
    std::string temporaryPath_;
    File temporary_;
    bool committed_ = false;
};

}  // namespace platform
