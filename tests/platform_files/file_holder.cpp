// The other process of the share-mode tests on Windows: opens a file in one of the platform's modes
// (without truncating it) and holds it until its standard input ends. Arguments: the mode's number,
// the file's path and, to take the file's run lock too, "run-lock". Prints "holding" once it holds
// the file, or "error <text>" when it does not.
#include <cstdio>
#include <exception>
#include <string>

#include "platform/file.h"
#include "platform/process_arguments.h"

int main(int argc, char** argv) {
    const common::ArgumentList arguments =
        platform::ProcessArguments(argc, argv, platform::ArgumentText::AsGiven);
    const bool takeRunLock = arguments.Count() == 3 && arguments.At(3) == "run-lock";
    if (arguments.Count() != 2 && !takeRunLock) {
        std::puts("error usage: file_holder MODE PATH [run-lock]");
        return 2;
    }
    try {
        const auto mode = static_cast<platform::OpenMode>(std::stoi(arguments.At(1)));
        platform::File file(arguments.At(2), mode, platform::Truncation::Deferred);
        if (takeRunLock && !file.TryTakeRunLock()) {
            std::puts("error the run lock was refused");
            return 1;
        }
        std::puts("holding");
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
    } catch (const std::exception& error) {
        std::printf("error %s\n", error.what());
        return 1;
    }
    return 0;
}
