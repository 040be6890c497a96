#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

// The window_peer program started as a child process, its standard output read line by line.
// The destructor kills it if it still runs.
class PeerProcess {
  public:
    explicit PeerProcess(const std::vector<std::string>& arguments);

    // The next line of output without its newline; nullopt at end of output or after `timeout`.
    std::optional<std::string> ReadLine(
        std::chrono::milliseconds timeout = std::chrono::seconds(10));

    platform::ProcessId Pid() const { return process_.Id(); }

    // Waits for the end of the process; returns its exit status (-1 when killed by a signal).
    int Wait() { return process_.Wait(); }
    // The same, giving up after `timeout`: nullopt while the process still runs.
    std::optional<int> WaitAtMost(std::chrono::milliseconds timeout) {
        return process_.WaitFor(timeout);
    }
    // Ends the process at once, as a crash would, and waits for it.
    void Kill() { process_.Kill(); }

  private:
    platform::Process process_;
};
