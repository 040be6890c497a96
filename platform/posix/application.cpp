// The message loop: one poll on the window's socket, woken in time for the next timer tick.
#include "platform/application.h"

#include <poll.h>

#include <cerrno>

#include "platform/posix/errno_mapping.h"
#include "platform/posix/window_socket.h"

namespace platform {

void Application::Run() {
    while (!terminated_) {
        pollfd waiting{posix::WindowSocket(*window_), POLLIN, 0};
        const int ready = ::poll(&waiting, 1, WaitTimeoutMs());
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw posix::OsErrorFromErrno(errno, "wait for messages");
        }
        if (ready > 0 && (waiting.revents & POLLIN) != 0) {
            RunHandler([this] { window_->ServeOne(procedure_); });
            if (terminated_) break;
        }
        FireDueTimer();
    }
}

}  // namespace platform
