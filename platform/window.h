#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace platform {

// A window handle: a number from 1 to 2147483647 that other processes send messages to. On Linux
// it names a Unix-domain stream socket in the abstract namespace, "\0ledgra/window/<uid>/<handle>";
// on Windows it is the value of the window's HWND.
using WindowHandle = std::int32_t;

// The window procedure: receives (message, wParam, lParam) and returns the reply.
using WindowProcedure = std::function<std::int32_t(std::uint32_t, std::int32_t, std::int32_t)>;

// A window that other processes of the same user can send messages to. It exists from
// construction until destruction (or until its owner ends).
class Window {
  public:
    // What the backend keeps for a window (its socket, its native window). Only the backend
    // defines it.
    struct Native;

    // Binds a fresh handle drawn at random; throws OsError when no socket can be had. On Windows
    // a hidden top-level window of class "TForm1", whose handle the system chooses.
    Window();
    // The same with the candidate handles taken from `drawHandle`, one per attempt, until one is
    // free: tests make a handle taken on purpose through it. (Windows: `drawHandle` is unused.)
    explicit Window(const std::function<WindowHandle()>& drawHandle);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    WindowHandle Handle() const { return handle_; }

    // Serves at most one waiting sender: accepts without blocking, waits at most
    // MessageReadTimeout() for its 12-byte message (a sender that sends nothing in that time is
    // dropped), calls
    // `procedure` (none: the reply is 0) and writes the 4-byte reply. Senders of another user are
    // dropped unanswered. An exception from `procedure` propagates; the sender then reads 0.
    // Returns whether a message was handled. On Windows it lets the system deliver the messages
    // sent to the window meanwhile (each to `procedure`, which no longer runs once it has thrown)
    // and dispatches one posted message; messages that arrive outside ServeOne (while an error
    // box is shown) are answered with 0.
    bool ServeOne(const WindowProcedure& procedure);

    // How long ServeOne waits for a connected sender's message: a second unless changed (tests
    // shorten it rather than wait it out).
    std::chrono::milliseconds MessageReadTimeout() const { return messageReadTimeout_; }
    void SetMessageReadTimeout(std::chrono::milliseconds timeout) { messageReadTimeout_ = timeout; }

    // The process id of the sender whose message the procedure is handling (from the
    // connection's peer credentials), so that a host can tell its recorders apart; 0 outside a
    // procedure call. Windows does not tell a window who sent a message: 0 there.
    std::int32_t SenderProcessId() const { return senderProcessId_; }

    // A procedure of the window's own for the messages that reach it outside its ServeOne. On
    // Windows the system delivers a message sent to any window of the thread while the message
    // loop serves the main window, so that a host can give each child a window of its own and
    // tell whose answer a message is by the window it reaches. On Linux a window's messages are
    // read by its own ServeOne alone (the loop serves the main window), so this procedure is
    // never called there: a host tells its children apart by SenderProcessId. The procedure
    // must not throw (the system's frames cannot carry an exception): one that escapes it ends
    // the program.
    void SetOwnProcedure(WindowProcedure procedure) { ownProcedure_ = std::move(procedure); }
    const WindowProcedure& OwnProcedure() const { return ownProcedure_; }

    // The backend's part, for the backend's own code (its message loop waits on it).
    const Native& NativePart() const { return *native_; }

  private:
    std::unique_ptr<Native> native_;
    WindowHandle handle_ = 0;
    std::int32_t senderProcessId_ = 0;
    std::chrono::milliseconds messageReadTimeout_{1000};
    WindowProcedure ownProcedure_;
};

// Sends a message and waits for the reply; returns 0 at once when no window of this user
// listens at `target` (or the listener is another user's), and 0 when the window ends or drops
// the message without answering. Like SendMessageA it blocks until the window's owner answers,
// so a window must never send to itself from its own message loop. Throws OsError only when no
// socket can be had or the connection fails for another reason than an absent window.
std::int32_t SendMessage(WindowHandle target, std::uint32_t message, std::int32_t wParam,
                         std::int32_t lParam);

}  // namespace platform
