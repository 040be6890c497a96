#pragma once

// Command lines a recorder must refuse at once: it does nothing, sends nothing, creates nothing
// and ends with status 0. Shared by the Linux and the Windows program tests.
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "journal_files.h"

namespace recorder_program {

struct RefusedCase {
    const char* name;
    std::vector<std::string> (*arguments)(const std::string& journal);
};

// Cases show as their names in test listings.
inline void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

inline const std::vector<RefusedCase>& RefusedCommandLineCases() {
    static const std::vector<RefusedCase> cases = {
        {"NineteenArguments",
         [](const std::string& journal) {
             std::vector<std::string> list = Arguments(journal, "Зайцев Олег").list;
             list.pop_back();
             return list;
         }},
        {"TwentyOneArguments",
         [](const std::string& journal) {
             std::vector<std::string> list = Arguments(journal, "Зайцев Олег").list;
             list.push_back("extra");
             return list;
         }},
        {"MarkerInAnotherCase",
         [](const std::string& journal) {
             std::vector<std::string> list = Arguments(journal, "Зайцев Олег").list;
             for (char& c : list[0]) c = static_cast<char>(std::tolower(c));
             return list;
         }},
        {"MarkerMissing",
         [](const std::string& journal) {
             return Arguments(journal, "Зайцев Олег").Set(1, "notmarker!").list;
         }},
    };
    return cases;
}

}  // namespace recorder_program
