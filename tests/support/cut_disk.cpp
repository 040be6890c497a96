/*
 * Works out, from a recorded list of file changes, what a set of folders would hold had the power
 * failed after a given number of them. The constructor reads the starting contents and Stop
 * fetches the change list; AfterCut then replays the first changes into a Disk, which tracks
 * contents and names separately, each in a current and a durable form. The CutVersion decides
 * which form goes into the image, and LayDown puts an image back into the real folders. AfterCut,
 * FirstChange and Describe work on the list that Stop fills, so Stop has to come first.
 */
#include "cut_disk.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "temporary_folder.h"

namespace testing_support {

namespace {

namespace fs = std::filesystem;
using platform::DiskChange;
using Kind = DiskChange::Kind;

constexpr std::int64_t BlockSize = 4096;

// A write past the end fills the gap with zero bytes: 4 bytes at offset 20 of a 10-byte file give
// 24 bytes, with 10 to 19 zero.
void Write(std::string& contents, std::int64_t offset, std::string_view bytes) {
    const auto at = static_cast<std::size_t>(offset);
    if (contents.size() < at + bytes.size()) contents.resize(at + bytes.size(), '\0');
    std::copy(bytes.begin(), bytes.end(), contents.begin() + static_cast<std::ptrdiff_t>(at));
}

void Apply(std::string& contents, const DiskChange& change) {
    if (change.kind == Kind::Write) {
        Write(contents, change.offset, change.bytes);
    } else {
        // A truncation carries the new length in `offset`; a length above the current one grows
        // the file with zero bytes.
        contents.resize(static_cast<std::size_t>(change.offset), '\0');
    }
}

// What the disk holds of a write that a cut tore: the blocks before its last block boundary.
void ApplyTorn(std::string& contents, const DiskChange& write) {
    const std::int64_t end = write.offset + static_cast<std::int64_t>(write.bytes.size());
    // The - 1 makes a write that ends exactly on a boundary lose its last block too: 8192 bytes at
    // 0 give 8191 / 4096 * 4096 = 4096. For 200 bytes at 4000 the end is 4200 and the boundary
    // 4096, so 96 bytes survive.
    const std::int64_t boundary = (end - 1) / BlockSize * BlockSize;
    // Also taken by an empty write. The contents are then not even lengthened.
    if (boundary <= write.offset) return;
    Write(
        contents, write.offset,
        std::string_view(write.bytes).substr(0, static_cast<std::size_t>(boundary - write.offset)));
}

// One file as the disk knows it: what its last flush made durable, and the writes and
// truncations made since, in order.
struct FileState {
    std::string durable;
    // Points into the recorded change list, which must neither move nor go away while this state
    // is in use.
    std::vector<const DiskChange*> unflushed;

    std::string Current() const {
        std::string contents = durable;
        for (const DiskChange* change : unflushed) Apply(contents, *change);
        return contents;
    }

    // Only the last unflushed write is torn; earlier writes, and truncations on either side of it,
    // apply in full.
    std::string Torn() const {
        const auto lastWrite =
            std::find_if(unflushed.rbegin(), unflushed.rend(),
                         [](const DiskChange* change) { return change->kind == Kind::Write; });
        std::string contents = durable;
        for (auto change = unflushed.begin(); change != unflushed.end(); ++change) {
            // Pointers are compared, so an earlier write with the same offset and bytes is not
            // mistaken for the last one. The rend() test comes first because there may be no write
            // to dereference.
            if (lastWrite != unflushed.rend() && *change == *lastWrite) {
                ApplyTorn(contents, **change);
            } else {
                Apply(contents, **change);
            }
        }
        return contents;
    }
};

std::string FolderOf(const std::string& path) { return fs::path(path).parent_path().string(); }

// The watched folders as the recorded changes leave them: the names they hold now, and the ones
// their last flushes made durable.
struct Disk {
    // Keyed by file number, not path, so contents outlive a rename or deletion: durableNames may
    // still lead to a file that names has dropped.
    std::map<std::int64_t, FileState> files;
    std::map<std::string, std::int64_t> names;
    std::map<std::string, std::int64_t> durableNames;

    void Change(const DiskChange& change, const std::vector<std::string>& folders) {
        switch (change.kind) {
            case Kind::Create:
                files[change.file] = FileState{};
                names[change.path] = change.file;
                break;
            case Kind::Write:
            case Kind::Truncate:
                files[change.file].unflushed.push_back(&change);
                break;
            case Kind::FlushFile: {
                FileState& file = files[change.file];
                // The pending changes are replayed onto the old durable contents before the list
                // is cleared; the other order would lose them.
                file.durable = file.Current();
                file.unflushed.clear();
                break;
            }
            case Kind::Rename: {
                names.erase(change.path);
                // The target's old entry goes in either case, as a rename replaces what was there.
                // A negative file number or a target outside the watched folders adds no new name.
                const bool watched = std::find(folders.begin(), folders.end(),
                                               FolderOf(change.target)) != folders.end();
                if (watched && change.file >= 0) {
                    names[change.target] = change.file;
                } else {
                    names.erase(change.target);
                }
                break;
            }
            case Kind::Delete:
                names.erase(change.path);
                break;
            case Kind::FlushFolder:
                // Erasing the folder's names before copying the current ones makes its deletions
                // and renames durable as well. Other folders stay as they were, so after a move
                // between folders with only the target flushed, durableNames holds the file under
                // both paths.
                std::erase_if(durableNames, [&](const auto& name) {
                    return FolderOf(name.first) == change.path;
                });
                for (const auto& [path, file] : names) {
                    if (FolderOf(path) == change.path) durableNames[path] = file;
                }
                break;
        }
    }
};

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Create:
            return "create";
        case Kind::Write:
            return "write";
        case Kind::Truncate:
            return "truncate";
        case Kind::FlushFile:
            return "flush";
        case Kind::Rename:
            return "rename";
        case Kind::Delete:
            return "delete";
        case Kind::FlushFolder:
            return "flush folder";
    }
    return "?";
}

}  // namespace

// Gives for example "torn writes, names kept in a b", with each folder cut to its last component.
std::string CutVersion::Name() const {
    std::string name = torn ? "torn writes, " : "writes lost, ";
    if (keptNames.empty()) return name + "names undone";
    name += "names kept in";
    for (const std::string& folder : keptNames) name += " " + fs::path(folder).filename().string();
    return name;
}

DiskRecording::DiskRecording(const std::vector<std::filesystem::path>& folders) {
    std::vector<std::string> names;
    for (const fs::path& folder : folders) names.push_back(folder.string());
    platform::StartDiskRecording(names);
    // These texts are what FolderOf results and keptNames are compared with, character for
    // character.
    folders_ = platform::RecordedFolders();
    startFiles_ = platform::RecordedStartFiles();
    for (const platform::RecordedFile& file : startFiles_) {
        // Contents are read now, before the recorded changes alter the files; AfterCut takes them
        // as the durable starting state.
        startContents_[file.file] = ReadTextFile(file.path);
    }
}

DiskRecording::~DiskRecording() { Stop(); }

void DiskRecording::Stop() {
    if (!recording_) return;
    // Cleared before the calls below, so the destructor does not repeat them after an explicit
    // Stop, or after one that threw.
    recording_ = false;
    platform::StopDiskRecording();
    changes_ = platform::RecordedChanges();
}

std::int64_t DiskRecording::Changes() const {
    // A count taken while recording can be passed to AfterCut later as the moment of the cut.
    return recording_ ? platform::DiskChangesSoFar() : static_cast<std::int64_t>(changes_.size());
}

std::vector<CutVersion> DiskRecording::Versions() const {
    std::vector<CutVersion> versions;
    for (const bool torn : {false, true}) {
        // `kept` is a bit mask in which bit n stands for folders_[n]. With two folders it runs 0
        // to 3: no names kept, the first folder's, the second's, both; with lost and torn writes
        // that makes 8 versions. Each further folder doubles the number.
        for (std::size_t kept = 0; kept < (std::size_t{1} << folders_.size()); ++kept) {
            CutVersion version{torn, {}};
            for (std::size_t folder = 0; folder < folders_.size(); ++folder) {
                if ((kept >> folder) & 1) version.keptNames.push_back(folders_[folder]);
            }
            versions.push_back(std::move(version));
        }
    }
    return versions;
}

DiskImage DiskRecording::AfterCut(std::int64_t changesDone, const CutVersion& version) const {
    if (recording_) throw std::logic_error("a disk after a cut is built once the recording stops");
    if (changesDone < 0 || changesDone > Changes()) {
        throw std::out_of_range("no cut after " + std::to_string(changesDone) + " changes");
    }
    Disk disk;
    for (const platform::RecordedFile& file : startFiles_) {
        disk.files[file.file].durable = startContents_.at(file.file);
        disk.names[file.path] = file.file;
    }
    // Must come before the replay, so that names present at the start count as durable.
    disk.durableNames = disk.names;
    for (std::int64_t i = 0; i < changesDone; ++i) {
        disk.Change(changes_[static_cast<std::size_t>(i)], folders_);
    }
    const auto kept = [&](const std::string& path) {
        return std::find(version.keptNames.begin(), version.keptNames.end(), FolderOf(path)) !=
               version.keptNames.end();
    };
    DiskImage image;
    const auto add = [&](const std::string& path, std::int64_t file) {
        const FileState& state = disk.files[file];
        image[path] = version.torn ? state.Torn() : state.durable;
    };
    // The two loops cannot add the same path, since kept() depends on the path alone. A file moved
    // from an undone folder to a kept one, with neither flushed since, appears in both; moved the
    // other way, it appears in neither.
    for (const auto& [path, file] : disk.names) {
        if (kept(path)) add(path, file);
    }
    for (const auto& [path, file] : disk.durableNames) {
        if (!kept(path)) add(path, file);
    }
    return image;
}

std::int64_t DiskRecording::FirstChange(platform::DiskChange::Kind kind,
                                        const std::string& name) const {
    // Looks at the path the change itself carries: for a rename that is the old name, and a change
    // recorded without a path does not match a file name.
    const auto found =
        std::find_if(changes_.begin(), changes_.end(), [&](const DiskChange& change) {
            return change.kind == kind && fs::path(change.path).filename() == name;
        });
    return found - changes_.begin();
}

std::string DiskRecording::Describe(std::int64_t index) const {
    // An index equal to the number of changes is expected here: FirstChange returns it when
    // nothing matches.
    if (index < 0 || index >= static_cast<std::int64_t>(changes_.size())) return "the end";
    const DiskChange& change = changes_[static_cast<std::size_t>(index)];
    // The name a file had when it was created (or at the start), for changes made by handle.
    std::string name;
    for (const platform::RecordedFile& file : startFiles_) {
        if (file.file == change.file) name = file.path;
    }
    // Only creations before `index` can have named the file; a name from the starting files wins
    // and skips the search.
    for (std::int64_t i = 0; i < index && name.empty(); ++i) {
        const DiskChange& earlier = changes_[static_cast<std::size_t>(i)];
        if (earlier.kind == Kind::Create && earlier.file == change.file) name = earlier.path;
    }
    std::string text = KindName(change.kind);
    switch (change.kind) {
        case Kind::Write:
            text += " " + std::to_string(change.bytes.size()) + " bytes at " +
                    std::to_string(change.offset) + " of";
            break;
        case Kind::Truncate:
            text += " to " + std::to_string(change.offset) + " bytes";
            break;
        default:
            break;
    }
    const std::string path = change.path.empty() ? name : change.path;
    text += " " + fs::path(path).filename().string();
    if (change.kind == Kind::Rename) text += " to " + fs::path(change.target).filename().string();
    return text;
}

// Only what differs is written or deleted: deletions are slow on some disks.
void DiskRecording::LayDown(const DiskImage& image) const {
    for (const std::string& folder : folders_) {
        // Paths are gathered first, because whether a directory iterator notices files removed
        // during the walk is unspecified.
        std::vector<fs::path> present;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.is_regular_file()) present.push_back(entry.path());
        }
        for (const fs::path& path : present) {
            if (!image.contains(path.string())) fs::remove(path);
        }
    }
    for (const auto& [path, contents] : image) {
        // The existence test comes first because ReadTextFile throws on a missing file.
        if (!fs::exists(path) || ReadTextFile(path) != contents) WriteTextFile(path, contents);
    }
}

}  // namespace testing_support
