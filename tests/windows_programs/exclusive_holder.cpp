// exclusive_holder PATH EVENT: another program that holds a file. Opens PATH for reading with no
// sharing at all (every other open fails with a sharing violation) and keeps it open until the
// named event EVENT is set. Exit code 0 after the release, 1 when the file or the event cannot
// be opened. The test that started it looks for the hold by opening the file itself for a moment:
// an open refused for sharing is tried again for a while.
#include <cstdio>
#include <string>

#include "common/argument_list.h"
#include "platform/process_arguments.h"
#include "winapi/unique_handle.h"
#include "winapi/wide_text.h"
#include "winapi/windows_api.h"

int main(int argc, char** argv) {
    const common::ArgumentList arguments =
        platform::ProcessArguments(argc, argv, platform::ArgumentText::AsGiven);
    if (arguments.Count() != 2) {
        std::fputs("usage: exclusive_holder PATH EVENT\n", stderr);
        return 2;
    }
    const platform::win32::UniqueHandle release(
        ::OpenEventW(SYNCHRONIZE, FALSE, platform::win32::WideFromUtf8(arguments.At(2)).c_str()));
    const std::wstring path = platform::win32::WidePath(arguments.At(1));
    platform::win32::UniqueHandle held;
    for (int attempt = 0; attempt < 2000; ++attempt) {
        held = platform::win32::UniqueHandle(::CreateFileW(
            path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (held.IsOpen() || ::GetLastError() != ERROR_SHARING_VIOLATION) break;
        ::Sleep(5);
    }
    if (!release.IsOpen() || !held.IsOpen()) {
        std::fprintf(stderr, "exclusive_holder: cannot open %s: error %lu\n",
                     arguments.At(1).c_str(), ::GetLastError());
        return 1;
    }
    ::WaitForSingleObject(release.Get(), INFINITE);
    return 0;
}
