/*
 * Runs a program to its end and collects its output and exit code, starting it through a helper
 * program when a limit is asked for.
 */
#include "program_run.h"

#include "platform/process.h"

namespace testing_support {

ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::filesystem::path& folder, std::optional<long> fileSizeLimit,
                          Sockets sockets) {
    // The limits are set by limited_start, which then becomes the program: they hold from the
    // program's first instruction on.
    std::string started = program;
    std::vector<std::string> startArguments = arguments;
    // A limit of 4096 with sockets refused gives "--file-size 4096 --no-sockets -- program
    // arguments"; the "--" keeps the helper from reading the program's own arguments as options.
    if (fileSizeLimit || sockets == Sockets::Refused) {
        started = LIMITED_START_PATH;
        startArguments.clear();
        if (fileSizeLimit) {
            startArguments.insert(startArguments.end(),
                                  {"--file-size", std::to_string(*fileSizeLimit)});
        }
        if (sockets == Sockets::Refused) startArguments.push_back("--no-sockets");
        startArguments.insert(startArguments.end(), {"--", program});
        startArguments.insert(startArguments.end(), arguments.begin(), arguments.end());
    }
    platform::ProcessOptions options;
    options.workingFolder = folder.string();
    options.outputToPipe = true;
    options.errorsWithOutput = true;
    platform::Process child(started, startArguments, options);
    ProgramOutcome outcome;
    // Read before waiting: a child that fills the pipe blocks until someone reads, so waiting
    // first could hang.
    outcome.output = child.ReadAllOutput();
    outcome.exitCode = child.Wait();
    return outcome;
}

}  // namespace testing_support
