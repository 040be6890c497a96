#include "standin_log.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <system_error>

namespace exceling::testing {

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The arguments of a call line, "Cells(I4&=1, I4&=2)" giving "I4&=1" and "I4&=2": split at the
// commas outside quoted texts, up to the parenthesis that closes the list.
std::vector<std::string> ArgumentsOf(const std::string& line, std::size_t open) {
    std::vector<std::string> arguments;
    std::string current;
    bool quoted = false;
    for (std::size_t i = open + 1; i < line.size(); ++i) {
        const char c = line[i];
        // A doubled quote inside a text toggles twice, so the text still counts as quoted after
        // it.
        if (c == '"') quoted = !quoted;
        if (!quoted && (c == ',' || c == ')')) {
            // With nothing but spaces the search gives npos and the whole piece is erased, so
            // "Close()" yields no arguments.
            current.erase(0, current.find_first_not_of(' '));
            if (!current.empty()) arguments.push_back(current);
            current.clear();
            if (c == ')') break;
            continue;
        }
        current += c;
    }
    return arguments;
}

// Whether `line` is the look-up of a name: "<Object> names <Member>[,<Name>...]".
bool IsLookUp(const std::string& line) {
    const std::size_t object = line.find(' ');
    return object != std::string::npos && line.compare(object, 7, " names ") == 0;
}

// The look-up a call line needs: "Workbook call SaveAs(FileName:=BSTR&="x.xls", FileFormat:=I4=39)"
// needs "Workbook names SaveAs,FileName,FileFormat". Empty for lines that are no call by name.
std::string LookUpFor(const std::string& line) {
    const std::size_t object = line.find(' ');
    if (object == std::string::npos) return {};
    const std::size_t kindEnd = line.find(' ', object + 1);
    const std::size_t open = line.find('(');
    // The parenthesis must come after the second space, or the line does not have the form
    // "<Object> <kind> <Member>(".
    if (kindEnd == std::string::npos || open == std::string::npos || open < kindEnd) return {};
    const std::string kind = line.substr(object + 1, kindEnd - object - 1);
    if (kind != "get" && kind != "put" && kind != "call") return {};
    const std::string member = line.substr(kindEnd + 1, open - kindEnd - 1);
    if (member == "[value]") return {};  // the default member is called by its number
    std::string lookUp = line.substr(0, object) + " names " + member;
    for (const std::string& argument : ArgumentsOf(line, open)) {
        const std::size_t named = argument.find(":=");
        // A ":=" counts only before the first quote, so one inside a quoted text is not taken for
        // a name. Without any quote, find gives npos, which is larger than every position.
        // "Workbook call Close(BOOL=False)" has no ":=" and needs just "Workbook names Close".
        if (named != std::string::npos && named < argument.find('"')) {
            lookUp += "," + argument.substr(0, named);
        }
    }
    return lookUp;
}

}  // namespace

StandInLog::StandInLog(std::filesystem::path path) : path_(std::move(path)) {
    // An earlier log is removed first, so that offsets and lines belong to this test alone.
    std::filesystem::remove(path_);
    ::SetEnvironmentVariableW(L"LEDGRA_STANDIN_LOG", path_.wstring().c_str());
}

void StandInLog::Mark() {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path_, error);
    // Before the first logged call there may be no file; the mark is then 0 and Lines reads from
    // the start.
    mark_ = error ? 0 : size;
}

std::vector<std::string> StandInLog::Lines() const {
    // Binary mode keeps mark_, a count of bytes, valid as a seek position; the carriage returns it
    // leaves in are dropped below.
    std::ifstream in(path_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(mark_));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> WithoutLookUps(const std::vector<std::string>& lines,
                                        std::vector<std::string>& problems) {
    std::vector<std::string> calls;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (IsLookUp(lines[i])) {
            // Case is ignored in the comparison, so a look-up and its call may spell the member
            // differently.
            const bool followedByItsCall =
                i + 1 < lines.size() && Lower(LookUpFor(lines[i + 1])) == Lower(lines[i]);
            if (!followedByItsCall) problems.push_back("look-up without its call: " + lines[i]);
            continue;
        }
        const std::string lookUp = LookUpFor(lines[i]);
        // Each call by name needs its own look-up on the line just before, even when the same call
        // is repeated. Lines for which LookUpFor gives nothing, such as prompts, are kept
        // unchecked.
        if (!lookUp.empty() && (i == 0 || Lower(lines[i - 1]) != Lower(lookUp))) {
            problems.push_back("call without its look-up \"" + lookUp + "\": " + lines[i]);
        }
        calls.push_back(lines[i]);
    }
    return calls;
}

}  // namespace exceling::testing
