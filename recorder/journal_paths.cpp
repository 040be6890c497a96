/*
 * Builds the names of a journal's companion files by cutting the name off the path and changing
 * only that, so the folder is carried over unchanged.
 */
#include "recorder/journal_paths.h"

namespace recorder {

std::string BackupPath(const std::string& path, int n) {
    const std::string name = ExtractNamePart(path);
    const std::string folder = path.substr(0, path.size() - name.size());
    // Searched in the name alone, so a full stop in a folder's name does not count.
    const std::size_t dot = name.find('.');
    const std::string number = std::to_string(n);
    if (dot == std::string::npos) return folder + name + "Old" + number;
    return folder + name.substr(0, dot) + "Old" + number + "." + name.substr(dot + 1);
}

std::string RollbackPath(const std::string& path) {
    const std::string name = ExtractNamePart(path);
    return path.substr(0, path.size() - name.size()) + "." + name + ".rbk";
}

}  // namespace recorder
