#include "file_holder_process.h"

#include <stdexcept>
#include <vector>

#include "platform/win32/wide_text.h"

namespace {

using platform::win32::UniqueHandle;

// file_holder.exe, which the build puts beside the test program.
std::wstring HolderPath() {
    std::vector<wchar_t> buffer(32768);
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    std::wstring path(buffer.data(), length);
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"file_holder.exe";
}

// A pipe whose `inheritedEnd` (0 = read, 1 = write) the child inherits.
void MakePipe(UniqueHandle& readEnd, UniqueHandle& writeEnd, int inheritedEnd) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE ends[2];
    if (!::CreatePipe(&ends[0], &ends[1], &inheritable, 0)) {
        throw std::runtime_error("CreatePipe failed");
    }
    readEnd = UniqueHandle(ends[0]);
    writeEnd = UniqueHandle(ends[1]);
    ::SetHandleInformation(ends[1 - inheritedEnd], HANDLE_FLAG_INHERIT, 0);
}

// The first line the child writes, without its line end; empty when it writes none.
std::string ReadLine(HANDLE output) {
    std::string line;
    char c = 0;
    DWORD read = 0;
    while (::ReadFile(output, &c, 1, &read, nullptr) && read == 1 && c != '\n') {
        if (c != '\r') line += c;
    }
    return line;
}

}  // namespace

FileHolderProcess::FileHolderProcess(const std::string& path, platform::OpenMode mode,
                                     RunLock runLock)
    : job_(::CreateJobObjectW(nullptr, nullptr)) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job_.Get(), JobObjectExtendedLimitInformation, &limits,
                              sizeof limits);

    UniqueHandle childInput, childOutput, output;
    MakePipe(childInput, input_, 0);
    MakePipe(output, childOutput, 1);

    std::wstring commandLine = L"\"" + HolderPath() + L"\" " +
                               std::to_wstring(static_cast<int>(mode)) + L" \"" +
                               platform::win32::WideFromUtf8(path) + L"\"" +
                               (runLock == RunLock::Taken ? L" run-lock" : L"");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput.Get();
    startup.hStdOutput = childOutput.Get();
    startup.hStdError = childOutput.Get();
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                          nullptr, nullptr, &startup, &started)) {
        error_ = "cannot start file_holder.exe: error " + std::to_string(::GetLastError());
        return;
    }
    process_ = UniqueHandle(started.hProcess);
    ::AssignProcessToJobObject(job_.Get(), process_.Get());
    ::ResumeThread(started.hThread);
    ::CloseHandle(started.hThread);
    // Only the child may hold its ends: its output ends when it does.
    childInput.Reset();
    childOutput.Reset();

    const std::string line = ReadLine(output.Get());
    if (line != "holding") error_ = line.empty() ? "file_holder.exe said nothing" : line;
}

FileHolderProcess::~FileHolderProcess() { Release(); }

void FileHolderProcess::Release() {
    input_.Reset();
    if (process_.IsOpen()) ::WaitForSingleObject(process_.Get(), 10000);
    process_.Reset();
}
