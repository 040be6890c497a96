#include "recorder/journal_edit.h"

#include <mutex>
#include <stdexcept>
#include <utility>

#include "platform/automation.h"
#include "platform/file_system.h"
#include "platform/os_error.h"
#include "recorder/journal_layout.h"
#include "recorder/journal_paths.h"
#include "recorder/run_errors.h"
#include "recorder/temp_workbook.h"

namespace recorder {

namespace {

// Whoever may write the journal's folder may have put a link, or another file's second name, in
// place of the old journal's copy: what the rename moved is then no backup of the journal, and
// it goes again.
void KeepOnlyARealBackup(const std::string& backup) {
    try {
        platform::File(backup, platform::OpenMode::TempRead).Close();
    } catch (const platform::OsError& error) {
        if (error.Code() != platform::ErrorAccessDenied) throw;
        platform::TryDeleteFile(backup);
        throw RunRefused(
            "The old journal could not be kept: another file took the place of its copy " + backup);
    }
}

}  // namespace

// A backend's view of the run's files: every step is one of the run's file steps, for this
// backend only.
class JournalEdit::Files final : public JournalFiles {
  public:
    Files(JournalEdit& edit, const JournalBackend& backend) : edit_(edit), backend_(backend) {}

    std::span<const std::byte> PreviousContents() const override {
        return edit_.claim_.PreviousContents();
    }
    std::span<std::byte> SaveBuffer() override { return edit_.save_; }
    std::string CopyPreviousToTempWorkbook() override { return edit_.CopyToTempWorkbook(backend_); }
    std::string NameFreshTempWorkbook() override { return edit_.NameFreshTempWorkbook(backend_); }
    void SetTempWorkbookAside() override { edit_.SetOldJournalAside(backend_, kept_); }
    std::span<const std::byte> ReadTempWorkbook() override { return edit_.ReadSavedJournal(); }

    // What the journal that a backup is about to keep was found to be.
    void Keeping(ExistingJournal kept) { kept_ = kept; }

  private:
    JournalEdit& edit_;
    const JournalBackend& backend_;
    ExistingJournal kept_ = ExistingJournal::OldLayout;
};

JournalEdit::JournalEdit(const JournalArguments& args, JournalClaim& claim, RunControl& control,
                         ExcelCallWatch& watch, Spreadsheets spreadsheets,
                         std::span<std::byte> save, platform::RandomGenerator& random)
    : args_(args),
      path_(claim.Path()),
      claim_(claim),
      control_(control),
      save_(save),
      random_(random),
      excel_(spreadsheets.excel) {
    if (spreadsheets.engine == nullptr) throw std::logic_error("a run needs the engine");
    engine_ = MakeEngineBackend(*spreadsheets.engine);
    if (excel_ != nullptr) excelBackend_ = MakeExcelBackend(*excel_, watch);
    first_ = excelBackend_ ? excelBackend_.get() : engine_.get();
}

JournalEdit::~JournalEdit() = default;

// The one place where the run's first backend is chosen.
void JournalEdit::StartExcelAhead() noexcept {
    if (excel_ == nullptr) return;
    try {
        excel_->ExcelStartApplication();
    } catch (const platform::AutomationClassNotRegistered&) {
        first_ = engine_.get();  // no Excel on this computer
    } catch (const platform::AutomationStartTimedOut& error) {
        // Another try would wait as long again, with the journal claimed meanwhile.
        first_ = engine_.get();
        excelStartFailure_ = error.what();
    } catch (const std::exception&) {
        // The first workbook's creation tries again; should it fail, the engine takes over.
    }
}

bool JournalEdit::EngineTookOver() const {
    const std::lock_guard lock(control_.Mutex());
    // Every failure of an installed Excel is told in excelFailure_.
    return control_.OwnerLocked() == engine_.get() && !excelFailure_.empty();
}

void JournalEdit::Edit(JournalBackend*& editing) {
    JournalBackend& first = *editing;
    if (!excelStartFailure_.empty()) {
        // The engine edits in the place of an Excel that did not start.
        const std::lock_guard lock(control_.Mutex());
        excelFailure_ = excelStartFailure_;
    }
    try {
        EditWith(first);
        return;
    } catch (const RunAbandoned&) {
        throw;
    } catch (const RunOrderError&) {
        throw;
    } catch (const RunRefused&) {
        throw;  // the run's own decision, which the engine would come to as well
    } catch (const std::exception& error) {
        if (&first != excelBackend_.get()) throw;
        TakeOverFromExcel(first, error);
    }
    editing = engine_.get();
    EditWith(*editing);
}

void JournalEdit::TakeOverFromExcel(JournalBackend& excel, const std::exception& error) {
    CloseAnyWorkbook(excel);
    const std::lock_guard lock(control_.Mutex());
    if (control_.OwnerLocked() != &excel) throw RunAbandoned();
    control_.SetOwnerLocked(engine_.get());
    control_.MoveToLocked(RunState::TakingOver);
    // An Excel that is not installed is no failure worth telling.
    if (dynamic_cast<const platform::AutomationClassNotRegistered*>(&error) == nullptr) {
        excelFailure_ = error.what();
    }
    // Excel's copy or its fresh journal; one that Excel still holds stays, for the next run.
    RemoveTempWorkbookLocked();
}

bool JournalEdit::TakeOverFromHungExcelLocked(const std::string& why) {
    if (!excelBackend_ || control_.OwnerLocked() != excelBackend_.get()) return false;
    control_.SetOwnerLocked(engine_.get());
    control_.MoveToLocked(RunState::TakingOver);
    excelFailure_ = why;
    // One that the hung Excel still holds stays, for the next run to remove.
    RemoveTempWorkbookLocked();
    return true;
}

void JournalEdit::EditWith(JournalBackend& backend) {
    Files files(*this, backend);
    exceling::ExcelAutomation& excel = backend.Excel();
    const std::string password = args_.Password();
    bool existing = false;
    control_.FileStep(backend, [&] { existing = !flags_.NewFile && !flags_.FreshJournal; });
    bool opened = false;
    if (existing) {
        backend.OpenJournal(files);
        const ExistingJournal found = OpenExistingJournal(excel, password);
        opened = found == ExistingJournal::CurrentLayout;
        if (!opened) {
            // The old journal is kept beside the results file, whether its layout is an old one
            // or its sheet cannot be unprotected.
            files.Keeping(found);
            backend.KeepOldJournal(files);
        }
    }
    if (!opened) {
        backend.NewJournal(files);
        excel.ExcelSelectSheet(1);
        WriteHeaderRow(excel);
    }
    AppendResult(backend, files, password, !opened);
    SaveJournal(backend, files);
}

std::span<const std::byte> JournalEdit::SavedJournal(JournalBackend& backend) {
    Files files(*this, backend);
    return backend.SavedJournal(files);
}

// Written through the handle that created it, and closed before Excel opens it: Excel opens a
// workbook for reading and writing, which no other handle that can write the file allows.
std::string JournalEdit::CopyToTempWorkbook(const JournalBackend& backend) {
    std::string copy;
    control_.FileStep(backend, [&] {
        RemoveTempWorkbookLocked();
        platform::File created = CreateTempWorkbook(path_);
        temp_ = created.Path();
        created.WriteExactAt(0, claim_.PreviousContents());
        // Created owner-only; should it become the backup, it is as readable as the journal was.
        created.CopyPermissionsFrom(claim_.HeldFile());
        created.Close();
        control_.MoveToLocked(RunState::TempWorkbookWritten);
        copy = temp_;
    });
    return copy;
}

// The new workbook is saved under a name where no file stands: Excel's SaveAs onto an existing
// file waits for a confirmation nobody can give.
std::string JournalEdit::NameFreshTempWorkbook(const JournalBackend& backend) {
    std::string name;
    control_.FileStep(backend, [&] {
        RemoveTempWorkbookLocked();
        temp_ = FreeTempWorkbookName(path_);
        control_.MoveToLocked(RunState::TempWorkbookWritten);
        name = temp_;
    });
    return name;
}

JournalEdit::ExistingJournal JournalEdit::OpenExistingJournal(exceling::ExcelAutomation& excel,
                                                              const std::string& password) {
    excel.ExcelSelectSheet(1);
    bool unprotected = true;
    try {
        excel.ExcelUnprotectSheet(password);
    } catch (const std::exception&) {
        unprotected = false;
    }
    if (unprotected && excel.ExcelGetCell(1, LayoutMarkerColumn) == LayoutMarker()) {
        return ExistingJournal::CurrentLayout;
    }
    excel.ExcelCloseWorkbook();
    return unprotected ? ExistingJournal::OldLayout : ExistingJournal::Locked;
}

// A fresh journal needs no search: its first free row is row 2. Excel confirms the row that the
// journal's bytes propose with two reads rather than reading one cell for every row.
void JournalEdit::AppendResult(JournalBackend& backend, Files& files, const std::string& password,
                               bool fresh) {
    exceling::ExcelAutomation& excel = backend.Excel();
    const int row = fresh ? 2 : FindFreeRow(excel, backend.ProposedFreeRow(files));
    WriteResultRow(excel, args_, row);
    excel.ExcelProtectSheet(password);
}

// A fresh journal is saved under a new name, an opened one in place. FreshJournal is cleared once
// the save has worked: should the engine take over from here, it still starts a fresh journal.
void JournalEdit::SaveJournal(JournalBackend& backend, Files& files) {
    bool fresh = false;
    control_.FileStep(backend, [&] { fresh = flags_.NewFile || flags_.FreshJournal; });
    backend.SaveJournal(files, fresh);
    control_.FileStep(backend, [&] {
        flags_.FreshJournal = false;
        control_.MoveToLocked(RunState::JournalSaved);
    });
}

void JournalEdit::RemoveTempWorkbookLocked() noexcept {
    if (!temp_.empty()) platform::TryDeleteFile(temp_);
    temp_.clear();
}

// Offers `take` the backup names of the journal until it takes one: the drawn number first, then
// the others of 0-19, then 20 upwards. `take` throws OsError ErrorFileExists for a name that is
// taken; when none is left the run is refused.
template <typename Take>
void JournalEdit::TakeAFreeBackupName(Take take) {
    const int drawn = random_.Next(BackupNumberDrawn);
    for (int i = 0; i < BackupNumbers; ++i) {
        const int n = i < BackupNumberDrawn ? (drawn + i) % BackupNumberDrawn : i;
        try {
            take(BackupPath(path_, n));
            return;
        } catch (const platform::OsError& error) {
            if (error.Code() != platform::ErrorFileExists) throw;
        }
    }
    throw RunRefused("No free backup name is left for the old journal beside " + path_);
}

// The temporary workbook still holds the old journal: renamed by name, it becomes the backup. What
// the run is to build next changes in the same step, so that a backend taking over never sets
// the same journal aside twice.
void JournalEdit::SetOldJournalAside(const JournalBackend& backend, ExistingJournal existing) {
    control_.FileStep(backend, [&] {
        // Once the write-back has replaced the journal, the backup is its only copy: its bytes
        // reach the disk before it takes the backup's name, and that name before the write-back.
        platform::File(temp_, platform::OpenMode::TempWrite, platform::Truncation::Deferred)
            .FlushToDisk();
        TakeAFreeBackupName([&](const std::string& backup) {
            platform::RenameNoReplace(temp_, backup);
            temp_.clear();
            KeepOnlyARealBackup(backup);
        });
        platform::FlushFolder(ExtractDirPart(path_));
        if (existing == ExistingJournal::OldLayout) {
            flags_.NewFile = true;
        } else {
            flags_.FreshJournal = true;
        }
    });
}

std::span<const std::byte> JournalEdit::ReadSavedJournal() {
    std::string temp;
    {
        const std::lock_guard lock(control_.Mutex());
        temp = temp_;
    }
    platform::File saved(temp, platform::OpenMode::TempRead);
    const std::int64_t size = saved.Size();
    if (size > static_cast<std::int64_t>(save_.size())) {
        throw RunRefused("The saved journal is larger than " + std::to_string(save_.size()) +
                         " bytes and cannot be written back");
    }
    const auto contents = save_.first(static_cast<std::size_t>(size));
    saved.ReadExactAt(0, contents);
    saved.Close();
    return contents;
}

}  // namespace recorder
