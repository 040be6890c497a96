#include "platform/process_arguments.h"

#include "winapi/wide_text.h"
#include "winapi/windows_api.h"

namespace platform {

// The command line itself, not main's argv: the C runtime splits it by other rules and through
// the ANSI code page. Both ways of reading give the same UTF-8.
common::ArgumentList ProcessArguments(int, const char* const*, ArgumentText) {
    return common::ArgumentList::FromWindowsCommandLine(win32::Utf8FromWide(::GetCommandLineW()));
}

}  // namespace platform
