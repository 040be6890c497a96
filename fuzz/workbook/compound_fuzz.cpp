// libFuzzer target for the compound file container: whatever ReadCompoundFile accepts must be
// written back by WriteCompoundFile (or refused with FormatError, e.g. names it cannot write)
// and read again to the same entries. Anything else (a crash, a sanitizer report, another
// exception, a round trip that changes the entries) is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "workbook/container/compound_file.h"
#include "workbook/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    workbook::CompoundFile file;
    try {
        file = workbook::ReadCompoundFile(bytes);
    } catch (const workbook::FormatError&) {
        return 0;
    }
    std::vector<std::byte> written;
    try {
        written = workbook::WriteCompoundFile(file);
    } catch (const workbook::FormatError&) {
        return 0;  // e.g. two sibling names equal ignoring case, or a ':' in a name
    }
    const workbook::CompoundFile back = workbook::ReadCompoundFile(written);
    if (back.entries.size() != file.entries.size() || back.rootClassId != file.rootClassId) {
        std::abort();
    }
    for (std::size_t i = 0; i < file.entries.size(); ++i) {
        const workbook::CompoundEntry& a = file.entries[i];
        const workbook::CompoundEntry& b = back.entries[i];
        if (a.path != b.path || a.isStorage != b.isStorage || a.data != b.data ||
            a.classId != b.classId) {
            std::abort();
        }
    }
    return 0;
}
