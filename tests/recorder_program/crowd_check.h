#pragma once

#include <filesystem>

namespace recorder_program {

// Starts `recorders` recorders at the same moment on one new journal, group.xls in `folder`, with
// the students "Студент 1" to "Студент <recorders>", and checks what such a crowd must leave:
// every recorder answered 0 with exactly one message and wrote no error, no message went astray,
// the folder holds the journal alone, and the journal holds the header and one row per student.
void ExpectACrowdToRecordEachRowOnce(const std::filesystem::path& folder, int recorders);

}  // namespace recorder_program
