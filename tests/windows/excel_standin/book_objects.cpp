// Application, Workbooks and Workbook: the objects that open, make, save and close workbooks.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "tests/windows/excel_standin/automation_error.h"
#include "tests/windows/excel_standin/excel_constants.h"
#include "tests/windows/excel_standin/excel_objects.h"
#include "tests/windows/excel_standin/variant_values.h"

namespace excel_standin {

namespace {

enum : DISPID {
    kWorkbooks = 1,
    kAdd = 1,
    kOpen,
    kWorksheets = 1,
    kSave,
    kSaveAs,
    kClose,
};

const Member kApplicationMembers[] = {
    {.id = kWorkbooks, .name = L"Workbooks", .get = true, .parameters = {L"Index"}},
};

const Member kWorkbooksMembers[] = {
    {.id = kAdd, .name = L"Add", .call = true, .parameters = {L"Template"}},
    {.id = kOpen, .name = L"Open", .call = true, .parameters = {L"Filename"}},
};

const Member kWorkbookMembers[] = {
    {.id = kWorksheets, .name = L"Worksheets", .get = true, .parameters = {L"Index"}},
    {.id = kSave, .name = L"Save", .call = true},
    {.id = kSaveAs, .name = L"SaveAs", .call = true, .parameters = {L"FileName", L"FileFormat"}},
    {.id = kClose, .name = L"Close", .call = true, .parameters = {L"SaveChanges"}},
};

// The recorder's workbooks are temporary copies whose bytes their owner writes back and flushes;
// flushing here as well would only add disk waits.
constexpr workbook::Durability kSaveDurability = workbook::Durability::LeaveToSystem;

}  // namespace

IDispatch* NewApplication() {
    auto log = CallLog::Open();
    log->Write("Application create");
    return new Application(log, std::make_shared<ApplicationState>());
}

Application::Application(std::shared_ptr<CallLog> log, std::shared_ptr<ApplicationState> state)
    : DispatchObject("Application", kApplicationMembers, std::move(log)),
      state_(std::move(state)) {}

void Application::Perform(DISPID, Access, const Arguments& arguments, VARIANT* result) {
    // Workbooks: the collection, or with an index the workbook itself.
    const VARIANT* index = arguments.Find(0);
    if (index == nullptr) {
        ReturnNew<Workbooks>(result, Log(), state_);
        return;
    }
    int n = IntFrom(*index);
    if (n < 1 || static_cast<std::size_t>(n) > state_->books.size()) {
        throw AutomationError(DISP_E_BADINDEX, "Workbooks(" + std::to_string(n) + ")");
    }
    ReturnNew<Workbook>(result, Log(), state_, state_->books[n - 1]);
}

Workbooks::Workbooks(std::shared_ptr<CallLog> log, std::shared_ptr<ApplicationState> state)
    : DispatchObject("Workbooks", kWorkbooksMembers, std::move(log)), state_(std::move(state)) {}

void Workbooks::Perform(DISPID id, Access, const Arguments& arguments, VARIANT* result) {
    auto opened = std::make_shared<OpenBook>();
    if (id == kAdd) {
        if (arguments.Find(0) != nullptr) {
            throw std::invalid_argument("Workbooks.Add: this stand-in makes only blank workbooks");
        }
        opened->book.emplace(workbook::Workbook::New());
    } else {
        std::string path = TextFrom(arguments.Required(0));
        try {
            opened->book.emplace(workbook::Workbook::Open(path));
        } catch (const std::exception& error) {
            throw std::runtime_error("'" + path + "' could not be opened: " + error.what());
        }
    }
    state_->books.push_back(opened);
    ReturnNew<Workbook>(result, Log(), state_, opened);
}

Workbook::Workbook(std::shared_ptr<CallLog> log, std::shared_ptr<ApplicationState> application,
                   std::shared_ptr<OpenBook> book)
    : DispatchObject("Workbook", kWorkbookMembers, std::move(log)),
      application_(std::move(application)),
      book_(std::move(book)) {}

void Workbook::Perform(DISPID id, Access, const Arguments& arguments, VARIANT* result) {
    workbook::Workbook& book = book_->Get();
    switch (id) {
        case kWorksheets: {
            int n = IntFrom(arguments.Required(0));
            if (n < 1 || n > book.SheetCount()) {
                throw AutomationError(DISP_E_BADINDEX, "Worksheets(" + std::to_string(n) + ")");
            }
            ReturnNew<Worksheet>(result, Log(), SheetRef{book_, n});
            return;
        }
        case kSave:
            book.Save(kSaveDurability);
            return;
        case kSaveAs: {
            std::string path = TextFrom(arguments.Required(0));
            const VARIANT* format = arguments.Find(1);
            if (format == nullptr || IntFrom(*format) != kExcel5FileFormat) {
                throw std::invalid_argument(
                    "SaveAs: this stand-in writes only FileFormat:=39 (Excel 5.0/95 workbook)");
            }
            book.SaveAs(path, kSaveDurability);
            return;
        }
        case kClose:
            // Without an answer Excel would ask; the stand-in closes without saving.
            if (const VARIANT* saveChanges = arguments.Find(0);
                saveChanges && BoolFrom(*saveChanges)) {
                book.Save(kSaveDurability);
            }
            Close();
            return;
        default:
            throw AutomationError(DISP_E_MEMBERNOTFOUND, "no such member");
    }
}

void Workbook::Close() {
    book_->book.reset();
    std::erase(application_->books, book_);
}

}  // namespace excel_standin
