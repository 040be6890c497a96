#include "holding_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/file.h"

namespace recorder_program {

HoldingProcess::HoldingProcess(const std::string& path) {
    int ready[2];
    int release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (::pipe2(release, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        throw std::runtime_error("pipe failed");
    }
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        char answer = 'E';
        try {
            const platform::File held(path, platform::OpenMode::ExclusiveRead);
            answer = 'R';
            (void)!::write(ready[1], &answer, 1);
            char ignored = 0;
            while (::read(release[0], &ignored, 1) > 0) {
            }
        } catch (...) {
            (void)!::write(ready[1], &answer, 1);
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    releaseFd_ = release[1];
    char answer = 0;
    const ssize_t got = ::read(ready[0], &answer, 1);
    ::close(ready[0]);
    if (got != 1 || answer != 'R') {
        Release();
        throw std::runtime_error("the holding process could not open " + path);
    }
}

HoldingProcess::~HoldingProcess() { Release(); }

void HoldingProcess::Release() {
    if (pid_ < 0) return;
    ::close(releaseFd_);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace recorder_program
