// The file replacement, the same on every system: its temporary under a unique name, and the
// name checks around the rename that keep a swapped name from passing for a replacement.
#include "platform/file_replacement.h"

#include <limits>

#include "platform/file_backend.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace platform {

namespace {

// A temporary file's path needs no room below the limit on the names the programs are given.
constexpr std::size_t kNoLengthLimit = std::numeric_limits<std::size_t>::max();

// Throws unless `path` itself (not a link's target) is the file `expected` names.
void ExpectNamed(const std::string& path, const FileIdentity& expected, const std::string& what) {
    const std::optional<FileIdentity> named =
        backend::NamedIdentity(path, Links::Own, what, backend::IfAbsent::Throw);
    if (named != expected) {
        throw OsError(ErrorAccessDenied,
                      what + " \"" + path + "\": another file has taken the written file's name");
    }
}

}  // namespace

FileReplacement::FileReplacement(const std::string& target, const std::string& temporaryPrefix,
                                 const std::string& temporarySuffix)
    : target_(target),
      temporary_(CreateUniqueFileNamed(ExtractDirPart(target) + temporaryPrefix, temporarySuffix,
                                       kNoLengthLimit)) {
    temporaryPath_ = temporary_.Path();
}

FileReplacement::~FileReplacement() {
    if (committed_) return;
    temporary_ = File();  // closed before it is deleted
    TryDeleteFile(temporaryPath_);
}

void FileReplacement::TakePermissionsOfTarget() {
    CheckFileFault("set the permissions of", temporaryPath_);
    backend::TakePermissionsOf(temporary_, target_);
}

// The temporary is renamed by its name, which anyone who may write the folder could give to
// another file (a symbolic link above all) meanwhile: the name is checked against the file written
// before the rename, and the target after it, so that a swap is never taken for a replacement.
void FileReplacement::Commit(Durability durability) {
    const bool flush = durability == Durability::FlushToDisk;
    if (flush) temporary_.FlushToDisk();
    const FileIdentity written = backend::IdentityOf(temporary_);
    temporary_.Close();
    ExpectNamed(temporaryPath_, written, "rename");
    RenameReplacing(temporaryPath_, target_);
    committed_ = true;
    ExpectNamed(target_, written, "replace");
    if (flush) FlushFolder(ExtractDirPart(target_));
}

}  // namespace platform
