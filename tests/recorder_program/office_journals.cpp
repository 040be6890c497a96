/*
 * Drives the office programs through a Python helper script, run by the shell, and turns the
 * script's output into passwords and sheets. Both making and reading journals go through one
 * function that runs the script to its end and throws with the whole output if it fails. The
 * output is lines of tab-separated fields whose first field tells the kind of line; lines of other
 * kinds are skipped. Callers ask for availability first, since the other functions assume that the
 * programs are there.
 */
#include "office_journals.h"

// Linux-only by nature: starts the office programs as processes.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace recorder_program {

namespace {

constexpr const char* Python = "/usr/bin/python3";

// Makes one shell word of any text. Within single quotes only the quote itself is special, so it
// is written as close, escaped quote, reopen: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// Runs the helper script; returns its standard output, throws when it fails.
std::string RunHelper(const std::string& command, const std::vector<std::string>& arguments) {
    std::ostringstream command_line;
    // The command goes in unquoted, so it must be a plain word; the callers pass "make" and
    // "read".
    command_line << Python << ' ' << Quoted(OFFICE_JOURNALS_SCRIPT) << ' ' << Quoted(INTEROP_DIR)
                 << ' ' << command;
    for (const std::string& argument : arguments) command_line << ' ' << Quoted(argument);
    // Error output joins the result so that the exception below can show it. The parsers therefore
    // have to skip lines they do not know.
    command_line << " 2>&1";
    const std::string line = command_line.str();
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + line);
    std::string output;
    char buffer[4096];
    // Reads to the end before closing, so the script cannot block on a full pipe.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, got);
    }
    // This is a wait status, not an exit code; zero means a normal exit with code 0, and a failed
    // pclose gives -1.
    const int status = ::pclose(pipe);
    if (status != 0) throw std::runtime_error(line + " failed:\n" + output);
    return output;
}

// Undoes the escapes of a cell's text: \n and \t become a line break and a tab, and any other
// escaped character stands for itself. A lone backslash at the end is kept.
std::string Unescaped(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            plain += text[i];
            continue;
        }
        const char next = text[++i];
        plain += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return plain;
}

// Keeps empty fields, so n tabs give n + 1 fields. Even an empty line gives one, which lets
// callers read fields[0] unchecked.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
        fields.push_back(line.substr(start, tab - start));
    }
    fields.push_back(line.substr(start));
    return fields;
}

}  // namespace

bool OfficeAvailable() {
    return ::access("/usr/bin/soffice", X_OK) == 0 && ::access(Python, X_OK) == 0 &&
           std::filesystem::exists(std::string(INTEROP_DIR) + "/office.py");
}

std::string MakeForeignJournals(const std::string& folder) {
    std::istringstream output(RunHelper("make", {folder}));
    for (std::string line; std::getline(output, line);) {
        const std::vector<std::string> fields = Fields(line);
        if (fields.size() == 2 && fields[0] == "PASSWORD") return fields[1];
    }
    throw std::runtime_error("the journals' password was not reported:\n" + output.str());
}

std::map<std::string, OfficeView> ReadWithLibreOffice(const std::vector<std::string>& paths) {
    std::istringstream output(RunHelper("read", paths));
    std::map<std::string, OfficeView> views;
    // The view that ROW lines belong to, set by the latest FILE line; rows before the first FILE
    // line are dropped.
    OfficeView* current = nullptr;
    for (std::string line; std::getline(output, line);) {
        const std::vector<std::string> fields = Fields(line);
        if (fields[0] == "FILE" && fields.size() == 3) {
            current = &views[fields[1]];
            current->filter = fields[2];
        } else if (fields[0] == "ROW" && current != nullptr) {
            Row row;
            // Starts after the tag. Unescaping follows the splitting, so a tab inside a cell does
            // not divide it.
            for (std::size_t i = 1; i < fields.size(); ++i) row.push_back(Unescaped(fields[i]));
            current->rows.push_back(row);
        }
    }
    // Paths are matched as exact text, so the script has to report each one spelled as it was
    // passed.
    for (const std::string& path : paths) {
        if (!views.contains(path)) {
            throw std::runtime_error("LibreOffice did not read " + path + ":\n" + output.str());
        }
    }
    return views;
}

}  // namespace recorder_program
