/*
 * Checks how messages travel between windows, which are addressed by positive integer handles,
 * over a Linux socket. The first tests use SendMessage with windows of this process and of a peer
 * process; later ones play one side by hand to pin down the bytes, twelve for a request and four
 * for a reply; the last put a process of another user at either end. SendMessage waits for its
 * reply, so a test that holds both ends in this process runs one of them on a second thread.
 * Several tests poll the window's socket before ServeOne, because ServeOne returns false at once
 * when nobody has connected.
 */
#include "platform/window.h"

#include <gtest/gtest.h>
// Linux-only by nature: checks the Linux window protocol on its socket.
#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "peer_process.h"
#include "platform/posix/window_socket.h"
#include "raw_window_socket.h"

namespace {

using platform::SendMessage;
using platform::Window;
using platform::WindowHandle;

constexpr std::uint32_t QuitMessage = 18;  // ends window_peer's loop

// True only when poll reports the one descriptor. A timeout gives 0 and an error gives -1, so both
// count as not readable. For a listening socket, readable means that a connection waits to be
// accepted.
bool WaitReadable(int fd, int timeoutMs = 10'000) {
    pollfd waiting{fd, POLLIN, 0};
    return ::poll(&waiting, 1, timeoutMs) == 1;
}

// The handle printed by a peer as "handle <n>".
WindowHandle HandleOf(PeerProcess& peer) {
    const std::optional<std::string> line = peer.ReadLine();
    if (!line || line->rfind("handle ", 0) != 0) {
        ADD_FAILURE() << "peer printed " << line.value_or("nothing");
        // ADD_FAILURE does not leave the function, so a value is still needed. No window answers
        // at 0, so the assertion that follows in each caller stops the test.
        return 0;
    }
    // Skips the seven characters of "handle ", so "handle 42" gives 42.
    return std::stoi(line->substr(7));
}

struct Message {
    std::uint32_t message;
    std::int32_t wParam;
    std::int32_t lParam;
};

TEST(WindowMessages, ReachAWindowOfAnotherProcessAndBringBackItsReply) {
    PeerProcess owner({"serve"});
    const WindowHandle handle = HandleOf(owner);
    ASSERT_GE(handle, 1);

    // The values reach both ends of each range. The last case must come back as "got 4294967295
    // -2147483648 2147483647", which shows that the message number is unsigned and the two
    // parameters are signed.
    const Message messages[] = {
        {1025, 0, 0},
        {1025, -1, 0},
        {7, 0x01020304, -2},
        {0xFFFFFFFF, std::numeric_limits<std::int32_t>::min(),
         std::numeric_limits<std::int32_t>::max()},
    };
    for (const Message& m : messages) {
        // window_peer answers every message with its wParam.
        EXPECT_EQ(SendMessage(handle, m.message, m.wParam, m.lParam), m.wParam);
        // The reply alone would not prove delivery for the first case: its wParam is 0, which is
        // also what SendMessage gives for a missing window. The peer's printed line settles it.
        EXPECT_EQ(owner.ReadLine(), "got " + std::to_string(m.message) + " " +
                                        std::to_string(m.wParam) + " " + std::to_string(m.lParam));
    }
    SendMessage(handle, QuitMessage, 0, 0);
    EXPECT_EQ(owner.WaitAtMost(std::chrono::seconds(10)), 0);
}

TEST(WindowMessages, AMissingWindowGivesZero) {
    WindowHandle closed = 0;
    {
        Window window;
        // The number is copied out because the window is destroyed at the end of this block,
        // before anything is sent to it.
        closed = window.Handle();
    }
    for (WindowHandle target : {closed, 0, -1, std::numeric_limits<WindowHandle>::min()}) {
        EXPECT_EQ(SendMessage(target, 1025, 5, 0), 0) << target;
    }
}

TEST(WindowMessages, AWindowEndsWithItsOwnerProcess) {
    PeerProcess owner({"serve"});
    const WindowHandle handle = HandleOf(owner);
    // A reply of 3 proves that the window was answering, so the 0 after the kill can only come
    // from the owner's end.
    ASSERT_EQ(SendMessage(handle, 1025, 3, 0), 3);

    owner.Kill();
    EXPECT_EQ(SendMessage(handle, 1025, 3, 0), 0);
}

// A handle already taken by a live window is drawn again, and the window takes the next free
// one; messages then reach each window at its own handle.
TEST(WindowMessages, ATakenHandleIsDrawnAgain) {
    std::vector<WindowHandle> draws;
    Window first;
    const WindowHandle taken = first.Handle();
    ASSERT_GE(taken, 1);
    // The successor of the largest handle is 1, since handles are positive and adding 1 there
    // would overflow.
    const WindowHandle free = taken == std::numeric_limits<WindowHandle>::max() ? 1 : taken + 1;

    // The first two draws hit the live window and are refused, the third is accepted. A fourth
    // draw would make at() throw, so the list also bounds the number of attempts.
    std::vector<WindowHandle> candidates = {taken, taken, free};
    Window second([&] {
        draws.push_back(candidates.at(draws.size()));
        return draws.back();
    });
    EXPECT_EQ(second.Handle(), free);
    EXPECT_EQ(draws, candidates);

    // The server needs its own thread because each SendMessage below blocks until its window has
    // answered. It serves first and then second, the same order in which the messages are sent;
    // otherwise both sides would wait for each other until the poll times out.
    std::thread server([&] {
        for (Window* window : {&first, &second}) {
            ASSERT_TRUE(WaitReadable(platform::posix::WindowSocket(*window)));
            window->ServeOne([window](std::uint32_t, std::int32_t, std::int32_t) {
                // Each window answers with a value made from its own handle. Neighbouring handles
                // always differ in this remainder, for example 41999 gives 999 and 42000 gives 0,
                // so a message delivered to the wrong window would show.
                return window->Handle() % 1000;
            });
        }
    });
    EXPECT_EQ(SendMessage(taken, 1025, 0, 0), taken % 1000);
    EXPECT_EQ(SendMessage(free, 1025, 0, 0), free % 1000);
    server.join();
}

// ---- The bytes on the wire, against a hand-written peer ----

TEST(WindowProtocol, AWindowReadsAndAnswersLittleEndianIntegers) {
    Window window;
    // No second thread is needed here: the connection waits in the listener's queue and the twelve
    // bytes in the socket's buffer until ServeOne runs below.
    const int sender = raw_window::Connect(::getuid(), window.Handle());
    ASSERT_GE(sender, 0);
    // Each integer is sent lowest byte first: 1025 is 0x00000401 and so starts with 0x01, 0x04.
    const unsigned char request[12] = {0x01, 0x04, 0x00, 0x00,   // 1025
                                       0xFF, 0xFF, 0xFF, 0xFF,   // -1
                                       0x04, 0x03, 0x02, 0x01};  // 0x01020304
    ASSERT_TRUE(raw_window::SendAll(sender, request, sizeof request));

    // 64-bit elements hold both the unsigned message number and the signed parameters without
    // changing a value.
    std::vector<std::int64_t> received;
    const bool served = window.ServeOne([&](std::uint32_t m, std::int32_t w, std::int32_t l) {
        received = {m, w, l};
        return std::int32_t{0x0A0B0C0D};
    });
    EXPECT_TRUE(served);
    EXPECT_EQ(received, (std::vector<std::int64_t>{1025, -1, 0x01020304}));
    std::array<unsigned char, 4> reply{};
    ASSERT_TRUE(raw_window::ReadAll(sender, reply.data(), reply.size()));
    EXPECT_EQ(reply, (std::array<unsigned char, 4>{0x0D, 0x0C, 0x0B, 0x0A}));
    ::close(sender);
}

// A listener at a free handle of ours, written by hand.
struct RawListener {
    WindowHandle handle = 0;
    int fd = -1;
    // Draws handles until Listen returns a descriptor. The assignment inside the call keeps the
    // handle of the last draw, which is the one that succeeded.
    RawListener() {
        std::random_device seed;
        std::uniform_int_distribution<WindowHandle> handles(1, 2147483647);
        while (fd < 0) fd = raw_window::Listen(::getuid(), handle = handles(seed));
    }
    ~RawListener() { ::close(fd); }
};

TEST(WindowProtocol, SendMessageWritesLittleEndianAndReadsTheReply) {
    struct Case {
        std::vector<unsigned char> reply;  // what the window writes before it closes
        std::int32_t result;
    };
    // The bytes 78 56 34 12 are read as 0x12345678, and FE FF FF FF as 0xFFFFFFFE, which is -2. An
    // answer of fewer than four bytes gives 0, not a number built from the part that arrived.
    const Case cases[] = {
        {{0x78, 0x56, 0x34, 0x12}, 0x12345678},
        {{0xFE, 0xFF, 0xFF, 0xFF}, -2},
        {{}, 0},            // closed without an answer
        {{0x78, 0x56}, 0},  // closed in the middle of an answer
    };
    for (const Case& c : cases) {
        RawListener listener;
        std::array<unsigned char, 12> request{};
        bool gotRequest = false;
        std::thread window([&] {
            const int connection = ::accept(listener.fd, nullptr, nullptr);
            // The whole request is read before the connection closes, so the sender can finish
            // writing even in the case without a reply.
            gotRequest = raw_window::ReadAll(connection, request.data(), request.size());
            if (!c.reply.empty()) raw_window::SendAll(connection, c.reply.data(), c.reply.size());
            ::close(connection);
        });
        const std::int32_t result = SendMessage(listener.handle, 1025, -2, 0x01020304);
        // The thread writes gotRequest and request, so they may be read only after the join.
        window.join();
        EXPECT_EQ(result, c.result) << "reply of " << c.reply.size() << " bytes";
        ASSERT_TRUE(gotRequest);
        EXPECT_EQ(request, (std::array<unsigned char, 12>{0x01, 0x04, 0x00, 0x00, 0xFE, 0xFF, 0xFF,
                                                          0xFF, 0x04, 0x03, 0x02, 0x01}));
    }
}

TEST(WindowProtocol, ASenderThatBreaksOffOrSendsNothingIsDroppedAndTheNextIsServed) {
    Window window;
    constexpr std::chrono::milliseconds readTimeout{100};
    window.SetMessageReadTimeout(readTimeout);
    int calls = 0;
    const platform::WindowProcedure procedure = [&](std::uint32_t, std::int32_t w, std::int32_t) {
        ++calls;
        return w;
    };

    // Five bytes, then gone.
    const int brokenOff = raw_window::Connect(::getuid(), window.Handle());
    // The length is passed explicitly because the literal contains zero bytes. The five bytes are
    // a complete message number, 1025, and the first byte of wParam, seven short of a request.
    ASSERT_TRUE(raw_window::SendAll(brokenOff, "\x01\x04\x00\x00\x07", 5));
    ::close(brokenOff);
    ASSERT_TRUE(WaitReadable(platform::posix::WindowSocket(window)));
    EXPECT_FALSE(window.ServeOne(procedure));

    // Connected, silent, still there: the window gives up on it instead of hanging.
    const int silent = raw_window::Connect(::getuid(), window.Handle());
    ASSERT_GE(silent, 0);
    ASSERT_TRUE(WaitReadable(platform::posix::WindowSocket(window)));
    const auto waitStart = std::chrono::steady_clock::now();
    EXPECT_FALSE(window.ServeOne(procedure));
    // The lower bound shows that the window really waited for the message and did not drop the
    // silent sender at once.
    EXPECT_GE(std::chrono::steady_clock::now() - waitStart, readTimeout)
        << "the window waited for the silent sender's message";
    char unused;
    // recv returns 0 at the end of the stream, so the window closed the connection without writing
    // a reply first.
    EXPECT_EQ(::recv(silent, &unused, 1, 0), 0) << "the silent sender is closed unanswered";
    ::close(silent);

    EXPECT_EQ(calls, 0);
    // Nothing waits: no blocking, no message.
    EXPECT_FALSE(window.ServeOne(procedure));

    // SendMessage blocks until this thread has served it, so it runs on another one.
    std::thread sender([&] { EXPECT_EQ(SendMessage(window.Handle(), 1025, 11, 0), 11); });
    ASSERT_TRUE(WaitReadable(platform::posix::WindowSocket(window)));
    EXPECT_TRUE(window.ServeOne(procedure));
    sender.join();
    // Exactly one call: neither dropped sender reached the procedure, and they did not keep the
    // next one from being served.
    EXPECT_EQ(calls, 1);
}

// ---- Another user (needs root to become user 65534) ----

class WindowStrangers : public testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test's body from running, so no peer is started without root.
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    }
};

TEST_F(WindowStrangers, AStrangersListenerUnderOurNameCountsAsAbsent) {
    PeerProcess stranger({"stranger-listen", std::to_string(::getuid())});
    const WindowHandle handle = HandleOf(stranger);
    ASSERT_GE(handle, 1);

    // The stranger really listens there and would answer 77 ...
    const int raw = raw_window::Connect(::getuid(), handle);
    ASSERT_GE(raw, 0);
    // The remaining ten bytes are zero, which makes this message 1025 with both parameters 0.
    const unsigned char request[12] = {0x01, 0x04};
    unsigned char reply[4];
    ASSERT_TRUE(raw_window::SendAll(raw, request, sizeof request));
    ASSERT_TRUE(raw_window::ReadAll(raw, reply, sizeof reply));
    ASSERT_EQ(raw_window::FromLittleEndian(reply), 77);
    ::close(raw);

    // ... but SendMessage does not talk to it.
    EXPECT_EQ(SendMessage(handle, 1025, 1, 2), 0);
}

TEST_F(WindowStrangers, AStrangersMessageIsDroppedUnanswered) {
    Window window;
    int calls = 0;
    PeerProcess stranger(
        {"stranger-send", std::to_string(::getuid()), std::to_string(window.Handle())});
    ASSERT_TRUE(WaitReadable(platform::posix::WindowSocket(window)));

    // The procedure would answer 1. That it is never called shows the sender is turned away before
    // its message is handled.
    EXPECT_FALSE(window.ServeOne([&](std::uint32_t, std::int32_t, std::int32_t) {
        ++calls;
        return 1;
    }));
    EXPECT_EQ(calls, 0);
    // The peer prints this when its connection ends without a reply.
    EXPECT_EQ(stranger.ReadLine(), "eof");
}

}  // namespace
