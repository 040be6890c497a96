#include "platform/process_arguments.h"

#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

namespace platform {

// The command line itself, not main's argv: the C runtime splits it by other rules and through
// the ANSI code page. Both ways of reading give the same UTF-8.
common::ArgumentList ProcessArguments(int, const char* const*, ArgumentText) {
    return common::ArgumentList::FromWindowsCommandLine(win32::Utf8FromWide(::GetCommandLineW()));
}

}  // namespace platform
