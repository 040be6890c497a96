#include "workbook/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "workbook/format_error.h"

namespace workbook {

namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int Get() const { return fd_; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
    throw Error("cannot " + what + " \"" + path + "\": " + std::strerror(error));
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The permission bits a newly created file gets under the current umask.
mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

void WriteFileAtomically(const std::string& path, Bytes bytes) {
    if (path.empty()) throw Error("no file name to save the workbook to");
    const std::string folder = FolderOf(path);
    std::string pattern = folder + "/." + NameOf(path) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    Descriptor file(::mkstemp(name.data()));
    if (file.Get() < 0) Fail("create a temporary file next to", path, errno);
    const std::string temporary(name.data());
    try {
        struct stat existing {};
        const mode_t mode =
            ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : NewFileMode();
        if (::fchmod(file.Get(), mode) != 0) Fail("set the permissions of", temporary, errno);
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(file.Get(), bytes.data() + written, bytes.size() - written);
            if (n < 0) {
                if (errno == EINTR) continue;
                Fail("write", temporary, errno);
            }
            written += static_cast<std::size_t>(n);
        }
        if (::fsync(file.Get()) != 0) Fail("flush", temporary, errno);
        if (::close(file.Release()) != 0) Fail("close", temporary, errno);
        if (::rename(temporary.c_str(), path.c_str()) != 0) Fail("replace", path, errno);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.Get() >= 0) ::fsync(directory.Get());
}

}  // namespace workbook
