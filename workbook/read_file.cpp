#include "workbook/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "workbook/format_error.h"
#include "workbook/huge_pages.h"

namespace workbook {

namespace {

// Closes a descriptor when it goes out of scope.
class InputFile {
  public:
    explicit InputFile(int fd) : fd_(fd) {}
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    int Get() const { return fd_; }

  private:
    int fd_;
};

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
    throw Error("cannot " + what + " \"" + path + "\": " + std::strerror(error));
}

}  // namespace

FileContents ReadWholeFile(const std::string& path) {
    const InputFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) Fail("open", path, errno);
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0) Fail("read", path, errno);
    if (S_ISDIR(status.st_mode)) Fail("read", path, EISDIR);
    // Room for one byte more than the size says, so that the read that finds the end of a
    // regular file needs no second buffer; anything else (a pipe) grows as it is read.
    std::size_t capacity =
        (status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 65536) + 1;
    FileContents contents{std::make_unique_for_overwrite<std::byte[]>(capacity), 0};
    AdviseHugePages(contents.data.get(), capacity);
    for (;;) {
        if (contents.size == capacity) {
            capacity *= 2;
            auto larger = std::make_unique_for_overwrite<std::byte[]>(capacity);
            std::memcpy(larger.get(), contents.data.get(), contents.size);
            contents.data = std::move(larger);
        }
        const ssize_t got =
            ::read(file.Get(), contents.data.get() + contents.size, capacity - contents.size);
        if (got < 0) {
            if (errno == EINTR) continue;
            Fail("read", path, errno);
        }
        if (got == 0) break;
        contents.size += static_cast<std::size_t>(got);
    }
    return contents;
}

}  // namespace workbook
