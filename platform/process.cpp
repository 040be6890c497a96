// The part of Process that is the same on every system: the options' check, output read line by
// line or to its end, and the programs beside the running one.
#include "platform/process.h"

#include <stdexcept>
#include <utility>

#include "platform/file_system.h"

namespace platform {

void Process::CheckOptions(const ProcessOptions& options) {
    if (options.errorsWithOutput && (!options.outputToPipe || !options.errorFile.empty())) {
        throw std::invalid_argument("errors with the output need an output pipe and no error file");
    }
}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // The child this handle had is ended or left as its lifetime says, as by the destructor.
        const Process previous(std::move(*this));
        native_.swap(other.native_);  // ours is empty now
        pendingOutput_ = std::move(other.pendingOutput_);
        outputEnded_ = other.outputEnded_;
    }
    return *this;
}

std::optional<std::string> Process::ReadOutputLine(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::size_t end = pendingOutput_.find('\n');
        if (end != std::string::npos) {
            std::string line = pendingOutput_.substr(0, end);
            pendingOutput_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        if (outputEnded_) {
            if (pendingOutput_.empty()) return std::nullopt;
            return std::exchange(pendingOutput_, std::string());
        }
        std::chrono::milliseconds left = limit;
        if (limit.count() >= 0) {
            left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() < 0) return std::nullopt;
        }
        const std::optional<std::string> piece = ReadOutput(left);
        if (!piece) return std::nullopt;
        if (piece->empty()) outputEnded_ = true;
        pendingOutput_ += *piece;
    }
}

std::string Process::ReadAllOutput() {
    std::string output = std::exchange(pendingOutput_, std::string());
    while (!outputEnded_) {
        const std::optional<std::string> piece = ReadOutput(std::chrono::milliseconds(-1));
        if (!piece || piece->empty()) {
            outputEnded_ = true;
        } else {
            output += *piece;
        }
    }
    return output;
}

std::string ProgramBesideThisOne(std::string_view name) {
    const std::string self = ThisProgramPath();
    // Windows accepts either separator in a path; Linux has one.
    const std::size_t folderEnd = self.find_last_of(PathSeparator == '/' ? "/" : "\\/");
    const std::string folder = folderEnd == std::string::npos ? "" : self.substr(0, folderEnd + 1);
    return folder + std::string(name) + std::string(ProgramSuffix);
}

}  // namespace platform
