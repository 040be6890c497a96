#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

// Power-cut recording for tests: the file layer tells it every change it makes to the disk in the
// folders a test watches, in order, with what the change wrote, so that the test can afterwards
// build the disk as a power cut after any number of those changes would have left it (see
// tests/support/cut_disk.h). A cut only takes away what follows it: a run cut after its n-th
// change did exactly what the whole recorded run did up to there, so one recorded run gives the
// disk at every cut point, and nothing has to stop the program in the middle of a call.
//
// What the recording keeps, per change: a file created, written (where, what), truncated or
// flushed to the disk; a name renamed or deleted; a folder flushed. Files are told apart by the
// recording's own numbers, given when a file is created or first opened by name, so that writes
// through a handle follow the file and not its name.
//
// While recording, flushes (of a file or a folder) are recorded instead of being passed to the
// disk: a test looks only at disks rebuilt from the recording, where the recording decides what a
// flush made durable, and real flushes would only make it slow.
//
// Every backend that supports the recording reports each change right after the system has made
// it, in the primitives (platform/file_backend.h) before which the shared file layer asks
// FileFaultDue (fault_injection.h). While no recording runs, each report costs one load and one
// predictable branch. Like fault injection it is global to the process, for tests only, and meant
// for file work on one thread. The Linux backend reports; the Windows backend does not (its tests
// do not use the recording).

// One change to the disk.
struct DiskChange {
    enum class Kind {
        Create,       // `path` now names the new, empty `file`
        Write,        // `bytes` written into `file` at `offset`
        Truncate,     // `file` cut (or extended with zeros) to `offset` bytes
        FlushFile,    // `file`'s contents made durable
        Rename,       // the file named `path` is now named `target` (replacing any there)
        Delete,       // `path` names nothing any more
        FlushFolder,  // the names in the folder `path` made durable
    };
    Kind kind = Kind::Write;
    std::int64_t file = -1;
    std::string path;  // absolute and normalised
    std::string target;
    std::int64_t offset = 0;
    std::string bytes;
};

// A file that was in a watched folder when the recording started, under its recording number.
struct RecordedFile {
    std::string path;  // absolute and normalised
    std::int64_t file = -1;
};

// Starts recording the changes in `folders` (not their subfolders), forgetting any earlier
// recording. The regular files they hold now are the starting point, taken as durable.
void StartDiskRecording(const std::vector<std::string>& folders);
// Stops recording; what was recorded stays readable.
void StopDiskRecording();
// The watched folders, absolute and normalised.
std::vector<std::string> RecordedFolders();
// The files at the start of the recording.
std::vector<RecordedFile> RecordedStartFiles();
// The changes recorded so far, in order.
const std::vector<DiskChange>& RecordedChanges();
// How many changes have been recorded so far.
std::int64_t DiskChangesSoFar();

namespace disk_recording_detail {
extern std::atomic<bool> recording;
void Opened(const std::string& path, std::int64_t handle, bool created);
void Written(std::int64_t handle, std::int64_t offset, std::span<const std::byte> bytes);
void Truncated(std::int64_t handle, std::int64_t size);
void FileFlushed(std::int64_t handle);
void Renamed(const std::string& from, const std::string& to);
void Deleted(const std::string& path);
void FolderFlushed(const std::string& folder);
}  // namespace disk_recording_detail

// For backends: true while a recording runs.
inline bool RecordingDisk() {
    return disk_recording_detail::recording.load(std::memory_order_relaxed);
}

// For backends, each right after the system did what it reports. `handle` is the backend's
// number for an open file (Linux: its descriptor), the same for every report about one open.

// The file at `path` was opened as `handle`; `created`: the open created it.
inline void RecordOpen(const std::string& path, std::int64_t handle, bool created) {
    if (RecordingDisk()) [[unlikely]]
        disk_recording_detail::Opened(path, handle, created);
}
inline void RecordWrite(std::int64_t handle, std::int64_t offset,
                        std::span<const std::byte> bytes) {
    if (RecordingDisk()) [[unlikely]]
        disk_recording_detail::Written(handle, offset, bytes);
}
inline void RecordTruncate(std::int64_t handle, std::int64_t size) {
    if (RecordingDisk()) [[unlikely]]
        disk_recording_detail::Truncated(handle, size);
}
inline void RecordRename(const std::string& from, const std::string& to) {
    if (RecordingDisk()) [[unlikely]]
        disk_recording_detail::Renamed(from, to);
}
inline void RecordDelete(const std::string& path) {
    if (RecordingDisk()) [[unlikely]]
        disk_recording_detail::Deleted(path);
}
// A flush about to be made: recorded instead while a recording runs (true: skip the flush).
inline bool RecordFileFlushInstead(std::int64_t handle) {
    if (!RecordingDisk()) [[likely]]
        return false;
    disk_recording_detail::FileFlushed(handle);
    return true;
}
inline bool RecordFolderFlushInstead(const std::string& folder) {
    if (!RecordingDisk()) [[likely]]
        return false;
    disk_recording_detail::FolderFlushed(folder);
    return true;
}

}  // namespace platform
