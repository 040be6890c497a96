#include "platform/file_replacement.h"

#include <limits>

#include "platform/file_system.h"
#include "platform/os_error.h"
#include "platform/path.h"
#include "platform/win32/file_identity.h"
#include "platform/win32/native_file.h"
#include "platform/win32/system_error.h"
#include "platform/win32/unique_file.h"
#include "platform/win32/windows_api.h"

namespace platform {

namespace {

// A temporary file's path needs no room below the limit on the names the programs are given.
constexpr std::size_t kNoLengthLimit = std::numeric_limits<std::size_t>::max();

// Throws unless `path` itself (not a link's target) is the file `expected` describes.
void ExpectNamed(const std::string& path, const BY_HANDLE_FILE_INFORMATION& expected,
                 const std::string& what) {
    BY_HANDLE_FILE_INFORMATION named{};
    const DWORD error = win32::ReadNamedInformation(path, win32::Links::Own, named);
    if (error != ERROR_SUCCESS) throw win32::FileError(error, what, path);
    if (!win32::SameFile(named, expected)) {
        throw OsError(ErrorAccessDenied,
                      what + " \"" + path + "\": another file has taken the written file's name");
    }
}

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
void FileReplacement::TakePermissionsOfTarget() {
    win32::CheckInjectedFault("set the permissions of", temporaryPath_);
}

// The temporary is renamed by its name, which anyone who may write the folder could give to
// another file (a symbolic link above all) meanwhile: the name is checked against the file written
// before the rename, and the target after it, so that a swap is never taken for a replacement.
void FileReplacement::Commit(Durability durability) {
    const bool flush = durability == Durability::FlushToDisk;
    if (flush) temporary_.FlushToDisk();
    BY_HANDLE_FILE_INFORMATION written{};
    if (!::GetFileInformationByHandle(NativeFileAccess::Handle(temporary_), &written)) {
        throw win32::FileError(::GetLastError(), "examine", temporaryPath_);
    }
    temporary_.Close();
    ExpectNamed(temporaryPath_, written, "rename");
    RenameReplacing(temporaryPath_, target_);
    committed_ = true;
    ExpectNamed(target_, written, "replace");
    if (flush) FlushFolder(ExtractDirPart(target_));
}

}  // namespace platform
