#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "recorder/exceling/engine_excel.h"
#include "recorder/exceling/exceling.h"
#include "recorder/watched_excel.h"

namespace recorder {

// The files of a run as a backend uses them. Each file step runs under the run's lock on its
// files, and only while the backend still edits the run's journal: once another has taken over,
// a step throws and the backend's edit ends.
class JournalFiles {
  public:
    virtual ~JournalFiles() = default;
    // The results file's previous contents, in the work buffer.
    virtual std::span<const std::byte> PreviousContents() const = 0;
    // Where a saved journal goes on its way back into the results file.
    virtual std::span<std::byte> SaveBuffer() = 0;
    // Writes the previous contents into a new temporary workbook, closed; returns its path.
    virtual std::string CopyPreviousToTempWorkbook() = 0;
    // Chooses a temporary workbook's path under which no file stands, for a fresh journal.
    virtual std::string NameFreshTempWorkbook() = 0;
    // Sets the temporary workbook, which holds the old journal, aside under a free backup name.
    virtual void SetTempWorkbookAside() = 0;
    // Reads the temporary workbook into the save buffer; returns its bytes there.
    virtual std::span<const std::byte> ReadTempWorkbook() = 0;
};

// Where a run edits its journal, with the Excel operations the journal layout uses: Excel, on a
// temporary workbook beside the results file, or the embedded engine, on the run's buffers. A
// run edits with one; when Excel fails, the engine edits once more from the same buffers.
class JournalBackend {
  public:
    virtual ~JournalBackend() = default;

    // The operations on this backend's workbook 1 and worksheet.
    virtual exceling::ExcelAutomation& Excel() = 0;
    // Whether this is Excel, which the engine takes over from when it fails.
    virtual bool IsExcel() const = 0;

    // Opens the previous journal as workbook 1.
    virtual void OpenJournal(JournalFiles& files) = 0;
    // Keeps the previous journal, whose workbook has just been closed, under a free backup name.
    virtual void KeepOldJournal(JournalFiles& files) = 0;
    // A new workbook 1 for a fresh journal.
    virtual void NewJournal(JournalFiles& files) = 0;
    // The first free row of the opened journal as its bytes show it, for FindFreeRow to confirm;
    // none where the search itself costs nothing.
    virtual std::optional<int> ProposedFreeRow(JournalFiles& files) = 0;
    // Saves workbook 1, a fresh journal under a new name, and closes it.
    virtual void SaveJournal(JournalFiles& files, bool fresh) = 0;
    // The saved journal's bytes, in the save buffer.
    virtual std::span<const std::byte> SavedJournal(JournalFiles& files) = 0;
};

// Closes the backend's workbook 1 without saving, if one is open: what an edit that failed
// leaves behind.
void CloseAnyWorkbook(JournalBackend& backend);

// Excel through `excel`, every operation watched by `watch`.
std::unique_ptr<JournalBackend> MakeExcelBackend(exceling::ExcelAutomation& excel,
                                                 ExcelCallWatch& watch);
// The embedded engine.
std::unique_ptr<JournalBackend> MakeEngineBackend(exceling::EngineExcel& engine);

}  // namespace recorder
