/*
 * Runs test code in forked children and reports how it went. HoldingChild uses two pipes: the
 * child answers "R" once it holds, or "E" and a message when its body throws, and the constructor
 * blocks until that answer is complete. Release then sends "X" and waits for the child to end.
 */
#include "holding_child.h"

// Linux-only by nature: holds files in child processes made with fork.
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <stdexcept>
#include <vector>

namespace testing_support {

namespace {

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = ::write(fd, text.data() + done, text.size() - done);
        if (count <= 0) return;
        done += static_cast<std::size_t>(count);
    }
}

// Returns only at end of file, so each copy of the pipe's writing end has to be closed first.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[256];
    ssize_t count;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, count);
    return text;
}

// Closes every descriptor of a fresh child except the standard ones and `keep`, so that the
// child holds no open file (and no lock) of the parent's.
void CloseAllExcept(std::vector<int> keep) {
    std::sort(keep.begin(), keep.end());
    unsigned first = 3;
    for (int fd : keep) {
        // Closes the gap below each kept descriptor: keeping 5 and 8 closes 3 to 4, 6 to 7, then 9
        // and up.
        if (static_cast<unsigned>(fd) > first) ::syscall(SYS_close_range, first, fd - 1, 0);
        first = static_cast<unsigned>(fd) + 1;
    }
    ::syscall(SYS_close_range, first, UINT_MAX, 0);
}

int WaitFor(int pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    // A child killed by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

HoldingChild::HoldingChild(const Body& body) {
    int ready[2];
    int release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        CloseAllExcept({ready[1], release[0]});
        int exitCode = 0;
        try {
            body([&] {
                // The pipe is closed right after the answer, or the parent would go on reading.
                WriteAll(ready[1], "R");
                ::close(ready[1]);
                char signal = 0;
                // End of file also ends the wait, so the child lets go if the parent dies without
                // sending "X".
                while (::read(release[0], &signal, 1) == 1 && signal != 'X') {
                }
            });
        } catch (const std::exception& error) {
            WriteAll(ready[1], std::string("E") + error.what());
            exitCode = 1;
        }
        ::_exit(exitCode);
    }
    ::close(ready[1]);
    ::close(release[0]);
    releaseFd_ = release[1];
    const std::string answer = ReadAll(ready[0]);
    ::close(ready[0]);
    // An empty answer means the body returned, or the child died, before holding.
    if (answer != "R")
        error_ = answer.empty() ? "the child ended without holding" : answer.substr(1);
}

HoldingChild::~HoldingChild() { Release(); }

void HoldingChild::Release() {
    if (pid_ < 0) return;
    WriteAll(releaseFd_, "X");
    ::close(releaseFd_);
    WaitFor(pid_);
    pid_ = -1;
}

int RunInChild(const std::function<int()>& body) {
    const int pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        CloseAllExcept({});
        // Stays the exit status when the body throws.
        int exitCode = 125;
        try {
            exitCode = body();
        } catch (...) {
        }
        ::_exit(exitCode);
    }
    return WaitFor(pid);
}

}  // namespace testing_support
