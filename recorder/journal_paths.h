#pragma once

#include <string>

namespace recorder {

// The path up to and including its last folder separator; empty when it has none.
std::string ExtractDirPart(const std::string& path);

// The text after the path's last folder separator; the whole path when it has none.
std::string ExtractNamePart(const std::string& path);

// The name under which an old journal at `path` is set aside, numbered `n`: "group.xls" becomes
// "groupOld7.xls" and "res.a.xls" "resOld3.a.xls" (split at the first full stop of the name);
// a name without a full stop gets "Old<n>" appended. Same folder as `path`.
std::string BackupPath(const std::string& path, int n);

// The length of a path in characters (UTF-8 code points), as the length limit counts it.
std::size_t PathLength(const std::string& path);

}  // namespace recorder
