#include "platform/power_cut.h"

#include <filesystem>
#include <map>
#include <set>
#include <system_error>

namespace platform {

namespace {

namespace fs = std::filesystem;

// What the recording knows besides its changes: which folders it watches, which file each name
// in them stands for now, and which file each open handle is.
struct Recording {
    std::set<std::string> folders;
    std::vector<RecordedFile> startFiles;
    std::map<std::string, std::int64_t> names;
    std::map<std::int64_t, std::int64_t> handles;
    std::int64_t nextFile = 0;
    std::vector<DiskChange> changes;
};

Recording state;

// An absolute, normalised path without a trailing separator, so that every spelling of a name
// (relative to the current folder, with "." or "..") is recorded the same.
std::string Normal(const std::string& path) {
    std::error_code ignored;
    fs::path normal =
        fs::absolute(path.empty() ? fs::path(".") : fs::path(path), ignored).lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path()) normal = normal.parent_path();
    return normal.string();
}

bool Watched(const std::string& normalPath) {
    return state.folders.contains(fs::path(normalPath).parent_path().string());
}

// The file behind `handle`, or -1 when it is none of the watched folders'.
std::int64_t FileOf(std::int64_t handle) {
    const auto found = state.handles.find(handle);
    return found == state.handles.end() ? -1 : found->second;
}

void Add(DiskChange::Kind kind, std::int64_t file, std::string path = {}, std::string target = {},
         std::int64_t offset = 0, std::string bytes = {}) {
    state.changes.push_back(
        {kind, file, std::move(path), std::move(target), offset, std::move(bytes)});
}

}  // namespace

std::atomic<bool> disk_recording_detail::recording{false};

void StartDiskRecording(const std::vector<std::string>& folders) {
    disk_recording_detail::recording.store(false, std::memory_order_relaxed);
    state = Recording{};
    for (const std::string& folder : folders) {
        const std::string normal = Normal(folder);
        state.folders.insert(normal);
        for (const auto& entry : fs::directory_iterator(normal)) {
            if (!entry.is_regular_file()) continue;
            const std::string path = entry.path().lexically_normal().string();
            const std::int64_t file = state.nextFile++;
            state.names[path] = file;
            state.startFiles.push_back({path, file});
        }
    }
    disk_recording_detail::recording.store(true, std::memory_order_relaxed);
}

void StopDiskRecording() {
    disk_recording_detail::recording.store(false, std::memory_order_relaxed);
}

std::vector<std::string> RecordedFolders() { return {state.folders.begin(), state.folders.end()}; }

std::vector<RecordedFile> RecordedStartFiles() { return state.startFiles; }

const std::vector<DiskChange>& RecordedChanges() { return state.changes; }

std::int64_t DiskChangesSoFar() { return static_cast<std::int64_t>(state.changes.size()); }

void disk_recording_detail::Opened(const std::string& path, std::int64_t handle, bool created) {
    const std::string normal = Normal(path);
    // A handle number may be one a closed file had before.
    state.handles.erase(handle);
    if (!Watched(normal)) return;
    if (created) {
        const std::int64_t file = state.nextFile++;
        state.names[normal] = file;
        state.handles[handle] = file;
        Add(DiskChange::Kind::Create, file, normal);
        return;
    }
    // A file the recording does not know (none of the runs it watches made it) is not followed.
    const auto named = state.names.find(normal);
    if (named != state.names.end()) state.handles[handle] = named->second;
}

void disk_recording_detail::Written(std::int64_t handle, std::int64_t offset,
                                    std::span<const std::byte> bytes) {
    const std::int64_t file = FileOf(handle);
    if (file < 0) return;
    Add(DiskChange::Kind::Write, file, {}, {}, offset,
        std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void disk_recording_detail::Truncated(std::int64_t handle, std::int64_t size) {
    const std::int64_t file = FileOf(handle);
    if (file >= 0) Add(DiskChange::Kind::Truncate, file, {}, {}, size);
}

void disk_recording_detail::FileFlushed(std::int64_t handle) {
    const std::int64_t file = FileOf(handle);
    if (file >= 0) Add(DiskChange::Kind::FlushFile, file);
}

void disk_recording_detail::Renamed(const std::string& from, const std::string& to) {
    const std::string normalFrom = Normal(from);
    const std::string normalTo = Normal(to);
    if (!Watched(normalFrom)) {
        // A file brought in from elsewhere is not followed; the name it replaced is gone.
        if (Watched(normalTo) && state.names.erase(normalTo) > 0) {
            Add(DiskChange::Kind::Delete, -1, normalTo);
        }
        return;
    }
    const auto named = state.names.find(normalFrom);
    const std::int64_t file = named == state.names.end() ? -1 : named->second;
    state.names.erase(normalFrom);
    if (Watched(normalTo)) {
        if (file >= 0) {
            state.names[normalTo] = file;
        } else {
            state.names.erase(normalTo);
        }
    }
    Add(DiskChange::Kind::Rename, file, normalFrom, normalTo);
}

void disk_recording_detail::Deleted(const std::string& path) {
    const std::string normal = Normal(path);
    if (!Watched(normal)) return;
    state.names.erase(normal);
    Add(DiskChange::Kind::Delete, -1, normal);
}

void disk_recording_detail::FolderFlushed(const std::string& folder) {
    const std::string normal = Normal(folder);
    if (state.folders.contains(normal)) {
        Add(DiskChange::Kind::FlushFolder, -1, normal);
    }
}

}  // namespace platform
