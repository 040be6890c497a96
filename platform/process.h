#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A process id as the system gives it.
using ProcessId = std::int64_t;

// What becomes of a child that still runs when its Process is destroyed.
enum class ChildLifetime {
    // The destructor ends it (as Kill does) and collects it. On Windows it also belongs to a
    // kill-on-close job, so that it ends with this process however this process ends.
    EndsWithHandle,
    // The destructor leaves it running (one that has ended is collected).
    RunsOn,
    // Windows: EndsWithHandle; Linux: RunsOn. A host's recorders: on Windows a host that ends (or
    // is ended) leaves none behind, on Linux they run on as children of an ended parent do.
    EndsWithHandleOnWindows,
};

// How to start a child. Every stream not named here is this process's own; on Windows, once one
// stream is redirected the others are none (no recorder or test program reads or writes them).
struct ProcessOptions {
    // The child's current folder; empty: this process's.
    std::string workingFolder;
    // A program named without a folder is looked for where the system looks for programs (PATH);
    // otherwise the program is the file at that path, relative to the current folder.
    bool searchPath = false;
    // Standard input from a pipe that WriteInput fills and CloseInput ends.
    bool inputFromPipe = false;
    // Standard output into a pipe that ReadOutput, ReadOutputLine and ReadAllOutput read.
    bool outputToPipe = false;
    // Standard error into the same pipe as standard output (needs outputToPipe).
    bool errorsWithOutput = false;
    // Standard error into this file, created or emptied; empty: not redirected.
    std::string errorFile;
    ChildLifetime lifetime = ChildLifetime::EndsWithHandle;
};

// A started child process. The child receives exactly `arguments` after its program: on Linux as
// its argv, on Windows as a command line that the programs' splitting rule (common/command_line.h)
// reads back as exactly that list. It inherits no handle of this process but the streams
// ProcessOptions gives it.
class Process {
  public:
    // What the backend keeps for the child (its pid or handles, the pipes' ends).
    struct Native;

    // Starts `program` at once. Throws OsError when it cannot be started (no such program, a
    // working folder that cannot be entered, no resources) and std::invalid_argument for an
    // argument that no Windows command line carries (Windows only: an empty one, or one with a
    // double quote or a NUL character) or for options that contradict each other.
    Process(const std::string& program, const std::vector<std::string>& arguments,
            const ProcessOptions& options = {});
    // Ends or leaves the child as its ChildLifetime says, and closes every handle.
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    ProcessId Id() const;

    // The exit status once the child has ended (-1 when a signal ended it); nothing while it
    // runs. Never waits.
    std::optional<int> ExitStatus();
    // Waits for the end of the child and returns its exit status.
    int Wait();
    // The same, giving up after `limit`: nothing while the child still runs.
    std::optional<int> WaitFor(std::chrono::milliseconds limit);
    // Ends the child at once, as a crash would (Linux: SIGKILL, its status then -1; Windows:
    // TerminateProcess with exit code 1), and waits for its end. Nothing happens to a child
    // that has ended.
    void Kill();

    // Writes all of `bytes` to the child's standard input (inputFromPipe); throws OsError when
    // the child no longer reads it.
    void WriteInput(std::string_view bytes);
    // Ends the child's standard input: it reads the end of its input.
    void CloseInput();

    // What the child has written to its standard output (outputToPipe) and not been read yet:
    // at least one byte, as soon as there is any; an empty text once the output has ended (the
    // child and every process it gave the pipe to have closed it); nothing when `limit` passed
    // first (a negative limit: no limit).
    std::optional<std::string> ReadOutput(std::chrono::milliseconds limit);
    // The next line of output without its line end ("\n", or "\r\n" from Windows' text streams);
    // at the end of output an unfinished last line, then nothing; nothing when `limit` passed.
    std::optional<std::string> ReadOutputLine(std::chrono::milliseconds limit);
    // All of the output up to its end.
    std::string ReadAllOutput();

  private:
    // Throws std::invalid_argument for options that contradict each other.
    static void CheckOptions(const ProcessOptions& options);

    std::unique_ptr<Native> native_;
    std::string pendingOutput_;  // read from the pipe but not yet returned as a line
    bool outputEnded_ = false;
};

// The file of the running program (Linux: /proc/self/exe; Windows: GetModuleFileNameW); throws
// OsError when the system does not tell.
std::string ThisProgramPath();

// What names of programs end with: ".exe" on Windows, nothing on Linux.
#ifdef _WIN32
inline constexpr std::string_view ProgramSuffix = ".exe";
#else
inline constexpr std::string_view ProgramSuffix = "";
#endif

// The program `name` (without ProgramSuffix) in the folder of the running program; throws
// OsError as ThisProgramPath does.
std::string ProgramBesideThisOne(std::string_view name);

}  // namespace platform
