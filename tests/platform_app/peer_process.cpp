/*
 * Starts the peer program with its output sent to a pipe, which ReadLine then reads with a time
 * limit.
 */
#include "peer_process.h"

namespace {

platform::ProcessOptions OutputRead() {
    platform::ProcessOptions options;
    options.outputToPipe = true;
    return options;
}

}  // namespace

PeerProcess::PeerProcess(const std::vector<std::string>& arguments)
    : process_(WINDOW_PEER_PATH, arguments, OutputRead()) {}

std::optional<std::string> PeerProcess::ReadLine(std::chrono::milliseconds timeout) {
    return process_.ReadOutputLine(timeout);
}
