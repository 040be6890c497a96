// Processes started with an exact command line and kept in a job object that ends them with the
// group: a host that ends (or is ended) leaves no recorder behind.
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "common/command_line.h"
#include "platform/win32/system_error.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"
#include "recorder_process.h"

namespace ledgra_host {

using platform::win32::UniqueHandle;

namespace {

// Reads the thread's last error, so it must be called before another system call can replace that
// value.
platform::OsError SystemFailure(const std::string& what) {
    return platform::win32::SystemError(::GetLastError(), what);
}

UniqueHandle KillOnCloseJob() {
    UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
    // CreateJobObjectW returns null on failure, which IsOpen rejects just as it rejects
    // INVALID_HANDLE_VALUE.
    if (!job.IsOpen()) throw SystemFailure("create a job object");
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // With this limit the system ends the job's processes when the last handle to the job closes,
    // which also happens when the host itself dies.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits)) {
        throw SystemFailure("set the job object's limits");
    }
    return job;
}

// A file the child inherits as its standard error.
UniqueHandle InheritableErrorFile(const std::string& path) {
    SECURITY_ATTRIBUTES inheritable{};
    inheritable.nLength = sizeof inheritable;
    // Without this flag the handle could not be passed on to a child, not even by naming it in an
    // attribute list.
    inheritable.bInheritHandle = TRUE;
    UniqueHandle file(::CreateFileW(platform::win32::WidePath(path).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsOpen()) throw SystemFailure("create " + path);
    return file;
}

// The attribute list that lets a child inherit exactly one handle (its standard error file), not
// every inheritable handle the host happens to hold.
class InheritOnly {
  public:
    explicit InheritOnly(HANDLE handle) : handle_(handle) {
        // The first call has no buffer and is expected to fail; it only reports the size needed
        // for one attribute. The second call then sets up the list inside storage_.
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
            throw SystemFailure("prepare a child's inherited handles");
        }
        // The list keeps the address of handle_, not its value, so the member has to live as long
        // as the list.
        if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &handle_,
                                         sizeof handle_, nullptr, nullptr)) {
            // The error is saved before the cleanup call can overwrite it. The list is deleted
            // here because a destructor does not run for an object whose constructor throws.
            const DWORD error = ::GetLastError();
            ::DeleteProcThreadAttributeList(list_);
            throw platform::win32::SystemError(error, "name a child's inherited handle");
        }
    }
    ~InheritOnly() { ::DeleteProcThreadAttributeList(list_); }
    // A copy would point into the storage and handle of the original and delete the same list
    // twice.
    InheritOnly(const InheritOnly&) = delete;
    InheritOnly& operator=(const InheritOnly&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST List() const { return list_; }

  private:
    HANDLE handle_;
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

struct ProcessGroup::Native {
    // Declared before the map, so the process handles are closed first and the job last.
    UniqueHandle job = KillOnCloseJob();
    struct Process {
        UniqueHandle handle;
        std::optional<int> exitStatus;
    };
    std::map<ProcessId, Process> processes;
};

ProcessGroup::ProcessGroup() : native_(std::make_unique<Native>()) {}

// Closing the job ends every process of the group that still runs.
ProcessGroup::~ProcessGroup() = default;

ProcessId ProcessGroup::Start(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& stderrPath) {
    std::vector<std::string> elements{program};
    elements.insert(elements.end(), arguments.begin(), arguments.end());
    // CreateProcessW may write into the command line, so it needs a modifiable buffer of its own.
    std::wstring commandLine =
        platform::win32::WideFromUtf8(common::JoinWindowsCommandLine(elements));

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    // Declared before inherited so that the file handle outlives the attribute list naming it.
    // Both close when Start returns; the child keeps its inherited handle.
    UniqueHandle errors;
    std::optional<InheritOnly> inherited;
    if (!stderrPath.empty()) {
        errors = InheritableErrorFile(stderrPath);
        inherited.emplace(errors.Get());
        startup.lpAttributeList = inherited->List();
        // A recorder is a GUI program: no standard input or output, only the error file.
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdError = errors.Get();
    }
    // Suspended until it belongs to the job, so that no process of it escapes the job.
    const DWORD flags = CREATE_SUSPENDED | (inherited ? EXTENDED_STARTUPINFO_PRESENT : 0);
    PROCESS_INFORMATION started{};
    // Inheritance is switched on only together with the handle list, which narrows it to the error
    // file. Without an error file the child inherits nothing.
    if (!::CreateProcessW(platform::win32::WidePath(program).c_str(), commandLine.data(), nullptr,
                          nullptr, inherited ? TRUE : FALSE, flags, nullptr, nullptr,
                          &startup.StartupInfo, &started)) {
        throw SystemFailure("start " + program);
    }
    UniqueHandle process(started.hProcess);
    const UniqueHandle thread(started.hThread);
    if (!::AssignProcessToJobObject(native_->job.Get(), process.Get())) {
        // Saved first, since TerminateProcess can change the last error. The child is still
        // suspended here, so it ends without having run any of its code.
        const DWORD error = ::GetLastError();
        ::TerminateProcess(process.Get(), 1);
        throw platform::win32::SystemError(error, "put " + program + " into the job object");
    }
    ::ResumeThread(thread.Get());
    const ProcessId id = started.dwProcessId;
    // The open handle keeps the system from giving this id to another process, so the key stays
    // unique while the entry exists.
    native_->processes[id] = Native::Process{std::move(process), std::nullopt};
    return id;
}

std::optional<int> ProcessGroup::Ended(ProcessId process) {
    const auto found = native_->processes.find(process);
    if (found == native_->processes.end()) return std::nullopt;
    Native::Process& entry = found->second;
    if (entry.exitStatus) return entry.exitStatus;
    // A zero timeout only tests for the end. Asking for the exit code alone would not do, because
    // a running process reports 259 (STILL_ACTIVE), which is also a possible exit code.
    if (::WaitForSingleObject(entry.handle.Get(), 0) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    if (!::GetExitCodeProcess(entry.handle.Get(), &code)) return std::nullopt;
    // Windows exit codes are unsigned: 0xFFFFFFFF becomes -1 here.
    entry.exitStatus = static_cast<int>(code);
    return entry.exitStatus;
}

std::string LedgraBesideThisProgram() {
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        if (length == 0) return "Ledgra.exe";
        // A path that does not fit is cut off and the returned length equals the buffer size, so
        // only a smaller length proves it complete. Otherwise the buffer doubles, from 260 to 520
        // characters and so on.
        if (length < self.size()) {
            self.resize(length);
            break;
        }
        self.resize(self.size() * 2);
    }
    const std::size_t folderEnd = self.find_last_of(L"\\/");
    const std::wstring folder =
        folderEnd == std::wstring::npos ? std::wstring() : self.substr(0, folderEnd + 1);
    return platform::win32::Utf8FromWide(folder + L"Ledgra.exe");
}

}  // namespace ledgra_host
