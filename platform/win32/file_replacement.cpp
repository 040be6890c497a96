#include "platform/file_replacement.h"

#include <limits>

#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/win32/native_file.h"
#include "platform/win32/unique_file.h"

namespace platform {

namespace {

// A temporary file's path needs no room below the limit on the names the programs are given.
constexpr std::size_t kNoLengthLimit = std::numeric_limits<std::size_t>::max();

}  // namespace

FileReplacement::FileReplacement(const std::string& target, const std::string& temporaryPrefix,
                                 const std::string& temporarySuffix)
    : target_(target) {
    win32::CreatedFile created = win32::CreateUniqueFileNamed(
        ExtractDirPart(target) + temporaryPrefix, temporarySuffix, kNoLengthLimit);
    temporaryPath_ = created.path;
    temporary_ = NativeFileAccess::Adopt(std::move(created.handle), created.path);
}

FileReplacement::~FileReplacement() {
    if (committed_) return;
    temporary_ = File();  // closed before it is deleted
    TryDeleteFile(temporaryPath_);
}

// A new file takes its access rights from its folder, as the file it replaces did.
void FileReplacement::TakePermissionsOfTarget() {}

void FileReplacement::Commit(Durability durability) {
    const bool flush = durability == Durability::FlushToDisk;
    if (flush) temporary_.FlushToDisk();
    temporary_.Close();
    RenameReplacing(temporaryPath_, target_);
    committed_ = true;
    if (flush) FlushFolder(ExtractDirPart(target_));
}

}  // namespace platform
