#include "recorder/temp_workbook.h"

#include <string_view>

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

// "tempfrt", the unique part, the results file's name and ".xls": names of the same length that
// end in the same suffix belong to the same results file, whatever their unique parts.
bool IsTempWorkbookName(std::string_view name, const std::string& resultsName) {
    return platform::IsUniqueName(name, TempPrefix, TempSuffix(resultsName));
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
    const std::string hiddenOf = platform::HiddenTemporaryOf(entryName);
    return !hiddenOf.empty() && IsTempWorkbookName(hiddenOf, resultsName);
}

void RemoveLeftTempWorkbooks(const std::string& path) noexcept {
    const std::string resultsName = ExtractNamePart(path);
    platform::SweepLeftovers(
        ExtractDirPart(path),
        [&resultsName](const std::string& entry) { return IsTempWorkbookOf(entry, resultsName); },
        platform::Sweep::All);
}

}  // namespace recorder
