// The other process of the window tests.
//   window_peer serve                         a window in a running message loop; prints
//                                             "handle <n>", then "got <msg> <w> <l>" for each
//                                             message, answers with wParam; message 18 ends it.
//   window_peer send <handle> <msg> <w> <l>   sends one message; prints "reply <n>".
//   window_peer stranger-listen <uid>         (root) becomes user 65534 and listens under
//                                             <uid>'s name; prints "handle <n>"; answers every
//                                             message with 77.
//   window_peer stranger-send <uid> <handle>  (root) becomes user 65534 and sends a message to
//                                             <uid>'s window; prints "reply <n>" or "eof".
// Linux-only by nature: a peer process of the Linux window tests.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "platform/application.h"
#include "platform/window.h"
#include "raw_window_socket.h"

namespace {

constexpr std::uint32_t QuitMessage = 18;
constexpr uid_t Stranger = 65534;

int Serve() {
    platform::Application application("window_peer");
    application.SetWindowProcedure(
        [&application](std::uint32_t message, std::int32_t wParam, std::int32_t lParam) {
            std::printf("got %u %d %d\n", message, wParam, lParam);
            std::fflush(stdout);
            if (message == QuitMessage) application.Terminate();
            return wParam;
        });
    std::printf("handle %d\n", application.MainWindow().Handle());
    std::fflush(stdout);
    application.Run();
    return 0;
}

int Send(char** arguments) {
    const std::int32_t reply = platform::SendMessage(
        std::stoi(arguments[0]), static_cast<std::uint32_t>(std::stoul(arguments[1])),
        std::stoi(arguments[2]), std::stoi(arguments[3]));
    std::printf("reply %d\n", reply);
    return 0;
}

void BecomeStranger() {
    if (::setgid(Stranger) != 0 || ::setuid(Stranger) != 0) {
        std::perror("setuid");
        std::exit(2);
    }
}

int StrangerListen(uid_t victim) {
    BecomeStranger();
    std::random_device seed;
    std::uniform_int_distribution<std::int32_t> handles(1, 2147483647);
    std::int32_t handle = 0;
    int listener = -1;
    while (listener < 0) {
        handle = handles(seed);
        listener = raw_window::Listen(victim, handle);
    }
    std::printf("handle %d\n", handle);
    std::fflush(stdout);
    for (;;) {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0) continue;
        unsigned char message[12];
        if (raw_window::ReadAll(connection, message, sizeof message)) {
            const auto reply = raw_window::LittleEndian(77);
            raw_window::SendAll(connection, reply.data(), reply.size());
        }
        ::close(connection);
    }
}

int StrangerSend(uid_t victim, std::int32_t handle) {
    BecomeStranger();
    const int connection = raw_window::Connect(victim, handle);
    if (connection < 0) {
        std::printf("absent\n");
        return 0;
    }
    unsigned char message[12] = {0x01, 0x04, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0};
    unsigned char reply[4];
    if (raw_window::SendAll(connection, message, sizeof message) &&
        raw_window::ReadAll(connection, reply, sizeof reply)) {
        std::printf("reply %d\n", raw_window::FromLittleEndian(reply));
    } else {
        std::printf("eof\n");
    }
    ::close(connection);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Never outlive the test that started us.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && argc == 2) return Serve();
    if (mode == "send" && argc == 6) return Send(argv + 2);
    if (mode == "stranger-listen" && argc == 3) {
        return StrangerListen(static_cast<uid_t>(std::stoul(argv[2])));
    }
    if (mode == "stranger-send" && argc == 4) {
        return StrangerSend(static_cast<uid_t>(std::stoul(argv[2])), std::stoi(argv[3]));
    }
    std::fprintf(stderr,
                 "usage: window_peer serve | send <handle> <msg> <w> <l> | "
                 "stranger-listen <uid> | stranger-send <uid> <handle>\n");
    return 2;
}
