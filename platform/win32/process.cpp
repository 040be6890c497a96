// Children started with CreateProcessW: the command line is joined by the programs' own splitting
// rule, so that the child reads back exactly the arguments given; a child whose streams are
// redirected inherits exactly those handles (a handle list), any other inherits none. A child
// that ends with its handle is started suspended and put into a kill-on-close job of its own
// before it runs, so that nothing it starts escapes the job.
#include "platform/process.h"

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>

#include "common/command_line.h"
#include "winapi/system_error.h"
#include "winapi/unique_handle.h"
#include "winapi/wide_text.h"
#include "winapi/windows_api.h"

namespace platform {

using win32::SystemError;
using win32::UniqueHandle;

namespace {

OsError LastError(const std::string& what) { return SystemError(::GetLastError(), what); }

UniqueHandle KillOnCloseJob() {
    UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job.IsOpen()) throw LastError("create a job object");
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits)) {
        throw LastError("set the job object's limits");
    }
    return job;
}

// A pipe of which the child inherits end `childEnd` (0: the reading end, 1: the writing one);
// our end is never inherited.
std::pair<UniqueHandle, UniqueHandle> MakePipe(int childEnd) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE ends[2];
    if (!::CreatePipe(&ends[0], &ends[1], &inheritable, 0)) throw LastError("create a pipe");
    std::pair<UniqueHandle, UniqueHandle> pipe{UniqueHandle(ends[0]), UniqueHandle(ends[1])};
    if (!::SetHandleInformation(ends[1 - childEnd], HANDLE_FLAG_INHERIT, 0)) {
        throw LastError("keep a pipe's end from children");
    }
    return pipe;
}

// A file the child inherits as its standard error.
UniqueHandle InheritableErrorFile(const std::string& path) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    UniqueHandle file(::CreateFileW(win32::WidePath(path).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsOpen()) throw LastError("create " + path);
    return file;
}

// The attribute list that lets a child inherit exactly the handles given, not every inheritable
// handle this process happens to hold.
class InheritOnly {
  public:
    explicit InheritOnly(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
            throw LastError("prepare a child's inherited handles");
        }
        if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                         handles_.data(), handles_.size() * sizeof(HANDLE), nullptr,
                                         nullptr)) {
            const DWORD error = ::GetLastError();
            ::DeleteProcThreadAttributeList(list_);
            throw SystemError(error, "name a child's inherited handles");
        }
    }
    ~InheritOnly() { ::DeleteProcThreadAttributeList(list_); }
    InheritOnly(const InheritOnly&) = delete;
    InheritOnly& operator=(const InheritOnly&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST List() const { return list_; }

  private:
    std::vector<HANDLE> handles_;
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

struct Process::Native {
    UniqueHandle job;  // kill-on-close, for a child that ends with its handle
    UniqueHandle process;
    ProcessId id = 0;
    bool endsWithHandle = false;
    std::optional<int> exitStatus;
    UniqueHandle input;   // our end of its standard input
    UniqueHandle output;  // our end of its standard output

    // Waits at most `milliseconds` (INFINITE: no limit) for the end of the child.
    std::optional<int> Collect(DWORD milliseconds) {
        if (exitStatus || !process.IsOpen()) return exitStatus;
        const DWORD waited = ::WaitForSingleObject(process.Get(), milliseconds);
        if (waited == WAIT_FAILED) throw LastError("wait for process " + std::to_string(id));
        if (waited != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        if (!::GetExitCodeProcess(process.Get(), &code)) {
            throw LastError("read the exit code of process " + std::to_string(id));
        }
        exitStatus = static_cast<int>(code);
        return exitStatus;
    }
};

Process::Process(const std::string& program, const std::vector<std::string>& arguments,
                 const ProcessOptions& options)
    : native_(std::make_unique<Native>()) {
    CheckOptions(options);
    std::vector<std::string> elements{program};
    elements.insert(elements.end(), arguments.begin(), arguments.end());
    std::wstring commandLine = win32::WideFromUtf8(common::JoinWindowsCommandLine(elements));

    UniqueHandle childInput, childOutput, childErrors;
    if (options.inputFromPipe) std::tie(childInput, native_->input) = MakePipe(0);
    if (options.outputToPipe) std::tie(native_->output, childOutput) = MakePipe(1);
    if (!options.errorFile.empty()) childErrors = InheritableErrorFile(options.errorFile);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    std::vector<HANDLE> inherited;
    for (const UniqueHandle* handle : {&childInput, &childOutput, &childErrors}) {
        if (handle->IsOpen()) inherited.push_back(handle->Get());
    }
    std::optional<InheritOnly> inheritOnly;
    if (!inherited.empty()) {
        inheritOnly.emplace(inherited);
        startup.lpAttributeList = inheritOnly->List();
        // The streams not redirected are none: the recorders are GUI programs and have none.
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = childInput.IsOpen() ? childInput.Get() : nullptr;
        startup.StartupInfo.hStdOutput = childOutput.IsOpen() ? childOutput.Get() : nullptr;
        startup.StartupInfo.hStdError = childErrors.IsOpen()       ? childErrors.Get()
                                        : options.errorsWithOutput ? childOutput.Get()
                                                                   : nullptr;
    }
    native_->endsWithHandle = options.lifetime != ChildLifetime::RunsOn;
    if (native_->endsWithHandle) native_->job = KillOnCloseJob();
    const DWORD flags = (native_->endsWithHandle ? CREATE_SUSPENDED : 0) |
                        (inheritOnly ? EXTENDED_STARTUPINFO_PRESENT : 0);
    const std::wstring folder =
        options.workingFolder.empty() ? std::wstring() : win32::WidePath(options.workingFolder);
    const std::wstring application = win32::WidePath(program);
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(options.searchPath ? nullptr : application.c_str(), commandLine.data(),
                          nullptr, nullptr, inheritOnly ? TRUE : FALSE, flags, nullptr,
                          options.workingFolder.empty() ? nullptr : folder.c_str(),
                          &startup.StartupInfo, &started)) {
        throw LastError("start " + program);
    }
    native_->process = UniqueHandle(started.hProcess);
    native_->id = started.dwProcessId;
    const UniqueHandle thread(started.hThread);
    if (native_->endsWithHandle) {
        if (!::AssignProcessToJobObject(native_->job.Get(), native_->process.Get())) {
            const DWORD error = ::GetLastError();
            ::TerminateProcess(native_->process.Get(), 1);
            throw SystemError(error, "put " + program + " into a job object");
        }
        ::ResumeThread(thread.Get());
    }
}

Process::~Process() {
    if (!native_) return;
    native_->input.Reset();
    if (native_->endsWithHandle) {
        try {
            Kill();
        } catch (const std::exception&) {
            // Closing the job below ends it all the same.
        }
    }
}

Process::Process(Process&& other) noexcept = default;

ProcessId Process::Id() const { return native_->id; }

std::optional<int> Process::ExitStatus() { return native_->Collect(0); }

int Process::Wait() { return *native_->Collect(INFINITE); }

std::optional<int> Process::WaitFor(std::chrono::milliseconds limit) {
    const auto milliseconds = std::max<long long>(0, limit.count());
    return native_->Collect(static_cast<DWORD>(std::min<long long>(milliseconds, INFINITE - 1)));
}

void Process::Kill() {
    if (native_->exitStatus || !native_->process.IsOpen()) return;
    // Refused for a child that has ended meanwhile: the wait below tells.
    ::TerminateProcess(native_->process.Get(), 1);
    native_->Collect(INFINITE);
}

void Process::WriteInput(std::string_view bytes) {
    if (!native_->input.IsOpen()) throw std::logic_error("the child's input is not a pipe");
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto asked = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
        if (!::WriteFile(native_->input.Get(), bytes.data(), asked, &written, nullptr)) {
            throw LastError("write to the input of a child");
        }
        bytes.remove_prefix(written);
    }
}

void Process::CloseInput() { native_->input.Reset(); }

// An anonymous pipe cannot be waited on with a limit: it is looked at until bytes are there, its
// writers are gone or the limit has passed.
std::optional<std::string> Process::ReadOutput(std::chrono::milliseconds limit) {
    if (!native_->output.IsOpen()) throw std::logic_error("the child's output is not a pipe");
    const HANDLE output = native_->output.Get();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    DWORD available = 0;
    if (limit.count() >= 0) {
        for (;;) {
            if (!::PeekNamedPipe(output, nullptr, 0, nullptr, &available, nullptr)) {
                if (::GetLastError() == ERROR_BROKEN_PIPE) return std::string();
                throw LastError("look at a child's output");
            }
            if (available > 0) break;
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    char buffer[4096];
    const DWORD asked = available > 0 ? std::min<DWORD>(available, sizeof buffer) : sizeof buffer;
    DWORD got = 0;
    // A write of no bytes reads as none: only a broken pipe is the end.
    while (got == 0) {
        if (!::ReadFile(output, buffer, asked, &got, nullptr)) {
            if (::GetLastError() == ERROR_BROKEN_PIPE) return std::string();
            throw LastError("read a child's output");
        }
    }
    return std::string(buffer, got);
}

std::string ThisProgramPath() {
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        if (length == 0) throw LastError("find the running program");
        if (length < self.size()) {
            self.resize(length);
            return win32::Utf8FromWide(self);
        }
        self.resize(self.size() * 2);
    }
}

}  // namespace platform
