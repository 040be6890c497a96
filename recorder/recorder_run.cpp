#include "recorder/recorder_run.h"

#include <mutex>

#include "recorder/run_errors.h"
#include "recorder/temp_workbook.h"
#include "recorder/write_back.h"

namespace recorder {

RecorderRun::RecorderRun(const JournalArguments& args, Spreadsheets spreadsheets, RunHooks& hooks,
                         Buffers buffers, std::uint32_t claimStamp, std::uint32_t randomSeed)
    : path_(args.ResultsFile()),
      hooks_(hooks),
      claimStamp_(claimStamp),
      random_(randomSeed),
      control_([this] { return Facts(); }),
      claim_(path_, args, control_, hooks, buffers.work, claimStamp),
      edit_(args, claim_, control_, *this, spreadsheets, buffers.save, random_) {}

RecorderRun::~RecorderRun() = default;

// Asked under the run's mutex, on every change of state.
RunFacts RecorderRun::Facts() const {
    return {.heldFileOpen = claim_.Holding(),
            .rollbackCopyOpen = claim_.RollbackOpen(),
            .tempWorkbookNamed = !edit_.TempWorkbookLocked().empty(),
            .engineOwnsTheRun = control_.OwnerLocked() == edit_.EngineBackend()};
}

void RecorderRun::AskForFreshJournal() {
    const std::lock_guard lock(control_.Mutex());
    if (control_.StateLocked() != RunState::Polling || tickCount_ != 0) {
        throw std::logic_error("a fresh journal is asked for before the first tick");
    }
    edit_.AskForFreshJournal();
}

std::string RecorderRun::TempWorkbook() const {
    const std::lock_guard lock(control_.Mutex());
    return edit_.TempWorkbookLocked();
}

void RecorderRun::ClaimTick() {
    // A tick that was already due when the timer stopped finds the run past its claim.
    if (State() != RunState::Polling) return;
    ++tickCount_;
    edit_.SetNewFile(false);
    try {
        switch (claim_.Attempt()) {
            case JournalClaim::Outcome::Busy:
                Busy();
                return;
            case JournalClaim::Outcome::Lost:
                return;
            case JournalClaim::Outcome::Claimed:
                break;
        }
    } catch (const RunRefused& error) {
        FailRun(error);
        return;
    } catch (const RunOrderError&) {
        throw;
    } catch (const std::exception& error) {
        if (ResultsFileChanged(State())) {
            FailRun(error);
            return;
        }
        // Nothing has been changed yet: the error is shown, and the tick counts like a busy one,
        // so that a journal that keeps failing still ends the run at the tick limit.
        claim_.LetGo();
        if (State() == RunState::Locked) control_.MoveTo(RunState::Polling);
        ShowErrorBeforeClaim(error);
        Busy();
        return;
    }
    edit_.SetNewFile(claim_.Found() != FoundInFile::Journal);
    // Under the run lock no other run of this results file is alive: any temporary workbook of
    // it is one a killed run left behind.
    RemoveLeftTempWorkbooks(path_);
    hooks_.StopTimer();
    UpdateJournal();
}

// An error that keeps coming back tick after tick (a read-only journal) is shown once: on Windows
// each showing is a box that someone has to close.
void RecorderRun::ShowErrorBeforeClaim(const std::exception& error) {
    const std::runtime_error shown = ErrorNamingTheJournal(error);
    if (errorsShown_.insert(shown.what()).second) hooks_.ShowError(shown);
}

void RecorderRun::Busy() {
    if (tickCount_ < TickLimit) {
        DrawTickPhase();
        return;
    }
    hooks_.StopTimer();
    control_.MoveTo(RunState::TimedOut);
    UpdateJournal();
}

// Recorders started together tick together, and while one holds the journal every tick of the
// others lands in its hold: one claim per tick interval, so a crowd outlasts the tick limit.
// On its first busy tick each recorder therefore moves its ticks once, by a random part of the
// interval; the crowd then spreads over the whole interval and the next claim follows soon
// after each release. The interval, the settle wait and the tick limit stay as they are.
void RecorderRun::DrawTickPhase() {
    if (phaseDrawn_) return;
    phaseDrawn_ = true;
    const auto range = static_cast<std::int32_t>(TickInterval.count());
    hooks_.DelayNextTick(std::chrono::milliseconds(random_.Next(range)));
}

void RecorderRun::UpdateJournal() {
    if (State() == RunState::TimedOut) {
        NotifyHostAndQuit(OutcomeFailed);
        return;
    }
    JournalBackend* editing = &edit_.First();
    {
        const std::lock_guard lock(control_.Mutex());
        control_.SetOwnerLocked(editing);
    }
    hooks_.WatchUpdateRun(UpdateRunDeadline, [this] { AbandonUpdateRun(); });
    try {
        edit_.Edit(editing);
        if (!control_.TakeRunEnd(editing, RunState::WritingBack)) return;
        hooks_.StopWatchingUpdateRun();
        WriteBackAndLetGo(*editing);
    } catch (const RunAbandoned&) {
        return;
    } catch (const RunOrderError&) {
        throw;
    } catch (const std::exception& error) {
        FailRun(error, editing);
        return;
    }
    NotifyHostAndQuit(OutcomeRecorded);
}

// A leftover here does no harm: the next recorder finds the recorded new journal in the results
// file and only deletes the rollback copy.
void RecorderRun::WriteBackAndLetGo(JournalBackend& saved) {
    WriteBack(claim_, edit_.SavedJournal(saved), control_);
    {
        const std::lock_guard lock(control_.Mutex());
        edit_.RemoveTempWorkbookLocked();
    }
    LetGoAfterWriteBack(claim_);
}

std::runtime_error RecorderRun::ErrorNamingTheJournal(const std::exception& error) const {
    return recorder::ErrorNamingTheJournal(path_, edit_.TempWorkbookLocked(), edit_.ExcelFailure(),
                                           error);
}

void RecorderRun::FailRun(const std::exception& error, JournalBackend* editing) {
    if (editing != nullptr) CloseAnyWorkbook(*editing);
    // Closing may have waited for Excel as long as the watchdog allows.
    RunState failedIn = RunState::Polling;
    if (!control_.TakeRunEnd(editing, RunState::Failed, &failedIn)) return;
    hooks_.StopWatchingUpdateRun();
    hooks_.StopTimer();
    EndFailedRun(failedIn, ErrorNamingTheJournal(error));
    hooks_.Quit();
}

void RecorderRun::AbandonUpdateRun() {
    std::unique_lock lock(control_.Mutex());
    using enum RunState;
    // The watchdog watches the states in which the run waits for Excel; in any other the run has
    // taken its own end.
    const RunState failedIn = control_.StateLocked();
    if (failedIn != Claimed && failedIn != TempWorkbookWritten && failedIn != TakingOver &&
        failedIn != JournalSaved) {
        return;
    }
    if (edit_.TakeOverFromHungExcelLocked(HungExcelReason(excelCallPending_))) {
        lock.unlock();
        FinishWithTheEngine();
        hooks_.EndProgramNow();
        return;
    }
    control_.SetOwnerLocked(nullptr);
    control_.MoveToLocked(Abandoned);
    EndFailedRun(failedIn, ErrorNamingTheJournal(NotEditedInTime()));
    lock.unlock();
    hooks_.EndProgramNow();
}

// On the watchdog's thread, while the main thread may still be inside Excel: nothing here touches
// Excel, and the main thread's own steps stop at their next file step.
void RecorderRun::FinishWithTheEngine() noexcept {
    JournalBackend& engine = edit_.Engine();
    try {
        try {
            edit_.EditWith(engine);
            if (!control_.TakeRunEnd(&engine, RunState::WritingBack)) return;
            WriteBackAndLetGo(engine);
        } catch (const std::exception& error) {
            RunState failedIn = RunState::Polling;
            if (control_.TakeRunEnd(&engine, RunState::Failed, &failedIn)) {
                EndFailedRun(failedIn, ErrorNamingTheJournal(error));
            }
            return;
        }
        control_.MoveTo(RunState::Notified);
    } catch (const std::exception&) {
        // A state out of order: the rollback copy brings the journal back at the next claim.
        return;
    }
    try {
        hooks_.NotifyHost(OutcomeRecorded);
    } catch (const std::exception& error) {
        hooks_.ShowError(error);
    }
}

void RecorderRun::EndFailedRun(RunState failedIn, const std::exception& shown) {
    // The temporary workbook goes first: on a full disk the restore may need its space. One that
    // Excel still holds stays, for the next run to remove.
    edit_.RemoveTempWorkbookLocked();
    const Restore left = RestoreAndLetGo(claim_, failedIn, hooks_);
    // A restore that could not even begin leaves the whole new journal in the results file, and
    // the next recorder keeps it (the rollback copy names it as the new journal): the row is
    // recorded, and the host must not be told otherwise.
    try {
        hooks_.NotifyHost(left.newJournalWhole ? OutcomeRecorded : OutcomeFailed);
    } catch (const std::exception& notifyError) {
        hooks_.ShowError(notifyError);
    }
    hooks_.ShowError(shown);
}

void RecorderRun::NotifyHostAndQuit(std::int32_t code) {
    if (State() == RunState::WrittenBack) control_.MoveTo(RunState::Notified);
    try {
        hooks_.NotifyHost(code);
    } catch (const std::exception& error) {
        hooks_.ShowError(error);
    }
    hooks_.Quit();
}

}  // namespace recorder
