// The other process of the share-mode tests on Windows: opens a file in one of the platform's modes
// (without truncating it) and holds it until its standard input ends. Arguments: the mode's number
// and the file's path. Prints "holding" once the file is open, or "error <text>" when it is not.
#include <cstdio>
#include <exception>
#include <string>

#include "platform/file.h"
#include "platform/process_arguments.h"

int main(int argc, char** argv) {
    const common::ArgumentList arguments =
        platform::ProcessArguments(argc, argv, platform::ArgumentText::AsGiven);
    if (arguments.Count() != 2) {
        std::puts("error usage: file_holder MODE PATH");
        return 2;
    }
    try {
        const auto mode = static_cast<platform::OpenMode>(std::stoi(arguments.At(1)));
        const platform::File file(arguments.At(2), mode, platform::Truncation::Deferred);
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
