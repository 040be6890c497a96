#pragma once

#include <string>

#include "workbook/byte_io.h"
#include "workbook/durability.h"

namespace workbook {

// Replaces (or creates) the file at `path` with `bytes` so that a crash leaves either the old
// or the new contents: a new file in the same folder is written, flushed, renamed over `path`
// and the folder flushed. An existing file's permission bits are kept. Throws Error.
void WriteFileAtomically(const std::string& path, Bytes bytes,
                         Durability durability = Durability::FlushToDisk);

// The same, for contents given as pieces written one after another (with writev, so that they
// need not be copied into one buffer first).
void WriteFileAtomically(const std::string& path, std::span<const Bytes> pieces,
                         Durability durability = Durability::FlushToDisk);

}  // namespace workbook
