#include "recorder/temp_workbook.h"

#include <algorithm>
#include <exception>

#include "platform/file_system.h"
#include "recorder/journal_paths.h"

namespace recorder {

namespace {

constexpr const char* TempPrefix = "tempfrt";
constexpr const char* TempExtension = ".xls";

// What follows the unique part: the results file's own name and the extension Excel needs.
std::string TempSuffix(const std::string& resultsName) { return resultsName + TempExtension; }

std::string FolderOf(const std::string& path) {
    const std::string folder = ExtractDirPart(path);
    return folder.empty() ? std::string(".") : folder;
}

// The unique part of a name: lower-case letters and digits, as many as the file layer draws.
bool IsUniquePart(const std::string& text, std::size_t from) {
    if (from + platform::UniqueNameCharacters > text.size()) return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                       text.begin() + static_cast<std::ptrdiff_t>(from) +
                           static_cast<std::ptrdiff_t>(platform::UniqueNameCharacters),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// "tempfrt", the unique part, the results file's name and ".xls": names of the same length that
// end in the same suffix belong to the same results file, whatever their unique parts.
bool IsTempWorkbookName(const std::string& name, const std::string& resultsName) {
    const std::string prefix = TempPrefix;
    const std::string suffix = TempSuffix(resultsName);
    return name.size() == prefix.size() + platform::UniqueNameCharacters + suffix.size() &&
           name.starts_with(prefix) && name.ends_with(suffix) && IsUniquePart(name, prefix.size());
}

}  // namespace

std::string TempWorkbookPattern(const std::string& path) {
    return ExtractDirPart(path) + TempPrefix + std::string(platform::UniqueNameCharacters, 'X') +
           TempSuffix(ExtractNamePart(path));
}

platform::File CreateTempWorkbook(const std::string& path) {
    return platform::CreateUniqueFile(FolderOf(path), TempPrefix,
                                      TempSuffix(ExtractNamePart(path)));
}

std::string FreeTempWorkbookName(const std::string& path) {
    platform::File created = CreateTempWorkbook(path);
    const std::string name = created.Path();
    try {
        created.Close();
        platform::DeleteFile(name);
    } catch (...) {
        platform::TryDeleteFile(name);
        throw;
    }
    return name;
}

bool IsTempWorkbookOf(const std::string& entryName, const std::string& resultsName) {
    if (IsTempWorkbookName(entryName, resultsName)) return true;
    // The engine's hidden file: "." + the temporary workbook's name + "." + a unique part.
    const std::size_t hiddenExtra = 2 + platform::UniqueNameCharacters;
    if (entryName.size() <= hiddenExtra || !entryName.starts_with(".")) return false;
    const std::size_t dot = entryName.size() - platform::UniqueNameCharacters - 1;
    return entryName[dot] == '.' && IsUniquePart(entryName, dot + 1) &&
           IsTempWorkbookName(entryName.substr(1, dot - 1), resultsName);
}

void RemoveLeftTempWorkbooks(const std::string& path) noexcept {
    try {
        const std::string folder = ExtractDirPart(path);
        const std::string resultsName = ExtractNamePart(path);
        for (const std::string& entry : platform::FolderEntries(FolderOf(path))) {
            if (IsTempWorkbookOf(entry, resultsName)) platform::TryDeleteFile(folder + entry);
        }
    } catch (const std::exception&) {
        // A folder that cannot be listed keeps its leftovers; the run goes on without them.
    }
}

}  // namespace recorder
