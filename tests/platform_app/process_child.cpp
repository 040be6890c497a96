// The other process of the process tests.
//   process_child arguments          prints each argument in hexadecimal, one a line
//   process_child exit <n>           ends with exit status n
//   process_child sleep <ms>         waits, then ends with 0
//   process_child echo               copies standard input to standard output line by line
//   process_child folder             prints its current folder
//   process_child errors <text>      writes text to standard error and "out" to standard output
//   process_child later <ms> <path>  waits, then writes "done" to the file at path
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "hex_text.h"
#include "platform/process_arguments.h"

namespace {

void Pause(const std::string& milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(milliseconds)));
}

}  // namespace

int main(int argc, char** argv) {
    const common::ArgumentList arguments =
        platform::ProcessArguments(argc, argv, platform::ArgumentText::AsGiven);
    const std::string mode = arguments.At(1);
    if (mode == "arguments") {
        for (int i = 2; i <= arguments.Count(); ++i) std::cout << Hex(arguments.At(i)) << "\n";
    } else if (mode == "exit") {
        return std::stoi(arguments.At(2));
    } else if (mode == "sleep") {
        Pause(arguments.At(2));
    } else if (mode == "echo") {
        for (std::string line; std::getline(std::cin, line);) std::cout << line << std::endl;
    } else if (mode == "folder") {
        std::cout << std::filesystem::current_path().string() << "\n";
    } else if (mode == "errors") {
        std::cerr << arguments.At(2) << std::endl;
        std::cout << "out" << std::endl;
    } else if (mode == "later") {
        Pause(arguments.At(2));
        std::ofstream(std::filesystem::path(arguments.At(3))) << "done";
    } else {
        std::cerr << "process_child: unknown mode " << mode << "\n";
        return 2;
    }
    return 0;
}
