#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>

#include "platform/random.h"
#include "recorder/exceling/engine_excel.h"
#include "recorder/exceling/exceling.h"
#include "recorder/journal_arguments.h"
#include "recorder/journal_backend.h"
#include "recorder/journal_claim.h"
#include "recorder/journal_paths.h"
#include "recorder/run_state.h"
#include "recorder/watched_excel.h"

namespace recorder {

// What the update run is to build, decided by the claim and the update run itself: either flag
// makes it start a fresh journal, saved under a new name.
struct JournalFlags {
    bool FreshJournal = false;  // a new journal is wanted (argument 17 "True", or unprotect failed)
    bool NewFile = false;  // the claim created the results file, or an old journal was set aside
};

// Backup names are numbered from 0 to 99; the first number tried is drawn from 0 to 19.
inline constexpr int BackupNumberDrawn = 20;
inline constexpr int BackupNumbers = LastBackupNumber + 1;

// What a run can edit its journal with: Excel through automation (none where no Excel is to be
// tried), and the embedded engine.
struct Spreadsheets {
    exceling::ExcelAutomation* excel = nullptr;
    exceling::EngineExcel* engine = nullptr;
};

// The update run's edit of the journal: opening it, appending the result and saving it, through
// one backend at a time (journal_backend.h), with the temporary workbook and the backup names
// that takes. The backend the run starts with is chosen here, once; when it is Excel and any of
// its operations fails (but the unprotect, whose failure means a wrong password), the engine
// takes over and edits anew from the work buffer, starting from what Excel decided: an old
// journal Excel already set aside is not set aside twice.
//
// Its temporary workbook's path, the flags, the reason Excel failed and the run's owner are
// guarded by the run's mutex (RunControl), which the watchdog's thread takes too; every file step
// checks, under that mutex, that its backend still owns the run.
class JournalEdit {
  public:
    JournalEdit(const JournalArguments& args, JournalClaim& claim, RunControl& control,
                ExcelCallWatch& watch, Spreadsheets spreadsheets, std::span<std::byte> save,
                platform::RandomGenerator& random);
    ~JournalEdit();

    // Starts Excel's application object (ExcelStartApplication) and chooses the backend the run
    // starts with: the engine when Excel is not registered or did not start in the time allowed,
    // Excel otherwise. Any other failure here is met again when the run creates its first
    // workbook, and the engine then takes over.
    void StartExcelAhead() noexcept;
    JournalBackend& First() { return *first_; }
    JournalBackend& Engine() { return *engine_; }
    const JournalBackend* EngineBackend() const { return engine_.get(); }
    // Whether the engine edited the journal in Excel's place: after Excel had failed, or had not
    // started in time.
    bool EngineTookOver() const;

    // Before the update run, on the main thread alone.
    void AskForFreshJournal() { flags_.FreshJournal = true; }
    void SetNewFile(bool created) { flags_.NewFile = created; }

    // The whole edit with `editing` (the first backend) and, when that is Excel and it fails,
    // with the engine; `editing` follows the backend that edits. Throws RunAbandoned when the
    // backend no longer owns the run.
    void Edit(JournalBackend*& editing);
    // One backend's edit, from Claimed to JournalSaved.
    void EditWith(JournalBackend& backend);
    // The saved journal's bytes, in the save buffer, once `backend` has saved it.
    std::span<const std::byte> SavedJournal(JournalBackend& backend);

    // With the run's mutex taken: hands the run from Excel, which did not answer, to the engine
    // (TakingOver), for the watchdog's thread to edit. False when Excel does not own the run.
    bool TakeOverFromHungExcelLocked(const std::string& why);
    // What Excel failed with, when the engine took over; empty otherwise. Read by the thread that
    // ends the run.
    const std::string& ExcelFailure() const { return excelFailure_; }
    // With the run's mutex taken (or by the thread that ends the run): the temporary workbook.
    const std::string& TempWorkbookLocked() const { return temp_; }
    // With the run's mutex taken: deletes the temporary workbook; one Excel still holds stays,
    // for the next run to remove.
    void RemoveTempWorkbookLocked() noexcept;

  private:
    class Files;
    enum class ExistingJournal { CurrentLayout, OldLayout, Locked };

    // Hands the run from Excel, which failed with `error`, to the engine.
    void TakeOverFromExcel(JournalBackend& excel, const std::exception& error);
    ExistingJournal OpenExistingJournal(exceling::ExcelAutomation& excel,
                                        const std::string& password);
    void AppendResult(JournalBackend& backend, Files& files, const std::string& password,
                      bool fresh);
    void SaveJournal(JournalBackend& backend, Files& files);

    // The file steps a backend asks for, each under the run's mutex.
    std::string CopyToTempWorkbook(const JournalBackend& backend);
    std::string NameFreshTempWorkbook(const JournalBackend& backend);
    void SetOldJournalAside(const JournalBackend& backend, ExistingJournal existing);
    template <typename Take>
    void TakeAFreeBackupName(Take take);
    std::span<const std::byte> ReadSavedJournal();

    const JournalArguments& args_;
    const std::string path_;  // the results file
    JournalClaim& claim_;
    RunControl& control_;
    std::span<std::byte> save_;  // the saved journal on its way back
    platform::RandomGenerator& random_;

    exceling::ExcelAutomation* excel_;              // none: the engine only
    std::unique_ptr<JournalBackend> excelBackend_;  // over excel_, watched
    std::unique_ptr<JournalBackend> engine_;        // the embedded engine
    JournalBackend* first_ = nullptr;               // the backend the update run starts with
    std::string excelStartFailure_;                 // why Excel did not start ahead, if it did not

    // Guarded by the run's mutex from the claim on.
    std::string temp_;  // the temporary workbook's path, once the run has chosen it
    JournalFlags flags_;
    std::string excelFailure_;
};

}  // namespace recorder
