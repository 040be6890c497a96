#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/power_cut.h"

namespace testing_support {

// Which disk a power cut leaves behind: what became of the writes no flush made durable, and of
// the name changes (creations, renames, deletions) no folder flush made durable. A file holds
// what its last flush put on the disk (a file never flushed is empty) and then, when torn, its
// unflushed changes but of its last unflushed write only the 4 KiB blocks before the write's
// last block boundary (nothing of a write within one block). A folder whose names are not kept
// holds the names its last flush made durable (a file created since is gone, one renamed or
// deleted since is back); one whose names are kept holds them as they stood.
struct CutVersion {
    bool torn = false;                   // false: every unflushed write is lost
    std::vector<std::string> keptNames;  // the folders whose name changes all reached the disk

    // The worst case: every unflushed write lost, every undurable name change undone.
    static CutVersion WorstCase() { return {}; }
    std::string Name() const;
};

// The regular files of the watched folders, full path to contents.
using DiskImage = std::map<std::string, std::string>;

// The changes the file layer makes to the files of some folders, recorded from construction until
// Stop (see platform/power_cut.h), and the disk as a power cut at any point among them would
// leave it. One recording at a time.
class DiskRecording {
  public:
    // Starts recording in `folders` (not their subfolders); the files they hold now are the
    // starting point, taken as durable.
    explicit DiskRecording(const std::vector<std::filesystem::path>& folders);
    ~DiskRecording();
    DiskRecording(const DiskRecording&) = delete;
    DiskRecording& operator=(const DiskRecording&) = delete;

    // Stops recording and keeps what was recorded. Idempotent.
    void Stop();

    // The changes recorded so far.
    std::int64_t Changes() const;

    // Every version of a cut for the watched folders: writes lost or torn, and each folder's
    // names kept or undone, the worst case first.
    std::vector<CutVersion> Versions() const;

    // The watched folders' files after a power cut that came when `changesDone` of the recorded
    // changes had been made: 0 is before the first, Changes() after the last. Only after Stop.
    DiskImage AfterCut(std::int64_t changesDone, const CutVersion& version) const;

    // The first change (from 0) that is `kind` on `path` (its file name is compared), or
    // Changes() when there is none.
    std::int64_t FirstChange(platform::DiskChange::Kind kind, const std::string& name) const;

    // What change `index` (from 0) did, for a test's trace: "write 24 bytes at 4096 of .j.rbk".
    std::string Describe(std::int64_t index) const;

    // Makes the watched folders hold exactly `image`'s files; their subfolders stay.
    void LayDown(const DiskImage& image) const;

  private:
    std::vector<std::string> folders_;
    std::vector<platform::RecordedFile> startFiles_;
    std::map<std::int64_t, std::string> startContents_;
    std::vector<platform::DiskChange> changes_;
    bool recording_ = true;
};

}  // namespace testing_support
