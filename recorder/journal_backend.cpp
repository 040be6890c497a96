#include "recorder/journal_backend.h"

#include <exception>

#include "recorder/free_row.h"

namespace recorder {

namespace {

// Excel works on files: the previous journal goes to a temporary workbook that Excel opens and
// saves in place, a fresh journal is saved under a temporary workbook's name, and the saved file
// is read back by name after Excel has closed it.
class ExcelBackend final : public JournalBackend {
  public:
    ExcelBackend(exceling::ExcelAutomation& excel, ExcelCallWatch& watch) : excel_(excel, watch) {}

    exceling::ExcelAutomation& Excel() override { return excel_; }
    bool IsExcel() const override { return true; }

    void OpenJournal(JournalFiles& files) override {
        excel_.ExcelOpenWorkbook(files.CopyPreviousToTempWorkbook());
    }

    // Excel closed the copy without saving it, so it still holds the old journal.
    void KeepOldJournal(JournalFiles& files) override { files.SetTempWorkbookAside(); }

    void NewJournal(JournalFiles& files) override {
        temp_ = files.NameFreshTempWorkbook();
        excel_.ExcelNewWorkbook();
    }

    // Excel reads one cell per call: the engine reads the same bytes in memory first.
    std::optional<int> ProposedFreeRow(JournalFiles& files) override {
        return ProposeFreeRow(files.PreviousContents());
    }

    void SaveJournal(JournalFiles&, bool fresh) override {
        if (fresh) {
            excel_.ExcelSaveWorkbookAs(temp_);
        } else {
            excel_.ExcelSaveWorkbook();
        }
        excel_.ExcelCloseWorkbook();
    }

    std::span<const std::byte> SavedJournal(JournalFiles& files) override {
        return files.ReadTempWorkbook();
    }

  private:
    WatchedExcel excel_;
    std::string temp_;  // the fresh journal's name
};

// The engine reads the journal from the work buffer and saves it into the save buffer: no
// temporary workbook goes over the journal's file server, except for an old journal's backup.
class EngineBackend final : public JournalBackend {
  public:
    explicit EngineBackend(exceling::EngineExcel& engine) : engine_(engine) {}

    exceling::ExcelAutomation& Excel() override { return engine_; }
    bool IsExcel() const override { return false; }

    void OpenJournal(JournalFiles& files) override {
        engine_.ExcelOpenWorkbookBytes(files.PreviousContents());
    }

    // Through a temporary workbook, set aside as Excel's copy is: a backup name never stands over
    // a part of a journal, even after a power cut.
    void KeepOldJournal(JournalFiles& files) override {
        files.CopyPreviousToTempWorkbook();
        files.SetTempWorkbookAside();
    }

    void NewJournal(JournalFiles&) override { engine_.ExcelNewWorkbook(); }

    std::optional<int> ProposedFreeRow(JournalFiles&) override { return std::nullopt; }

    void SaveJournal(JournalFiles& files, bool) override {
        saved_ = files.SaveBuffer().first(engine_.ExcelSaveWorkbookBytes(files.SaveBuffer()));
        engine_.ExcelCloseWorkbook();
    }

    std::span<const std::byte> SavedJournal(JournalFiles&) override { return saved_; }

  private:
    exceling::EngineExcel& engine_;
    std::span<const std::byte> saved_;
};

}  // namespace

std::unique_ptr<JournalBackend> MakeExcelBackend(exceling::ExcelAutomation& excel,
                                                 ExcelCallWatch& watch) {
    return std::make_unique<ExcelBackend>(excel, watch);
}

std::unique_ptr<JournalBackend> MakeEngineBackend(exceling::EngineExcel& engine) {
    return std::make_unique<EngineBackend>(engine);
}

void CloseAnyWorkbook(JournalBackend& backend) {
    try {
        backend.Excel().ExcelCloseWorkbook();
    } catch (const std::exception&) {
        // No workbook was open.
    }
}

}  // namespace recorder
