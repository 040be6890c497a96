#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <set>
#include <span>
#include <stdexcept>
#include <string>

#include "common/host_contract.h"
#include "platform/random.h"
#include "recorder/journal_arguments.h"
#include "recorder/journal_backend.h"
#include "recorder/journal_claim.h"
#include "recorder/journal_edit.h"
#include "recorder/run_hooks.h"
#include "recorder/run_state.h"
#include "recorder/run_timing.h"
#include "recorder/watched_excel.h"

namespace recorder {

using common::HostNotifyMessage;
using common::OutcomeFailed;
using common::OutcomeRecorded;

// One recorder's claim of the results file and its update of the journal.
//
// The run has four rooms, and this class only keeps the order of their steps, the watchdog's
// hand-off and the run's end: the claim (journal_claim.h), the edit with its backends
// (journal_edit.h), the write-back and the restore (write_back.h), and the state itself
// (run_state.h). A run goes through these states of RunState, in this order, every change
// through one transition check and one check of what must hold in the state entered:
//
//  Polling. Ticking; nothing of the results file is held between ticks. A busy file or a lost
//     stamp comes back here; the attempts running out end the run TimedOut (the host hears -1).
//  Locked. HeldFile has the results file open under the run lock, untouched. A rollback copy
//     found beside it now (".<name>.rbk", see rollback_copy.h) is a killed run's, since every
//     run removes its own before it lets the lock go; it is dealt with first (below).
//  Stamped. The file's previous contents (WorkSize bytes, none when the claim created it) are in
//     the work buffer and in a complete rollback copy flushed to the disk with its folder. Only
//     then was the file truncated and stamped. A lost stamp removes the copy again: the winner
//     holds the journal now.
//  Claimed. The stamp held through the settle wait, and the file was emptied again through
//     HeldFile.
//  TempWorkbookWritten. The run edits with one backend (journal_backend.h): Excel where it is
//     installed, the embedded engine where it is not. Excel gets a unique "tempfrt*" beside the
//     results file, named after it (see temp_workbook.h), written through the handle that created
//     it: for an existing journal a copy of the work buffer, which Excel opens; for a fresh
//     journal (a new results file, argument 17, or a journal set aside) a name where no file
//     stands, for SaveAs. A journal it cannot append to (an old layout, or a sheet it cannot
//     unprotect) is renamed from there to a free backup name. The engine opens the work buffer
//     itself and writes a temporary workbook only for such a backup.
//  TakingOver. Excel failed or did not answer; the engine edits anew (below).
//  JournalSaved. The result row is in, the sheet protected, the workbook saved (Excel: into the
//     temporary workbook, in place or under its name for a fresh journal; the engine: into the
//     save buffer) and closed.
//  WritingBack. The saved journal's length and checksum are recorded in the rollback copy and
//     flushed, then the journal goes through the save buffer into HeldFile.
//  NewJournalInFile. The whole new journal is in the results file, not yet flushed.
//  WrittenBack. Flushed: from here the result counts as recorded. The temporary workbook is
//     deleted, the rollback copy deleted and HeldFile closed, which releases the lock; a failure
//     among these is no failure of the run. (New names are durable already: a created results
//     file's by the rollback copy's folder flush, a backup's by the flush that followed its
//     rename.)
//  Notified. The host received 0 and the program ends.
// A run that does not get there ends TimedOut, Failed (restored, the host told) or Abandoned
// (given up by its watchdog).
//
// When an Excel operation fails (any but the unprotect, whose failure means a wrong password), the
// engine takes the run over (TakingOver): Excel's workbook is closed, its temporary workbook
// removed, and the engine edits the journal anew from the work buffer, starting from what Excel
// had decided (an old journal that Excel already set aside is not set aside twice). The run then
// fails only when the engine refuses the journal too, showing both causes. Nothing is shown when
// the engine records: an Excel that cannot finish is what `ledgra-host --check-folder` reports.
//
// A watchdog watches Claimed to JournalSaved, where the run waits for Excel: when the run has not
// reached its write-back within UpdateRunDeadline, or an Excel operation has not returned within
// ExcelCallDeadline, the main thread is stuck inside Excel, and the watchdog's thread takes the
// run over with the engine itself (touching nothing of Excel's), writes back, tells the host and
// ends the program. The run is owned by one backend at a time, changed under one mutex: the main
// thread's file steps and the choice of the run's end check it, so that only one thread ever
// ends the run, and a backend that has been taken over from goes no further. When the engine
// itself does not finish, the watchdog restores the results file as a failed run does, tells
// the host -1 and ends the program.
//
// What makes a restore possible: from the claim until the write-back has completed, the previous
// journal's bytes lie intact in the work buffer (nothing writes to it after the claim: the saved
// journal comes back through the save buffer), and HeldFile keeps the results file open under the
// run lock. Any failure before WrittenBack is reached therefore deletes the temporary workbook (its
// space may be needed), puts those bytes back into the results file through HeldFile and flushes
// it (or deletes the file when the claim created it), then deletes the rollback copy, and tells
// the host -1. A killed run cannot do that; the rollback copy does it for the next run, which in
// Locked decides from the disk alone which journal is the last complete one:
//  - the copy is incomplete (wrong length or checksum): the run died while writing it, before
//    the truncation, so the results file is whole; the copy is deleted;
//  - the copy records a new journal and the results file holds exactly that (length and
//    checksum): the run died after its write-back; the copy is deleted;
//  - otherwise the run died between its truncation and the end of its write-back: the results
//    file gets the copy's journal back, flushed, and then the copy is deleted.
// The run then reads the results file as usual, so the restored journal is the one it appends to.
class RecorderRun : private ExcelCallWatch {
  public:
    struct Buffers {
        std::span<std::byte> work;  // WorkBuffer: the results file's previous contents
        std::span<std::byte> save;  // the saved journal on its way back
    };
    using Spreadsheets = recorder::Spreadsheets;

    RecorderRun(const JournalArguments& args, Spreadsheets spreadsheets, RunHooks& hooks,
                Buffers buffers, std::uint32_t claimStamp, std::uint32_t randomSeed);
    ~RecorderRun() override;

    // Asks for a fresh journal (argument 17), before the first tick.
    void AskForFreshJournal();
    RunState State() const { return control_.State(); }
    std::int32_t TickCount() const { return tickCount_; }
    std::int32_t WorkSize() const { return claim_.WorkSize(); }
    std::uint32_t ClaimStamp() const { return claimStamp_; }
    bool Holding() const { return claim_.Holding(); }
    // The temporary workbook of the current run (empty before the update run made one).
    std::string TempWorkbook() const;
    // Whether the engine edited the journal in Excel's place (see JournalEdit::EngineTookOver).
    bool EngineTookOver() const { return edit_.EngineTookOver(); }

    // Starts Excel's application object before the claim (ExcelStartApplication), so that the
    // journal is not held while Excel starts, and chooses the backend the run starts with (see
    // JournalEdit::StartExcelAhead).
    void StartExcelAhead() noexcept { edit_.StartExcelAhead(); }

    // One tick of the polling timer: one claim attempt; on a claim, or when the attempts have
    // run out, the update run.
    void ClaimTick();

    // The update run (the timer is stopped): appends the result, writes the journal back,
    // notifies the host and ends the program. On any error the results file gets back its
    // previous contents, the host receives -1, the error is shown and the program ends.
    void UpdateJournal();

    // Sends the outcome and requests the end; when argument 2 is no integer the error is shown
    // and the program ends all the same.
    void NotifyHostAndQuit(std::int32_t code);

    // What the watchdog does, on its own thread, when the update run has not reached its write-back
    // in time or an Excel operation has not returned: while Excel edits, the engine takes the run
    // over on this thread, writes back and tells the host; when the engine edits already (or
    // cannot record), the results file gets back its previous contents and the host -1. Then the
    // program ends at once. Nothing when the run has already taken its own end.
    void AbandonUpdateRun();

  private:
    RunFacts Facts() const;
    void Busy();
    void DrawTickPhase();
    // Ends the run as failed unless `editing`, the backend the failure met (none before the
    // update run), no longer owns it.
    void FailRun(const std::exception& error, JournalBackend* editing = nullptr);
    // Restores the results file of a run that failed in state `failedIn`, tells the host and shows
    // `shown`: the end of a failed run. Only the thread that took the run's end calls it.
    void EndFailedRun(RunState failedIn, const std::exception& shown);
    // The watchdog's thread, having taken the run over from a hung Excel: the engine's edit, the
    // write-back and the host's answer.
    void FinishWithTheEngine() noexcept;
    // The saved journal of `saved` into the results file, then the run lets go of its files.
    void WriteBackAndLetGo(JournalBackend& saved);
    // The error to show (run_errors.h). Only the thread that ends the run, or the main thread
    // before the update run, asks.
    std::runtime_error ErrorNamingTheJournal(const std::exception& error) const;
    void ShowErrorBeforeClaim(const std::exception& error);

    // ExcelCallWatch: every operation of the Excel backend.
    void ExcelCallBegins() override {
        excelCallPending_ = true;
        hooks_.ExcelCallBegins(ExcelCallDeadline);
    }
    void ExcelCallReturned() override {
        excelCallPending_ = false;
        hooks_.ExcelCallReturned();
    }

    const std::string path_;  // the results file (argument 3)
    RunHooks& hooks_;
    const std::uint32_t claimStamp_;
    platform::RandomGenerator random_;

    // The watchdog's thread touches, besides hooks_: control_, under its own mutex; through edit_,
    // the temporary workbook's path, the flags and the reason Excel failed, under that mutex too,
    // and the backup names' draws from random_, inside the file steps that hold it; and, once it
    // has taken the run over or its end, claim_'s HeldFile, rollback copy, WorkSize and what was
    // found, which the main thread changes no more after the claim, and the save buffer, which
    // only the owning backend writes. excelCallPending_ is atomic. Nothing else.
    RunControl control_;
    JournalClaim claim_;
    JournalEdit edit_;
    std::atomic<bool> excelCallPending_{false};  // an Excel operation has not returned yet

    std::int32_t tickCount_ = 0;
    bool phaseDrawn_ = false;            // the first busy tick has moved this recorder's ticks
    std::set<std::string> errorsShown_;  // the error texts shown before the claim
};

}  // namespace recorder
