// The processes of a group, each behind the platform's Process: started with an exact argument
// list, looked at without waiting, and on Windows ended with the group.
#include "recorder_process.h"

#include <map>

#include "platform/process.h"

namespace ledgra_host {

struct ProcessGroup::Native {
    std::map<ProcessId, platform::Process> processes;
};

ProcessGroup::ProcessGroup() : native_(std::make_unique<Native>()) {}

ProcessGroup::~ProcessGroup() = default;

ProcessId ProcessGroup::Start(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& stderrPath) {
    platform::ProcessOptions options;
    options.errorFile = stderrPath;
    options.lifetime = platform::ChildLifetime::EndsWithHandleOnWindows;
    platform::Process process(program, arguments, options);
    const ProcessId id = process.Id();
    native_->processes.insert_or_assign(id, std::move(process));
    return id;
}

std::optional<int> ProcessGroup::Ended(ProcessId process) {
    const auto found = native_->processes.find(process);
    if (found == native_->processes.end()) return std::nullopt;
    return found->second.ExitStatus();
}

std::string LedgraBesideThisProgram() {
    try {
        return platform::ProgramBesideThisOne("Ledgra");
    } catch (const std::exception&) {
        return "Ledgra" + std::string(platform::ProgramSuffix);
    }
}

}  // namespace ledgra_host
