// A window is a listening Unix-domain stream socket in Linux's abstract namespace, named
// "\0ledgra/window/<uid>/<handle>". A message is one connection: the sender writes 12 bytes
// (uint32 message, int32 wParam, int32 lParam, little-endian), the window answers with a 4-byte
// little-endian int32 and closes. Both sides check the other's user id with SO_PEERCRED and treat
// a stranger as absent. The name vanishes with the socket, so a window ends with its owner.
#include "platform/window.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <utility>

#include "common/little_endian.h"
#include "platform/os_error.h"
#include "platform/posix/errno_mapping.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/window_socket.h"

namespace platform {

namespace {

using posix::OsErrorFromErrno;
using posix::UniqueFd;
using Clock = std::chrono::steady_clock;

constexpr std::size_t MessageSize = 12;
constexpr std::size_t ReplySize = 4;

// Attempts at a free handle before giving up; with 2^31 handles a clash is already rare.
constexpr int MaxBindAttempts = 1000;

struct SocketAddress {
    sockaddr_un address{};
    socklen_t length = 0;
};

SocketAddress WindowAddress(uid_t user, WindowHandle handle) {
    const std::string name = "ledgra/window/" + std::to_string(user) + "/" + std::to_string(handle);
    SocketAddress result;
    result.address.sun_family = AF_UNIX;
    // sun_path[0] stays '\0': the abstract namespace. The name is not NUL-terminated; its
    // length is part of the address.
    std::memcpy(result.address.sun_path + 1, name.data(), name.size());
    result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return result;
}

uid_t OwnUser() { return ::getuid(); }

// The peer's credentials, when they can be read.
bool ReadPeerCredentials(int socket, ucred& credentials) {
    socklen_t length = sizeof credentials;
    return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0;
}

bool PeerIsOwnUser(int socket) {
    ucred credentials{};
    return ReadPeerCredentials(socket, credentials) && credentials.uid == OwnUser();
}

// Reads exactly into.size() bytes from a non-blocking socket before `deadline`. False on end of
// stream, error or time-out.
bool ReadExactBefore(int socket, std::span<std::byte> into, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t got = ::recv(socket, into.data() + done, into.size() - done, 0);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
            continue;
        }
        if (got == 0) return false;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd waiting{socket, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Reads exactly into.size() bytes from a blocking socket. False on end of stream or error.
bool ReadExact(int socket, std::span<std::byte> into) {
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t got = ::recv(socket, into.data() + done, into.size() - done, 0);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
        } else if (got == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool WriteAll(int socket, std::span<const std::byte> from, int flags) {
    std::size_t done = 0;
    while (done < from.size()) {
        const ssize_t put =
            ::send(socket, from.data() + done, from.size() - done, flags | MSG_NOSIGNAL);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
        } else if (put < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace

namespace {

// Draws handles from 1 to 2147483647 from a generator seeded by the system.
std::function<WindowHandle()> RandomHandles() {
    std::random_device seed;
    return [engine = std::mt19937(seed()),
            handles = std::uniform_int_distribution<WindowHandle>(
                1, std::numeric_limits<WindowHandle>::max())]() mutable { return handles(engine); };
}

}  // namespace

struct Window::Native {
    UniqueFd listener;
};

Window::Window() : Window(RandomHandles()) {}

Window::Window(const std::function<WindowHandle()>& drawHandle)
    : native_(std::make_unique<Native>()) {
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener.IsOpen()) throw OsErrorFromErrno(errno, "create a window socket");

    for (int attempt = 0; attempt < MaxBindAttempts && handle_ == 0; ++attempt) {
        const WindowHandle candidate = drawHandle();
        const SocketAddress address = WindowAddress(OwnUser(), candidate);
        if (::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address.address),
                   address.length) == 0) {
            handle_ = candidate;
        } else if (errno != EADDRINUSE) {
            throw OsErrorFromErrno(errno, "bind a window socket");
        }
    }
    if (handle_ == 0) throw OsErrorFromErrno(EADDRINUSE, "find a free window handle");
    if (::listen(listener.Get(), SOMAXCONN) != 0) {
        throw OsErrorFromErrno(errno, "listen on a window socket");
    }
    native_->listener = std::move(listener);
}

Window::~Window() = default;

bool Window::ServeOne(const WindowProcedure& procedure) {
    UniqueFd connection(
        ::accept4(native_->listener.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!connection.IsOpen()) {
        switch (errno) {
            case EAGAIN:
#if EWOULDBLOCK != EAGAIN
            case EWOULDBLOCK:
#endif
            case EINTR:
            case ECONNABORTED:
            case EPROTO:
                return false;
            default:
                throw OsErrorFromErrno(errno, "accept a window message");
        }
    }
    ucred peer{};
    if (!ReadPeerCredentials(connection.Get(), peer) || peer.uid != OwnUser()) return false;

    std::array<std::byte, MessageSize> message{};
    if (!ReadExactBefore(connection.Get(), message, Clock::now() + messageReadTimeout_)) {
        return false;
    }
    const std::uint32_t code = little_endian::GetU32(message, 0);
    const auto wParam = static_cast<std::int32_t>(little_endian::GetU32(message, 4));
    const auto lParam = static_cast<std::int32_t>(little_endian::GetU32(message, 8));

    // An exception from the procedure leaves the connection to the destructor: the sender then
    // reads the end of the stream, which counts as 0.
    // The sender is known to the procedure only while it runs, also when it throws.
    struct SenderScope {
        std::int32_t& current;
        ~SenderScope() { current = 0; }
    } scope{senderProcessId_};
    senderProcessId_ = static_cast<std::int32_t>(peer.pid);
    const std::int32_t result = procedure ? procedure(code, wParam, lParam) : 0;

    std::array<std::byte, ReplySize> reply{};
    little_endian::PutU32(reply.data(), static_cast<std::uint32_t>(result));
    // Four bytes always fit into an empty socket buffer; a sender that has gone is no concern.
    WriteAll(connection.Get(), reply, MSG_DONTWAIT);
    return true;
}

std::int32_t SendMessage(WindowHandle target, std::uint32_t message, std::int32_t wParam,
                         std::int32_t lParam) {
    if (target <= 0) return 0;
    UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!connection.IsOpen()) throw OsErrorFromErrno(errno, "create a message socket");

    const SocketAddress address = WindowAddress(OwnUser(), target);
    if (::connect(connection.Get(), reinterpret_cast<const sockaddr*>(&address.address),
                  address.length) != 0) {
        if (errno == ECONNREFUSED || errno == ENOENT) return 0;
        throw OsErrorFromErrno(errno, "connect to window " + std::to_string(target));
    }
    // A listener of another user under our name is not our window.
    if (!PeerIsOwnUser(connection.Get())) return 0;

    std::array<std::byte, MessageSize> request{};
    little_endian::PutU32(request.data(), message);
    little_endian::PutU32(request.data() + 4, static_cast<std::uint32_t>(wParam));
    little_endian::PutU32(request.data() + 8, static_cast<std::uint32_t>(lParam));
    if (!WriteAll(connection.Get(), request, 0)) return 0;

    // Like SendMessageA, wait until the window's procedure has answered. A window that closes
    // without an answer (its owner ended, or it dropped us) gives 0.
    std::array<std::byte, ReplySize> reply{};
    if (!ReadExact(connection.Get(), reply)) return 0;
    return static_cast<std::int32_t>(little_endian::GetU32(reply, 0));
}

namespace posix {

int WindowSocket(const Window& window) { return window.NativePart().listener.Get(); }

}  // namespace posix

}  // namespace platform
