/*
 * Starts the holder program and blocks until its first output line tells how it went, so a
 * constructed object either has the file held or carries an error text; nothing is thrown for a
 * failed start.
 */
#include "file_holder_process.h"

#include <chrono>
#include <exception>
#include <vector>

FileHolderProcess::FileHolderProcess(const std::string& path, platform::OpenMode mode,
                                     RunLock runLock) {
    std::vector<std::string> arguments{std::to_string(static_cast<int>(mode)), path};
    if (runLock == RunLock::Taken) arguments.push_back("run-lock");
    platform::ProcessOptions options;
    options.inputFromPipe = true;  // its end lets the holder go
    options.outputToPipe = true;
    options.errorsWithOutput = true;
    try {
        process_.emplace(platform::ProgramBesideThisOne("file_holder"), arguments, options);
    } catch (const std::exception& error) {
        error_ = std::string("cannot start file_holder.exe: ") + error.what();
        return;
    }
    // The first line the holder writes; none when it ends without writing one.
    const std::string line = process_->ReadOutputLine(std::chrono::milliseconds(-1)).value_or("");
    if (line != "holding") error_ = line.empty() ? "file_holder.exe said nothing" : line;
}

FileHolderProcess::~FileHolderProcess() { Release(); }

void FileHolderProcess::Release() {
    if (!process_) return;
    // The end of its input is what makes the holder leave its loop, so this must come before the
    // wait. A second Release finds process_ empty and returns.
    process_->CloseInput();
    process_->WaitFor(std::chrono::seconds(10));
    process_.reset();
}
