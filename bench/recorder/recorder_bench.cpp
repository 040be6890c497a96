// The recorder measured from the host's side:
//  1. the time from a recorder's start to its message on a 1,000-row journal (--rows), against the
//     protocol's floor of 500 ms (the first tick at 300 ms plus the 200 ms stamp wait);
//  2. many recorders started at the same moment on one new journal: the time until the last
//     message, how many recorded, how many answered -1 or not at all, and rows lost (recorders
//     that answered 0 without their row being in the journal exactly once).
//
//   recorder_bench [--runs N] [--rows 1000] [--counts 20,50,100,200] [--folder DIR]
//                  [--ledgra PATH]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ledgra_host_samples.h"
#include "ledgra_host_session.h"
#include "recorder_crowd.h"

namespace {

namespace fs = std::filesystem;
using recorder_crowd::Ms;
using recorder_crowd::StudentsIn;
using recorder_crowd::WorkFolder;

constexpr double FloorMs = 500;
// The goal allows 25 ms above the floor and is held against the median, not against the slowest
// run.
constexpr double LatencyGoalMs = 525;
constexpr const char* HostName = "recorder-bench";

struct Options {
    int runs = 15;
    int rows = 1000;  // rows of the journal the latency is measured on
    std::vector<int> counts = {20, 50, 100, 200};
    // Evaluated whenever an Options is made, even if --folder replaces it later, so a missing
    // temporary folder throws here; main reports it.
    fs::path folder = fs::temp_directory_path();
    std::string ledgra = LEDGRA_PATH;
};

// A journal of options.rows rows (1,000 unless told) that recorders have recorded into.
std::string PrepareJournal(const Options& options, const fs::path& folder) {
    const std::string journal = (folder / "prepared.xls").string();
    recorder_crowd::PrepareJournal(HostName, options.ledgra, journal, options.rows);
    return journal;
}

std::vector<ledgra_host::Recorder> RunAtOnce(const std::string& ledgra,
                                             const std::vector<std::vector<std::string>>& lists) {
    return recorder_crowd::RunAtOnce(HostName, ledgra, lists);
}

// Prepares one journal and times a single recorder on a new copy of it in each run. Preparation
// and copying stay outside the measured time, which is the answerTime that the session reports.
void MeasureLatency(const Options& options) {
    const WorkFolder work(options.folder, "ledgra-bench");
    const std::string prepared = PrepareJournal(options, work.Path());
    const std::string journal = (work.Path() / "journal.xls").string();

    std::vector<double> times;
    int failures = 0;
    for (int run = 0; run < options.runs; ++run) {
        // Overwriting the copy drops the row added by the run before, so each run starts from
        // exactly options.rows rows.
        fs::copy_file(prepared, journal, fs::copy_options::overwrite_existing);
        const auto recorders =
            RunAtOnce(options.ledgra, {ledgra_host::SampleResult(options.rows + run, journal)});
        const ledgra_host::Recorder& recorder = recorders.front();
        if (!recorder.answered || recorder.code != 0) {
            ++failures;
            // A failed run adds no time, so the figures describe successful runs only; the failure
            // still turns the verdict to "no".
            continue;
        }
        times.push_back(Ms(recorder.answerTime));
    }
    std::sort(times.begin(), times.end());
    const auto pick = [&](double fraction) {
        // Truncation picks the lower middle for an even number: 15 times give index 7, the true
        // median, while 4 times give index 1. The empty check must come first, because size() - 1
        // would wrap around on an empty list.
        return times.empty() ? 0.0 : times[static_cast<std::size_t>(fraction * (times.size() - 1))];
    };
    const double median = pick(0.5);
    std::printf(
        "\nRecorder: start to the host's message, one recorder, %d-row journal "
        "(%zu of %d runs recorded)\n\n",
        options.rows, times.size(), options.runs);
    std::printf(
        "| runs | min ms | median ms | max ms | floor ms | above floor ms | goal ms | "
        "met |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|:---:|\n");
    // When no run succeeds, the median is 0 and would pass the goal by itself; the test on
    // failures keeps the verdict at "no".
    std::printf("| %d | %.1f | %.1f | %.1f | %.0f | %.1f | %.0f | %s |\n", options.runs, pick(0.0),
                median, pick(1.0), FloorMs, median - FloorMs, LatencyGoalMs,
                failures == 0 && median <= LatencyGoalMs ? "yes" : "no");
    std::fflush(stdout);
}

// Each recorder started falls into exactly one of recorded, failed and silent, so these add up to
// started. A lost recorder is also counted in recorded, since that figure rests on the answer
// alone and not on the journal.
struct ConcurrencyRow {
    int started = 0;
    double lastMessageMs = 0;
    int recorded = 0;    // answered 0
    int failed = 0;      // answered -1
    int silent = 0;      // ended without answering
    int rows = 0;        // result rows in the journal
    int lost = 0;        // answered 0 but the row is missing or doubled
    int unreported = 0;  // rows of recorders that did not answer 0
};

// Starts count recorders on a path where no journal exists yet, then compares each answer with the
// saved rows. The comparison goes by student, so it holds only while the sample results of one
// crowd have different students.
ConcurrencyRow MeasureConcurrency(const Options& options, int count) {
    // A new folder for each call means that no rows of an earlier crowd can be counted.
    const WorkFolder work(options.folder, "ledgra-bench");
    const std::string journal = (work.Path() / "journal.xls").string();
    std::vector<std::vector<std::string>> lists;
    for (int i = 0; i < count; ++i) lists.push_back(ledgra_host::SampleResult(i, journal));

    const auto recorders = RunAtOnce(options.ledgra, lists);
    // Read only after RunAtOnce has returned, when every recorder has answered or ended. If no
    // journal was made, the map is empty and each answer of 0 counts as lost.
    const std::map<std::string, int> students = StudentsIn(journal);

    ConcurrencyRow row;
    row.started = count;
    for (const auto& [student, times] : students) row.rows += times;
    for (const ledgra_host::Recorder& recorder : recorders) {
        const auto found = students.find(recorder.label);
        const int times = found == students.end() ? 0 : found->second;
        if (!recorder.answered) {
            ++row.silent;
        } else {
            // Failures count here as well, so this is the time of the last answer of either kind;
            // silent recorders have no answer time to add.
            row.lastMessageMs = std::max(row.lastMessageMs, Ms(recorder.answerTime));
            if (recorder.code == ledgra_host::OutcomeRecorded) {
                ++row.recorded;
            } else {
                ++row.failed;
            }
        }
        const bool recordedAnswer = recorder.answered && recorder.code == 0;
        // An answer of 0 with the row present twice adds 1 to lost and 2 to rows. A recorder that
        // failed or stayed silent but left one row adds 1 to unreported instead.
        if (recordedAnswer && times != 1) ++row.lost;
        if (!recordedAnswer && times != 0) row.unreported += times;
    }
    return row;
}

void MeasureConcurrency(const Options& options) {
    std::printf("\nConcurrency: recorders started at once on one new journal\n\n");
    std::printf(
        "| recorders | last message s | recorded (0) | failed (-1) | no answer | "
        "rows in journal | rows lost | rows without a 0 |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    // Flushing here and after each row shows progress while the next crowd runs, even when the
    // output goes to a file or a pipe.
    std::fflush(stdout);
    for (const int count : options.counts) {
        const ConcurrencyRow row = MeasureConcurrency(options, count);
        std::printf("| %d | %.1f | %d | %d | %d | %d | %d | %d |\n", row.started,
                    row.lastMessageMs / 1000, row.recorded, row.failed, row.silent, row.rows,
                    row.lost, row.unreported);
        std::fflush(stdout);
    }
}

std::vector<int> ParseCounts(const std::string& text) {
    std::vector<int> counts;
    std::stringstream split(text);
    // "20,50" gives 20 and 50. An empty part, as in "20,,50", makes stoi throw, while an empty
    // text gives an empty list and so a table without rows.
    for (std::string part; std::getline(split, part, ',');) {
        const int count = std::stoi(part);
        if (count < 1) throw std::invalid_argument("counts must be positive");
        counts.push_back(count);
    }
    return counts;
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Each option takes a value, and this is checked before the name, so an unknown option in
        // last place is reported as needing a value.
        if (i + 1 >= argc) throw std::invalid_argument(option + " needs a value");
        // Steps past the value so that the loop does not read it as an option. When an option is
        // repeated, the last value wins.
        const std::string value = argv[++i];
        if (option == "--runs") {
            options.runs = std::stoi(value);
            if (options.runs < 1) throw std::invalid_argument("--runs must be positive");
        } else if (option == "--rows") {
            options.rows = std::stoi(value);
            // Two rows are the least that leave one written directly and one added by the recorder
            // in the prepared journal.
            if (options.rows < 2) throw std::invalid_argument("--rows must be at least 2");
        } else if (option == "--counts") {
            options.counts = ParseCounts(value);
        } else if (option == "--folder") {
            options.folder = value;
        } else if (option == "--ledgra") {
            options.ledgra = value;
        } else {
            throw std::invalid_argument("unknown option " + option);
        }
    }
    return options;
}

}  // namespace

// Latency comes first, and its table is flushed before the crowds start, so it survives a later
// failure. Catching exceptions here also lets the stack unwind, which removes the work folders
// before the program returns 1.
int main(int argc, char** argv) {
    try {
        const Options options = ParseOptions(argc, argv);
        MeasureLatency(options);
        MeasureConcurrency(options);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "recorder_bench: %s\n", error.what());
        return 1;
    }
}
