#pragma once

// Linux-only by nature: starts peer processes with fork and exec.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// The window_peer program started as a child process, its standard output read line by line.
// The destructor kills it if it still runs.
class PeerProcess {
  public:
    explicit PeerProcess(const std::vector<std::string>& arguments);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // The next line of output without its newline; nullopt at end of output or after `timeout`.
    std::optional<std::string> ReadLine(
        std::chrono::milliseconds timeout = std::chrono::seconds(10));

    pid_t Pid() const { return pid_; }

    // Waits for the end of the process; returns its exit status (-1 when killed by a signal).
    int Wait();
    // The same, giving up after `timeout`: nullopt while the process still runs.
    std::optional<int> WaitAtMost(std::chrono::milliseconds timeout);
    // Ends the process at once, as a crash would, and waits for it.
    void Kill();

  private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string pending_;
};
