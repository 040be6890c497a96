#pragma once

#include "common/argument_list.h"

namespace platform {

// How a program reads the text of its arguments.
enum class ArgumentText {
    // As the system gave them: file names that go back to the file system unchanged.
    AsGiven,
    // As UTF-8 text: on Linux an argument that is not valid UTF-8 is read as Windows-1251 bytes,
    // the encoding the hosts have always used, and converted.
    Utf8,
};

// The process's arguments; `argc` and `argv` are main's. No element is ever empty.
// Linux: argv without its empty elements, read as `text` says.
// Windows: the command line of GetCommandLineW, converted to UTF-8 and split by the Windows rule
// (common::ArgumentList::FromWindowsCommandLine); main's argv is not used, and both ways of
// reading give the same UTF-8.
common::ArgumentList ProcessArguments(int argc, const char* const* argv, ArgumentText text);

}  // namespace platform
