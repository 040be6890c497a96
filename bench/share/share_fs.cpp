// ledgra-sharefs: a model of a journal's shared folder on a file server, for the share benchmark.
//
//   ledgra-sharefs BACKING MOUNTPOINT --journal NAME --stats FILE
//                  [--latency-ms 0.5] [--mbit 100] [--threads 400]
//
// A FUSE file system (libfuse3, high-level API) that mounts MOUNTPOINT in the foreground and
// passes every operation through to the folder BACKING, the way a client reaches a server:
//  - every request the kernel sends (lookup, getattr, open, read, write, flush, rename, ...) waits
//    the round trip (--latency-ms) before it is carried out, each on its own thread, so that
//    requests of different processes overlap as they do on a network;
//  - the bytes of reads and writes cross one link shared by every process (--mbit; 0: no limit):
//    a single queue, first come first served, in which each transfer occupies the link for its
//    bytes' time after the transfers before it. Reads and writes share the link (one queue for
//    both directions), as the server's one connection to the classroom does;
//  - nothing is cached by the kernel: every read and write reaches the file system (direct I/O),
//    and names and attributes are looked up again each time (no entry or attribute caching),
//    as a client of a folder that other computers change must.
// Locks (flock and OFD record locks) are left to the kernel, which keeps them for all processes
// of this machine as a file server keeps them for all its clients.
//
// It counts requests and bytes per kind of file: the journal NAME, its rollback copy
// (".NAME.rbk"), temporary workbooks ("tempfrt*" and the engine's hidden save files
// ".tempfrt*"), backups ("*Old<n>*"), the folder itself, and other files. For the journal it also
// notes every open that wrote through its handle (a claim): when the handle was opened and when
// it was closed (its first flush, which close() sends), on CLOCK_MONOTONIC in nanoseconds.
// When the file system is unmounted, or on SIGTERM or SIGINT (it then unmounts itself), it writes
// these figures to FILE (through FILE.tmp and a rename) and ends.
//
// This is a benchmark tool, not part of the programs: it includes Linux and libfuse headers.
#define FUSE_USE_VERSION 312

#include <dirent.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

enum Kind { Journal, Rollback, Temp, Backup, Folder, Other, KindCount };
constexpr std::array<const char*, KindCount> KindNames = {"journal", "rollback", "temp",
                                                          "backup",  "folder",   "other"};

struct Options {
    std::string backing;
    std::string mountpoint;
    std::string journal;  // the journal's file name
    std::string stats;
    double latencyMs = 0.5;
    double mbit = 100;
    unsigned threads = 400;
};

struct KindCounters {
    std::uint64_t ops = 0;
    std::uint64_t readOps = 0;
    std::uint64_t readBytes = 0;
    std::uint64_t writeOps = 0;
    std::uint64_t writeBytes = 0;
};

struct Claim {
    std::int64_t openedNs = 0;
    std::int64_t closedNs = 0;
};

// An open file: its descriptor in the backing folder and what the counters need to know.
struct Handle {
    int fd = -1;
    Kind kind = Other;
    std::int64_t openedNs = 0;
    std::atomic<bool> wrote{false};   // written or truncated through this handle
    std::atomic<bool> closed{false};  // its first flush has been seen
};

struct FolderHandle {
    DIR* dir = nullptr;
};

Options options;
int backingFd = -1;
std::chrono::nanoseconds latency{0};

std::mutex statsMutex;
std::array<KindCounters, KindCount> counters{};
std::map<std::string, std::uint64_t> requests;  // by operation
std::vector<Claim> claims;

std::mutex linkMutex;
Clock::time_point linkFree{};
std::chrono::nanoseconds linkBusy{0};

std::int64_t NowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

Kind KindOf(const char* path) {
    if (path == nullptr) return Other;
    const std::string full = path;
    if (full == "/") return Folder;
    const std::string name = full.substr(full.rfind('/') + 1);
    if (name == options.journal) return Journal;
    if (name == "." + options.journal + ".rbk") return Rollback;
    if (name.starts_with("tempfrt") || name.starts_with(".tempfrt")) return Temp;
    const std::size_t old = name.find("Old");
    if (old != std::string::npos && old + 3 < name.size() && name[old + 3] >= '0' &&
        name[old + 3] <= '9') {
        return Backup;
    }
    return Other;
}

// The backing folder's name of a path under the mount point.
const char* Relative(const char* path) { return path[1] == '\0' ? "." : path + 1; }

Handle* HandleOf(const fuse_file_info* fi) { return reinterpret_cast<Handle*>(fi->fh); }

// One request: counted, then delayed by the round trip.
void Request(const char* operation, Kind kind) {
    {
        const std::lock_guard<std::mutex> lock(statsMutex);
        ++counters[kind].ops;
        ++requests[operation];
    }
    if (latency.count() > 0) std::this_thread::sleep_for(latency);
}

// Occupies the link for `bytes` after the transfers queued before this one.
void Transfer(std::size_t bytes) {
    if (options.mbit <= 0 || bytes == 0) return;
    const auto duration = std::chrono::nanoseconds(
        static_cast<std::int64_t>(static_cast<double>(bytes) * 8.0 * 1000.0 / options.mbit));
    Clock::time_point done;
    {
        const std::lock_guard<std::mutex> lock(linkMutex);
        const Clock::time_point start = std::max(Clock::now(), linkFree);
        linkFree = start + duration;
        linkBusy += duration;
        done = linkFree;
    }
    std::this_thread::sleep_until(done);
}

void CountRead(Kind kind, std::size_t bytes) {
    const std::lock_guard<std::mutex> lock(statsMutex);
    ++counters[kind].readOps;
    counters[kind].readBytes += bytes;
}

void CountWrite(Kind kind, std::size_t bytes) {
    const std::lock_guard<std::mutex> lock(statsMutex);
    ++counters[kind].writeOps;
    counters[kind].writeBytes += bytes;
}

int Result(int returned) { return returned == 0 ? 0 : -errno; }

void* Init(fuse_conn_info* /*conn*/, fuse_config* config) {
    config->use_ino = 1;
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    config->direct_io = 1;
    config->kernel_cache = 0;
    config->hard_remove = 1;  // unlink at once, as a server does, not ".fuse_hidden" renames
    return nullptr;
}

int GetAttr(const char* path, struct stat* status, fuse_file_info* fi) {
    Request("getattr", fi != nullptr ? HandleOf(fi)->kind : KindOf(path));
    if (fi != nullptr) return Result(::fstat(HandleOf(fi)->fd, status));
    return Result(::fstatat(backingFd, Relative(path), status, AT_SYMLINK_NOFOLLOW));
}

int ReadLink(const char* path, char* buffer, std::size_t size) {
    Request("readlink", KindOf(path));
    const ssize_t length = ::readlinkat(backingFd, Relative(path), buffer, size - 1);
    if (length < 0) return -errno;
    buffer[length] = '\0';
    return 0;
}

int MakeNode(const char* path, mode_t mode, dev_t device) {
    Request("mknod", KindOf(path));
    return Result(::mknodat(backingFd, Relative(path), mode, device));
}

int MakeFolder(const char* path, mode_t mode) {
    Request("mkdir", KindOf(path));
    return Result(::mkdirat(backingFd, Relative(path), mode));
}

int Unlink(const char* path) {
    Request("unlink", KindOf(path));
    return Result(::unlinkat(backingFd, Relative(path), 0));
}

int RemoveFolder(const char* path) {
    Request("rmdir", KindOf(path));
    return Result(::unlinkat(backingFd, Relative(path), AT_REMOVEDIR));
}

int Symlink(const char* target, const char* path) {
    Request("symlink", KindOf(path));
    return Result(::symlinkat(target, backingFd, Relative(path)));
}

int Rename(const char* from, const char* to, unsigned int flags) {
    Request("rename", KindOf(from));
    return Result(
        static_cast<int>(::renameat2(backingFd, Relative(from), backingFd, Relative(to), flags)));
}

int Link(const char* from, const char* to) {
    Request("link", KindOf(from));
    return Result(::linkat(backingFd, Relative(from), backingFd, Relative(to), 0));
}

int ChangeMode(const char* path, mode_t mode, fuse_file_info* fi) {
    Request("chmod", fi != nullptr ? HandleOf(fi)->kind : KindOf(path));
    if (fi != nullptr) return Result(::fchmod(HandleOf(fi)->fd, mode));
    return Result(::fchmodat(backingFd, Relative(path), mode, 0));
}

int ChangeOwner(const char* path, uid_t user, gid_t group, fuse_file_info* fi) {
    Request("chown", fi != nullptr ? HandleOf(fi)->kind : KindOf(path));
    if (fi != nullptr) return Result(::fchown(HandleOf(fi)->fd, user, group));
    return Result(::fchownat(backingFd, Relative(path), user, group, AT_SYMLINK_NOFOLLOW));
}

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
    if (fi != nullptr) {
        Handle* handle = HandleOf(fi);
        Request("truncate", handle->kind);
        handle->wrote = true;
        return Result(::ftruncate(handle->fd, size));
    }
    Request("truncate", KindOf(path));
    const int fd = ::openat(backingFd, Relative(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    const int result = Result(::ftruncate(fd, size));
    ::close(fd);
    return result;
}

int SetTimes(const char* path, const timespec times[2], fuse_file_info* fi) {
    Request("utimens", fi != nullptr ? HandleOf(fi)->kind : KindOf(path));
    if (fi != nullptr) return Result(::futimens(HandleOf(fi)->fd, times));
    return Result(::utimensat(backingFd, Relative(path), times, AT_SYMLINK_NOFOLLOW));
}

int OpenHandle(const char* operation, const char* path, int flags, mode_t mode,
               fuse_file_info* fi) {
    const Kind kind = KindOf(path);
    Request(operation, kind);
    const std::int64_t opened = NowNs();
    const int fd = ::openat(backingFd, Relative(path), flags | O_CLOEXEC, mode);
    if (fd < 0) return -errno;
    Handle* handle = new Handle;
    handle->fd = fd;
    handle->kind = kind;
    handle->openedNs = opened;
    fi->fh = reinterpret_cast<std::uint64_t>(handle);
    fi->direct_io = 1;
    return 0;
}

int Open(const char* path, fuse_file_info* fi) {
    return OpenHandle("open", path, fi->flags, 0, fi);
}

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
    return OpenHandle("create", path, fi->flags, mode, fi);
}

int Read(const char* /*path*/, char* buffer, std::size_t size, off_t offset, fuse_file_info* fi) {
    const Handle* handle = HandleOf(fi);
    Request("read", handle->kind);
    const ssize_t got = ::pread(handle->fd, buffer, size, offset);
    if (got < 0) return -errno;
    Transfer(static_cast<std::size_t>(got));
    CountRead(handle->kind, static_cast<std::size_t>(got));
    return static_cast<int>(got);
}

int Write(const char* /*path*/, const char* buffer, std::size_t size, off_t offset,
          fuse_file_info* fi) {
    Handle* handle = HandleOf(fi);
    Request("write", handle->kind);
    handle->wrote = true;
    Transfer(size);
    const ssize_t put = ::pwrite(handle->fd, buffer, size, offset);
    if (put < 0) return -errno;
    CountWrite(handle->kind, static_cast<std::size_t>(put));
    return static_cast<int>(put);
}

int StatFs(const char* path, struct statvfs* status) {
    Request("statfs", KindOf(path));
    return Result(::fstatvfs(backingFd, status));
}

// close(): the moment a claim of the journal ends (its locks go with the descriptor).
int Flush(const char* /*path*/, fuse_file_info* fi) {
    Handle* handle = HandleOf(fi);
    const std::int64_t closed = NowNs();
    Request("flush", handle->kind);
    if (!handle->closed.exchange(true) && handle->kind == Journal && handle->wrote) {
        const std::lock_guard<std::mutex> lock(statsMutex);
        claims.push_back({handle->openedNs, closed});
    }
    return 0;
}

int Release(const char* /*path*/, fuse_file_info* fi) {
    Handle* handle = HandleOf(fi);
    const std::int64_t closed = NowNs();
    Request("release", handle->kind);
    if (!handle->closed.exchange(true) && handle->kind == Journal && handle->wrote) {
        const std::lock_guard<std::mutex> lock(statsMutex);
        claims.push_back({handle->openedNs, closed});
    }
    ::close(handle->fd);
    delete handle;
    return 0;
}

int Fsync(const char* /*path*/, int dataOnly, fuse_file_info* fi) {
    const Handle* handle = HandleOf(fi);
    Request("fsync", handle->kind);
    return Result(dataOnly != 0 ? ::fdatasync(handle->fd) : ::fsync(handle->fd));
}

int Fallocate(const char* /*path*/, int mode, off_t offset, off_t length, fuse_file_info* fi) {
    const Handle* handle = HandleOf(fi);
    Request("fallocate", handle->kind);
    return Result(::fallocate(handle->fd, mode, offset, length));
}

FolderHandle* FolderOf(const fuse_file_info* fi) { return reinterpret_cast<FolderHandle*>(fi->fh); }

int OpenFolder(const char* path, fuse_file_info* fi) {
    Request("opendir", Folder);
    const int fd = ::openat(backingFd, Relative(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -errno;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int error = errno;
        ::close(fd);
        return -error;
    }
    FolderHandle* handle = new FolderHandle;
    handle->dir = dir;
    fi->fh = reinterpret_cast<std::uint64_t>(handle);
    return 0;
}

int ReadFolder(const char* /*path*/, void* buffer, fuse_fill_dir_t fill, off_t /*offset*/,
               fuse_file_info* fi, fuse_readdir_flags /*flags*/) {
    Request("readdir", Folder);
    DIR* dir = FolderOf(fi)->dir;
    ::rewinddir(dir);
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        struct stat status {};
        status.st_ino = entry->d_ino;
        status.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        if (fill(buffer, entry->d_name, &status, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) {
            break;
        }
    }
    return -errno;
}

int ReleaseFolder(const char* /*path*/, fuse_file_info* fi) {
    Request("releasedir", Folder);
    FolderHandle* handle = FolderOf(fi);
    ::closedir(handle->dir);
    delete handle;
    return 0;
}

int FsyncFolder(const char* /*path*/, int dataOnly, fuse_file_info* fi) {
    Request("fsyncdir", Folder);
    const int fd = ::dirfd(FolderOf(fi)->dir);
    return Result(dataOnly != 0 ? ::fdatasync(fd) : ::fsync(fd));
}

int Access(const char* path, int mode) {
    Request("access", KindOf(path));
    return Result(::faccessat(backingFd, Relative(path), mode, 0));
}

void WriteStats() {
    const std::lock_guard<std::mutex> lock(statsMutex);
    const std::string temporary = options.stats + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "latency_ms " << options.latencyMs << "\nmbit " << options.mbit << "\n";
        for (int kind = 0; kind < KindCount; ++kind) {
            const KindCounters& c = counters[static_cast<std::size_t>(kind)];
            out << "kind " << KindNames[static_cast<std::size_t>(kind)] << " ops " << c.ops
                << " read_ops " << c.readOps << " read_bytes " << c.readBytes << " write_ops "
                << c.writeOps << " write_bytes " << c.writeBytes << "\n";
        }
        for (const auto& [operation, count] : requests) {
            out << "request " << operation << " " << count << "\n";
        }
        {
            const std::lock_guard<std::mutex> link(linkMutex);
            out << "link_busy_ns " << linkBusy.count() << "\n";
        }
        for (const Claim& claim : claims) {
            out << "claim " << claim.openedNs << " " << claim.closedNs << "\n";
        }
        out << "end\n";
    }
    std::rename(temporary.c_str(), options.stats.c_str());
}

fuse_operations Operations() {
    fuse_operations ops{};
    ops.init = Init;
    ops.getattr = GetAttr;
    ops.readlink = ReadLink;
    ops.mknod = MakeNode;
    ops.mkdir = MakeFolder;
    ops.unlink = Unlink;
    ops.rmdir = RemoveFolder;
    ops.symlink = Symlink;
    ops.rename = Rename;
    ops.link = Link;
    ops.chmod = ChangeMode;
    ops.chown = ChangeOwner;
    ops.truncate = Truncate;
    ops.utimens = SetTimes;
    ops.open = Open;
    ops.create = Create;
    ops.read = Read;
    ops.write = Write;
    ops.statfs = StatFs;
    ops.flush = Flush;
    ops.release = Release;
    ops.fsync = Fsync;
    ops.fallocate = Fallocate;
    ops.opendir = OpenFolder;
    ops.readdir = ReadFolder;
    ops.releasedir = ReleaseFolder;
    ops.fsyncdir = FsyncFolder;
    ops.access = Access;
    return ops;
}

Options ParseOptions(int argc, char** argv) {
    Options parsed;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (!option.starts_with("--")) {
            positional.push_back(option);
            continue;
        }
        if (i + 1 >= argc) throw std::invalid_argument(option + " needs a value");
        const std::string value = argv[++i];
        if (option == "--journal") {
            parsed.journal = value;
        } else if (option == "--stats") {
            parsed.stats = value;
        } else if (option == "--latency-ms") {
            parsed.latencyMs = std::stod(value);
        } else if (option == "--mbit") {
            parsed.mbit = std::stod(value);
        } else if (option == "--threads") {
            parsed.threads = static_cast<unsigned>(std::stoul(value));
        } else {
            throw std::invalid_argument("unknown option " + option);
        }
    }
    if (positional.size() != 2 || parsed.journal.empty() || parsed.stats.empty()) {
        throw std::invalid_argument(
            "usage: ledgra-sharefs BACKING MOUNTPOINT --journal NAME --stats FILE "
            "[--latency-ms 0.5] [--mbit 100] [--threads 400]");
    }
    parsed.backing = positional[0];
    parsed.mountpoint = positional[1];
    return parsed;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        options = ParseOptions(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ledgra-sharefs: %s\n", error.what());
        return 2;
    }
    latency = std::chrono::nanoseconds(static_cast<std::int64_t>(options.latencyMs * 1e6));
    // Sleeps of half a millisecond should not be stretched by the default 50 µs timer slack.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    backingFd = ::open(options.backing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (backingFd < 0) {
        std::fprintf(stderr, "ledgra-sharefs: cannot open %s: %s\n", options.backing.c_str(),
                     std::strerror(errno));
        return 1;
    }

    std::string program = "ledgra-sharefs";
    std::string optionFlag = "-o";
    std::string mountOptions = "fsname=ledgra-share,subtype=ledgra-share";
    std::array<char*, 3> fuseArguments = {program.data(), optionFlag.data(), mountOptions.data()};
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(fuseArguments.size()), fuseArguments.data());
    const fuse_operations ops = Operations();
    fuse* fs = fuse_new(&args, &ops, sizeof ops, nullptr);
    if (fs == nullptr) {
        std::fprintf(stderr, "ledgra-sharefs: fuse_new failed\n");
        return 1;
    }
    if (fuse_mount(fs, options.mountpoint.c_str()) != 0) {
        std::fprintf(stderr, "ledgra-sharefs: cannot mount %s\n", options.mountpoint.c_str());
        fuse_destroy(fs);
        return 1;
    }
    fuse_session* session = fuse_get_session(fs);
    fuse_set_signal_handlers(session);
    fuse_loop_config* config = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(config, options.threads);
    fuse_loop_cfg_set_idle_threads(config, 32);
    const int looped = fuse_loop_mt(fs, config);
    fuse_loop_cfg_destroy(config);
    fuse_remove_signal_handlers(session);
    fuse_unmount(fs);
    fuse_destroy(fs);
    WriteStats();
    return looped == 0 ? 0 : 1;
}
