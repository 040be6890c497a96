// The recorder on a journal in a file server's shared folder, modelled by ledgra-sharefs (a FUSE
// file system over a local folder that adds a round trip to every request and sends every byte
// read or written through one shared link). Prints:
//  1. one recorder appending to an N-row journal, on the local disk, through the file system
//     without delays, and on the model: start to the host's message, how long the claim held the
//     journal, requests and bytes, and how many times the journal's size crossed the link; then
//     the requests and bytes by kind of file;
//  2. the largest number of recorders started at once on an N-row journal that all record (every
//     answer 0, every new row in the journal exactly once, the old rows kept), found by a short
//     search, on the local disk and on the model.
//
//   share_bench [--quick] [--rows 1000,10000] [--search-runs 3] [--single-runs 3]
//               [--latency-ms 0.5] [--mbit 100] [--setups local,share] [--skip-single]
//               [--skip-search] [--folder DIR] [--ledgra PATH] [--sharefs PATH]
//
// A benchmark that mounts file systems and tells ledgra-sharefs to unmount with SIGTERM: it
// includes Linux headers.
#include <signal.h>
#include <sys/mount.h>
#include <sys/statfs.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ledgra_host_samples.h"
#include "ledgra_host_session.h"
#include "platform/process.h"
#include "recorder_crowd.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using recorder_crowd::Ms;
using recorder_crowd::StudentsIn;
using recorder_crowd::WorkFolder;

constexpr const char* HostName = "share-bench";
constexpr long FuseSuperMagic = 0x65735546;
constexpr const char* JournalName = "journal.xls";
constexpr std::array<const char*, 6> KindNames = {"journal", "rollback", "temp",
                                                  "backup",  "folder",   "other"};

struct Options {
    std::vector<int> rows = {1000, 10000};
    int searchRuns = 3;  // recorder crowds per journal size and setup
    int singleRuns = 3;  // single recorders per journal size and setup
    double latencyMs = 0.5;
    double mbit = 100;
    std::vector<std::string> setups = {"local", "share"};  // of the search
    bool single = true;
    bool search = true;
    fs::path folder;
    std::string ledgra = LEDGRA_PATH;
    std::string sharefs = SHAREFS_PATH;
};

// How a recorder reaches the journal's folder.
struct Setup {
    std::string name;
    bool mounted = false;  // through ledgra-sharefs
    double latencyMs = 0;
    double mbit = 0;  // 0: no limit
};

struct KindCounters {
    long long ops = 0;
    long long readOps = 0;
    long long readBytes = 0;
    long long writeOps = 0;
    long long writeBytes = 0;
};

// What ledgra-sharefs counted while it was mounted.
struct ShareStats {
    std::map<std::string, KindCounters> kinds;
    std::map<std::string, long long> requests;
    std::vector<double> claimsMs;  // how long each claim of the journal held it
    double linkBusyMs = 0;

    long long Requests() const {
        long long total = 0;
        for (const auto& [kind, c] : kinds) total += c.ops;
        return total;
    }
    long long Bytes() const {
        long long total = 0;
        for (const auto& [kind, c] : kinds) total += c.readBytes + c.writeBytes;
        return total;
    }
};

ShareStats ReadStats(const fs::path& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("ledgra-sharefs left no figures in " + path.string());
    ShareStats stats;
    bool complete = false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        if (tag == "kind") {
            std::string kind, label;
            KindCounters c;
            words >> kind >> label >> c.ops >> label >> c.readOps >> label >> c.readBytes >>
                label >> c.writeOps >> label >> c.writeBytes;
            stats.kinds[kind] = c;
        } else if (tag == "request") {
            std::string operation;
            long long count = 0;
            words >> operation >> count;
            stats.requests[operation] = count;
        } else if (tag == "link_busy_ns") {
            long long ns = 0;
            words >> ns;
            stats.linkBusyMs = static_cast<double>(ns) / 1e6;
        } else if (tag == "claim") {
            long long opened = 0, closed = 0;
            words >> opened >> closed;
            stats.claimsMs.push_back(static_cast<double>(closed - opened) / 1e6);
        } else if (tag == "end") {
            complete = true;
        }
    }
    if (!complete) throw std::runtime_error("ledgra-sharefs left incomplete figures");
    return stats;
}

bool IsFuseMount(const fs::path& path) {
    struct statfs status {};
    return ::statfs(path.c_str(), &status) == 0 && status.f_type == FuseSuperMagic;
}

// ledgra-sharefs mounted over `mountpoint` for as long as this object lives; Stop() unmounts it
// and returns its figures. The destructor unmounts it on every other path, failures included.
class ShareMount {
  public:
    ShareMount(const Options& options, const Setup& setup, const fs::path& backing,
               const fs::path& mountpoint, const fs::path& stats)
        : mountpoint_(mountpoint), stats_(stats) {
        fs::remove(stats_);
        platform::ProcessOptions started;
        started.lifetime = platform::ChildLifetime::RunsOn;  // Unmount ends it
        sharefs_.emplace(options.sharefs,
                         std::vector<std::string>{
                             backing.string(), mountpoint.string(), "--journal", JournalName,
                             "--stats", stats.string(), "--latency-ms",
                             std::to_string(setup.latencyMs), "--mbit", std::to_string(setup.mbit)},
                         started);
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
        while (!IsFuseMount(mountpoint_)) {
            if (sharefs_->ExitStatus()) {
                sharefs_.reset();
                throw std::runtime_error("ledgra-sharefs ended before it mounted " +
                                         mountpoint_.string());
            }
            if (Clock::now() > deadline) {
                Unmount();
                throw std::runtime_error("ledgra-sharefs did not mount " + mountpoint_.string());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~ShareMount() { Unmount(); }
    ShareMount(const ShareMount&) = delete;
    ShareMount& operator=(const ShareMount&) = delete;

    ShareStats Stop() {
        Unmount();
        return ReadStats(stats_);
    }

  private:
    // SIGTERM makes ledgra-sharefs unmount (lazily: nothing may hold the mount back), write its
    // figures and end; a detached unmount follows should it not have done so.
    void Unmount() {
        if (sharefs_) {
            // A request to end that the program catches: the seam offers only a kill.
            ::kill(static_cast<pid_t>(sharefs_->Id()), SIGTERM);
            sharefs_->Wait();
            sharefs_.reset();
        }
        if (IsFuseMount(mountpoint_)) ::umount2(mountpoint_.c_str(), MNT_DETACH);
    }

    fs::path mountpoint_;
    fs::path stats_;
    std::optional<platform::Process> sharefs_;
};

std::vector<ledgra_host::Recorder> RunAtOnce(const std::string& ledgra,
                                             const std::vector<std::vector<std::string>>& lists) {
    return recorder_crowd::RunAtOnce(HostName, ledgra, lists);
}

// A journal of `rows` rows: all but the last written by the engine under the journal's header,
// the last recorded by the recorder itself, so that the file is exactly what recorders leave.
// Row r holds sample result r - 2; recorders measured on it record sample results from `rows` on.
fs::path PrepareJournal(const Options& options, const fs::path& folder, int rows) {
    const fs::path place = folder / ("rows-" + std::to_string(rows));
    fs::create_directories(place);
    const fs::path journal = place / JournalName;
    recorder_crowd::PrepareJournal(HostName, options.ledgra, journal, rows);
    return journal;
}

// One run: `count` recorders started at once on a copy of `prepared` (of `rows` rows).
struct RunResult {
    int started = 0;
    int recorded = 0;  // answered 0 with their row in the journal exactly once
    int failed = 0;    // answered -1
    int silent = 0;    // ended without answering
    bool allRecorded = false;
    double lastAnswerMs = 0;
    double firstAnswerMs = 0;
    std::optional<ShareStats> stats;
};

RunResult RunRecorders(const Options& options, const Setup& setup, const fs::path& work,
                       const fs::path& prepared, int rows, int count) {
    const fs::path backing = work / "folder";
    const fs::path mountpoint = work / "share";
    fs::remove_all(backing);
    fs::create_directories(backing);
    fs::create_directories(mountpoint);
    fs::copy_file(prepared, backing / JournalName);

    const fs::path folder = setup.mounted ? mountpoint : backing;
    std::vector<std::vector<std::string>> lists;
    for (int i = 0; i < count; ++i) {
        lists.push_back(ledgra_host::SampleResult(rows + i, (folder / JournalName).string()));
    }

    RunResult result;
    result.started = count;
    std::vector<ledgra_host::Recorder> recorders;
    if (setup.mounted) {
        ShareMount mount(options, setup, backing, mountpoint, work / "sharefs-figures.txt");
        recorders = RunAtOnce(options.ledgra, lists);
        result.stats = mount.Stop();
    } else {
        recorders = RunAtOnce(options.ledgra, lists);
    }

    // Read from the backing folder, after the unmount: the check crosses no link.
    const std::map<std::string, int> students = StudentsIn(backing / JournalName);
    int rowsFound = 0;
    for (const auto& [student, times] : students) rowsFound += times;
    bool rowsRight = rowsFound == rows + count;
    result.firstAnswerMs = 1e18;
    for (const ledgra_host::Recorder& recorder : recorders) {
        const auto found = students.find(recorder.label);
        const int times = found == students.end() ? 0 : found->second;
        if (!recorder.answered) {
            ++result.silent;
            continue;
        }
        result.lastAnswerMs = std::max(result.lastAnswerMs, Ms(recorder.answerTime));
        result.firstAnswerMs = std::min(result.firstAnswerMs, Ms(recorder.answerTime));
        if (recorder.code != ledgra_host::OutcomeRecorded) {
            ++result.failed;
        } else if (times == 1) {
            ++result.recorded;
        } else {
            rowsRight = false;  // a 0 without its row, or with its row twice
        }
    }
    if (result.silent == count) result.firstAnswerMs = 0;
    result.allRecorded = rowsRight && result.recorded == count;
    return result;
}

// The 1-minute load average: the machine is shared, and the figures depend on it.
double LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string MiB(long long bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

// What one recorder costs, per setup and journal size; returns the claim's median hold per
// journal size, from which the search starts: under `rows` on the model, under `-rows` through
// the file system without delays (for the local disk).
std::map<int, double> MeasureSingle(const Options& options, const fs::path& work,
                                    const std::map<int, fs::path>& journals) {
    const std::vector<Setup> setups = {
        {"local disk", false, 0, 0},
        {"sharefs, no delay", true, 0, 0},
        {"model", true, options.latencyMs, options.mbit},
    };
    std::printf(
        "\nOne recorder appending to an N-row journal (median of %d run%s; model: %.1f ms a "
        "request, %.0f Mbit/s shared)\n\n",
        options.singleRuns, options.singleRuns == 1 ? "" : "s", options.latencyMs, options.mbit);
    std::printf(
        "| setup | rows | journal bytes | start to answer ms | claim held ms | requests | "
        "MiB over the link | link busy ms | journal transfers | load |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    std::fflush(stdout);

    std::map<int, double> holds;
    std::map<int, ShareStats> modelStats;
    for (const auto& [rows, journal] : journals) {
        const long long size = static_cast<long long>(fs::file_size(journal));
        for (const Setup& setup : setups) {
            std::vector<double> answers, held, busy;
            std::optional<ShareStats> last;
            for (int run = 0; run < options.singleRuns; ++run) {
                const RunResult result = RunRecorders(options, setup, work, journal, rows, 1);
                if (!result.allRecorded) {
                    throw std::runtime_error("a single recorder did not record (" + setup.name +
                                             ", " + std::to_string(rows) + " rows)");
                }
                answers.push_back(result.lastAnswerMs);
                if (result.stats) {
                    if (result.stats->claimsMs.size() != 1) {
                        throw std::runtime_error("a single recorder claimed the journal " +
                                                 std::to_string(result.stats->claimsMs.size()) +
                                                 " times");
                    }
                    held.push_back(result.stats->claimsMs.front());
                    busy.push_back(result.stats->linkBusyMs);
                    last = result.stats;
                }
            }
            if (last) {
                std::printf("| %s | %d | %lld | %.0f | %.0f | %lld | %s | %.0f | %.2f | %.1f |\n",
                            setup.name.c_str(), rows, size, Median(answers), Median(held),
                            last->Requests(), MiB(last->Bytes()).c_str(), Median(busy),
                            static_cast<double>(last->Bytes()) / static_cast<double>(size),
                            LoadAverage());
                // The search starts from these: the local disk's from the run without delays.
                holds[(setup.mbit > 0 ? 1 : -1) * rows] = Median(held);
                if (setup.mbit > 0) modelStats[rows] = *last;
            } else {
                std::printf("| %s | %d | %lld | %.0f | - | - | - | - | - | %.1f |\n",
                            setup.name.c_str(), rows, size, Median(answers), LoadAverage());
            }
            std::fflush(stdout);
        }
    }

    std::printf("\nThe same run by kind of file (requests; reads and writes with their bytes)\n\n");
    std::printf(
        "| rows | kind | requests | reads | read bytes | writes | written bytes | journal "
        "transfers |\n");
    std::printf("|---:|---|---:|---:|---:|---:|---:|---:|\n");
    for (const auto& [rows, stats] : modelStats) {
        const double size = static_cast<double>(fs::file_size(journals.at(rows)));
        for (const char* kind : KindNames) {
            const auto found = stats.kinds.find(kind);
            const KindCounters c = found == stats.kinds.end() ? KindCounters{} : found->second;
            std::printf("| %d | %s | %lld | %lld | %lld | %lld | %lld | %.2f |\n", rows, kind,
                        c.ops, c.readOps, c.readBytes, c.writeOps, c.writeBytes,
                        static_cast<double>(c.readBytes + c.writeBytes) / size);
        }
        std::printf("| %d | all | %lld | | | | | %.2f |\n", rows, stats.Requests(),
                    static_cast<double>(stats.Bytes()) / size);
    }
    for (const auto& [rows, stats] : modelStats) {
        std::printf("\nRequests of one run, %d rows:", rows);
        for (const auto& [operation, count] : stats.requests) {
            std::printf(" %s %lld,", operation.c_str(), count);
        }
        std::printf("\n");
    }
    std::fflush(stdout);
    return holds;
}

struct SearchOutcome {
    int largestAll = 0;    // the largest count that all recorded (0: none found)
    int smallestFail = 0;  // the smallest count that did not (0: none found)
    int runs = 0;
    double seconds = 0;
    std::string trail;  // "count:recorded/started" of every run
};

// The largest count of recorders started at once that all record. First a crowd a fifth above
// the estimate (from the single run's claim time and the 57 s the recorders wait); while every
// crowd records, the next is half as large again; once one has not, a little less than what the
// smallest such crowd recorded before its recorders gave up is the next guess, then bisection
// between the largest count that all recorded and the smallest that did not, for the runs given
// or until the two are within 5 % of each other.
SearchOutcome Search(const Options& options, const Setup& setup, const fs::path& work,
                     const fs::path& journal, int rows, double holdMs) {
    const Clock::time_point start = Clock::now();
    SearchOutcome outcome;
    const double estimate = 56'000 / std::max(holdMs + 10, 50.0);
    int next = std::max(4, static_cast<int>(std::ceil(estimate * 1.2)));
    int recordedAtFail = 0;  // what the smallest crowd that did not all record recorded
    for (int run = 0; run < options.searchRuns; ++run) {
        const RunResult result = RunRecorders(options, setup, work, journal, rows, next);
        ++outcome.runs;
        char step[128];
        std::snprintf(step, sizeof step, "%s%d: %d in %.0f s", outcome.trail.empty() ? "" : "; ",
                      next, result.recorded, result.lastAnswerMs / 1000);
        outcome.trail += step;
        if (result.stats && result.recorded > 0) {
            // What crossed the link for each row recorded, in journal sizes.
            std::snprintf(step, sizeof step, ", %.1f per row",
                          static_cast<double>(result.stats->Bytes()) /
                              static_cast<double>(fs::file_size(journal)) / result.recorded);
            outcome.trail += step;
        }
        std::fprintf(stderr,
                     "share_bench: %s, %d rows, %d at once: %d recorded, %d failed, %d "
                     "silent, last answer %.1f s%s\n",
                     setup.name.c_str(), rows, next, result.recorded, result.failed, result.silent,
                     result.lastAnswerMs / 1000, result.allRecorded ? "" : " (not all)");
        if (result.allRecorded) {
            outcome.largestAll = std::max(outcome.largestAll, next);
        } else if (outcome.smallestFail == 0 || next < outcome.smallestFail) {
            outcome.smallestFail = next;
            recordedAtFail = result.recorded;
        }
        // The next count to try.
        const int lo = outcome.largestAll;
        const int hi = outcome.smallestFail;
        if (hi == 0) {
            next = lo + (lo + 1) / 2;
        } else if (lo == 0) {
            // Nothing has all recorded yet: a little less than what the smallest crowd that did
            // not recorded (a smaller crowd polls less, but the ticks' random phases vary).
            next = std::max(1, std::min(hi - 1, recordedAtFail * 9 / 10));
        } else {
            if (hi - lo <= std::max(1, lo / 20)) break;  // within 5 %
            next = recordedAtFail > lo && recordedAtFail < hi ? recordedAtFail : (lo + hi) / 2;
        }
        if (next == hi || next == lo) break;
    }
    outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return outcome;
}

void MeasureCrowds(const Options& options, const fs::path& work,
                   const std::map<int, fs::path>& journals, const std::map<int, double>& holds) {
    std::printf(
        "\nThe largest number of recorders started at once on an N-row journal that all record "
        "(at most %d crowd%s each)\n\n",
        options.searchRuns, options.searchRuns == 1 ? "" : "s");
    std::printf(
        "| setup | rows | largest all recorded | smallest not all | crowds (started: recorded in s "
        "to the last answer, journal transfers per row) | search s | load |\n");
    std::printf("|---|---:|---:|---:|---|---:|---:|\n");
    std::fflush(stdout);
    for (const auto& [rows, journal] : journals) {
        for (const std::string& name : options.setups) {
            Setup setup;
            double hold = 0;
            if (name == "local") {
                setup = {"local disk", false, 0, 0};
                const auto found = holds.find(-rows);
                // Without a single run: the settle wait and a few milliseconds of work.
                hold = found != holds.end() ? found->second : 210;
            } else if (name == "share") {
                char label[64];
                std::snprintf(label, sizeof label, "model %.0f Mbit/s + %.1f ms", options.mbit,
                              options.latencyMs);
                setup = {label, true, options.latencyMs, options.mbit};
                const auto found = holds.find(rows);
                hold = found != holds.end() ? found->second : 1000;
            } else {
                throw std::invalid_argument("unknown setup " + name);
            }
            const SearchOutcome outcome = Search(options, setup, work, journal, rows, hold);
            const auto shown = [](int count) {
                return count == 0 ? std::string("-") : std::to_string(count);
            };
            std::printf("| %s | %d | %s | %s | %s | %.0f | %.1f |\n", setup.name.c_str(), rows,
                        shown(outcome.largestAll).c_str(), shown(outcome.smallestFail).c_str(),
                        outcome.trail.c_str(), outcome.seconds, LoadAverage());
            std::fflush(stdout);
        }
    }
}

std::vector<int> ParseCounts(const std::string& text) {
    std::vector<int> counts;
    std::stringstream split(text);
    for (std::string part; std::getline(split, part, ',');) {
        const int count = std::stoi(part);
        if (count < 2) throw std::invalid_argument("journals need at least 2 rows");
        counts.push_back(count);
    }
    return counts;
}

std::vector<std::string> ParseNames(const std::string& text) {
    std::vector<std::string> names;
    std::stringstream split(text);
    for (std::string part; std::getline(split, part, ',');) names.push_back(part);
    return names;
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    options.folder = fs::current_path();
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--quick") {
            options.searchRuns = 1;
            options.singleRuns = 1;
            continue;
        }
        if (option == "--skip-single") {
            options.single = false;
            continue;
        }
        if (option == "--skip-search") {
            options.search = false;
            continue;
        }
        if (i + 1 >= argc) throw std::invalid_argument(option + " needs a value");
        const std::string value = argv[++i];
        if (option == "--rows") {
            options.rows = ParseCounts(value);
        } else if (option == "--search-runs") {
            options.searchRuns = std::max(1, std::stoi(value));
        } else if (option == "--single-runs") {
            options.singleRuns = std::max(1, std::stoi(value));
        } else if (option == "--latency-ms") {
            options.latencyMs = std::stod(value);
        } else if (option == "--mbit") {
            options.mbit = std::stod(value);
        } else if (option == "--setups") {
            options.setups = ParseNames(value);
        } else if (option == "--folder") {
            options.folder = value;
        } else if (option == "--ledgra") {
            options.ledgra = value;
        } else if (option == "--sharefs") {
            options.sharefs = value;
        } else {
            throw std::invalid_argument("unknown option " + option);
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = ParseOptions(argc, argv);
        fs::create_directories(options.folder);
        const WorkFolder work(options.folder, "ledgra-share");
        std::map<int, fs::path> journals;
        for (const int rows : options.rows) {
            journals[rows] = PrepareJournal(options, work.Path() / "journals", rows);
        }
        std::map<int, double> holds;
        if (options.single) holds = MeasureSingle(options, work.Path(), journals);
        if (options.search) MeasureCrowds(options, work.Path(), journals, holds);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "share_bench: %s\n", error.what());
        return 1;
    }
}
