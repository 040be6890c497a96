// Recorders killed at any instant of their lives lose no journal: the next recorder puts back
// what a killed one had truncated, and no file of a killed run stays behind.
#include <gtest/gtest.h>
// Linux-only by nature: kills recorder processes with signals.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "journal_files.h"
#include "ledgra_host_session.h"
#include "platform/application.h"
#include "recorder_host.h"
#include "temporary_folder.h"

namespace recorder_program {

using testing_support::TemporaryFolder;
namespace {

// Recorders per round, all started at once, and the span of a recorder's life in which it may be
// killed: from its start past the end of an uncontended run (about 600 ms).
constexpr int RecordersPerRound = 3;
constexpr int KillsWanted = 40;
constexpr int LifeSpanMs = 800;

struct RoundResult {
    std::vector<std::string> recorded;  // students whose recorder answered 0
    int kills = 0;                      // recorders that died by the signal
};

// Starts one recorder per student at the same moment and kills each at its own random instant
// of the first LifeSpanMs, unless it has ended before.
RoundResult RunAndKill(const std::string& journal, const std::vector<std::string>& students,
                       std::mt19937& random) {
    const TemporaryFolder logs("ledgra-errors");
    platform::Application application("killed-recorders-test");
    ledgra_host::HostSession session(application, LEDGRA_PATH);
    session.SetEndGrace(std::chrono::hours(1));

    std::uniform_int_distribution<int> instant(1, LifeSpanMs);
    std::vector<std::unique_ptr<platform::Timer>> killers;
    for (const std::string& student : students) {
        ledgra_host::RecorderLaunch launch;
        launch.arguments = Arguments(journal, student)
                               .Set(2, std::to_string(session.HandleForNextRecorder()))
                               .list;
        launch.stderrPath = logs / (std::to_string(killers.size()) + ".err");
        launch.label = student;
        const auto index = static_cast<std::size_t>(session.Start(launch) - 1);

        auto killer = std::make_unique<platform::Timer>(application);
        killer->SetInterval(std::chrono::milliseconds(instant(random)));
        platform::Timer* const self = killer.get();
        killer->SetHandler([&session, index, self] {
            self->SetEnabled(false);
            // Not reaped yet, so the process id is still this recorder's.
            const ledgra_host::Recorder& recorder = session.Recorders()[index];
            if (!recorder.ended) ::kill(static_cast<pid_t>(recorder.pid), SIGKILL);
        });
        killer->SetEnabled(true);
        killers.push_back(std::move(killer));
    }
    session.Run();

    RoundResult result;
    for (const ledgra_host::Recorder& recorder : session.Recorders()) {
        if (recorder.answered && recorder.code == 0) result.recorded.push_back(recorder.label);
        if (recorder.ended && recorder.exitStatus == -1) ++result.kills;
    }
    return result;
}

TEST(KilledRecorders, NoJournalIsLostWhereverARecorderDies) {
    const TemporaryFolder folder("ledgra-killed");
    const std::string journal = folder / "group.xls";
    // No journal at first: the first round's recorders create it, and may die doing so.

    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);

    std::set<std::string> recorded;  // every student answered 0 for, in any round
    int kills = 0, rounds = 0, intactJournals = 0, rowsLost = 0, roundsLeavingACopy = 0;
    while (kills < KillsWanted && rounds < 3 * KillsWanted) {
        ++rounds;
        std::vector<std::string> students;
        for (int i = 0; i < RecordersPerRound; ++i) {
            students.push_back("Раунд " + std::to_string(rounds) + " студент " +
                               std::to_string(i + 1));
        }
        const RoundResult round = RunAndKill(journal, students, random);
        kills += round.kills;
        recorded.insert(round.recorded.begin(), round.recorded.end());

        if (Listing(folder.Path()).contains(".group.xls.rbk")) ++roundsLeavingACopy;
        // One more recorder, left alone, ends whatever a killed one left half done.
        const std::string closer = "Раунд " + std::to_string(rounds) + " проверка";
        const RecorderReport report = RunRecorder(Arguments(journal, closer).list);
        ASSERT_EQ(report.recorder.code, 0) << "round " << rounds << ": " << report.errors;
        recorded.insert(closer);

        // The closer, holding the run lock, also removed the killed runs' temporary workbooks.
        const std::set<std::string> left = Listing(folder.Path());
        ASSERT_EQ(left, std::set<std::string>{"group.xls"})
            << "round " << rounds << " left files behind";
        Sheet sheet;
        ASSERT_NO_THROW(sheet = ReadJournal(journal)) << "round " << rounds;
        ++intactJournals;
        std::map<std::string, int> rowsOf;
        for (std::size_t r = 1; r < sheet.size(); ++r) ++rowsOf[sheet[r][2]];
        for (const auto& [student, rows] : rowsOf) {
            EXPECT_EQ(rows, 1) << student << ", round " << rounds;
        }
        for (const std::string& student : recorded) {
            if (!rowsOf.contains(student)) {
                ++rowsLost;
                ADD_FAILURE() << "the row of " << student << " (answered 0) is lost, round "
                              << rounds;
            }
        }
        recorded.clear();
        for (const auto& [student, rows] : rowsOf) recorded.insert(student);
    }
    std::cout << "killed recorders: " << kills << " kills in " << rounds << " rounds, "
              << roundsLeavingACopy << " left a rollback copy to recover from, " << intactJournals
              << " journals intact, " << rowsLost << " rows lost\n";
    EXPECT_GE(kills, KillsWanted);
}

}  // namespace
}  // namespace recorder_program
