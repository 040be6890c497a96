// Application, Workbooks and Workbook: the objects that open, make, save and close workbooks.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tests/windows/excel_standin/automation_error.h"
#include "tests/windows/excel_standin/busy_filter.h"
#include "tests/windows/excel_standin/environment_value.h"
#include "tests/windows/excel_standin/excel_constants.h"
#include "tests/windows/excel_standin/excel_objects.h"
#include "tests/windows/excel_standin/prompts.h"
#include "tests/windows/excel_standin/saving.h"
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

// The name under which LEDGRA_STANDIN_BLOCK_ON makes the Application's creation block.
constexpr std::string_view kStartBlocks = "Application";

}  // namespace

bool IsBookMemberName(std::string_view name) {
    return NamesMember(kApplicationMembers, name) || NamesMember(kWorkbooksMembers, name) ||
           NamesMember(kWorkbookMembers, name);
}

IDispatch* NewApplication(ServerKind kind) {
    auto context = std::make_shared<CallContext>();
    context->log = CallLog::Open();
    auto state = std::make_shared<ApplicationState>();
    int busyCalls = 0;
    try {
        state->prompts = PromptMode::FromEnvironment();
        state->trustCenter = TrustCenter::FromEnvironment();
        context->blocked = BlockedCalls::FromEnvironment([](std::string_view name) {
            return SameWord(name, kStartBlocks) || IsBookMemberName(name) ||
                   IsSheetMemberName(name);
        });
        busyCalls = BusyCallsFromEnvironment();
        if (busyCalls > 0 && kind != ServerKind::Local) {
            throw std::invalid_argument(
                "LEDGRA_STANDIN_BUSY_CALLS: only the local server receives calls that it can "
                "reject as busy");
        }
    } catch (const std::exception& error) {
        context->log->Write(std::string("Application refused: ") + error.what());
        throw;
    }
    // An Excel that waits at its start for an answer nobody gives (a sign-in, an activation or a
    // first-run window): the client's creation waits with it, then fails.
    if (context->blocked.Blocks(kStartBlocks)) {
        try {
            BlockCall(context->blocked, *context->log, std::string(kStartBlocks));
        } catch (const std::exception& error) {
            context->log->Write(std::string("Application refused: ") + error.what());
            throw;
        }
    }
    // An Excel that is slow to start, but starts.
    if (const int seconds = WholeNumber(L"LEDGRA_STANDIN_START_SECONDS", 0); seconds > 0) {
        context->log->Write("Starting for " + std::to_string(seconds) + " s");
        ::Sleep(static_cast<DWORD>(seconds) * 1000);
    }
    context->log->Write("Application create");
    if (busyCalls > 0) RejectIncomingCallsAsBusy(busyCalls, context->log);
    return new Application(std::move(context), std::move(state));
}

Application::Application(std::shared_ptr<const CallContext> context,
                         std::shared_ptr<ApplicationState> state)
    : DispatchObject("Application", kApplicationMembers, std::move(context)),
      state_(std::move(state)) {}

void Application::Perform(DISPID, Access, const Arguments& arguments, VARIANT* result) {
    // Workbooks: the collection, or with an index the workbook itself.
    const VARIANT* index = arguments.Find(0);
    if (index == nullptr) {
        ReturnNew<Workbooks>(result, Context(), state_);
        return;
    }
    int n = IntFrom(*index);
    if (n < 1 || static_cast<std::size_t>(n) > state_->books.size()) {
        throw AutomationError(DISP_E_BADINDEX, "Workbooks(" + std::to_string(n) + ")");
    }
    ReturnNew<Workbook>(result, Context(), state_, state_->books[n - 1]);
}

Workbooks::Workbooks(std::shared_ptr<const CallContext> context,
                     std::shared_ptr<ApplicationState> state)
    : DispatchObject("Workbooks", kWorkbooksMembers, std::move(context)),
      state_(std::move(state)) {}

void Workbooks::Perform(DISPID id, Access, const Arguments& arguments, VARIANT* result) {
    auto opened = std::make_shared<OpenBook>();
    if (id == kAdd) {
        if (arguments.Find(0) != nullptr) {
            throw std::invalid_argument("Workbooks.Add: this stand-in makes only blank workbooks");
        }
        opened->book.emplace(workbook::Workbook::New());
    } else {
        std::string path = TextFrom(arguments.Required(0));
        opened->file = BookFile::Hold(path);
        try {
            opened->book.emplace(workbook::Workbook::FromBytes(opened->file.ReadAll(), path));
        } catch (const std::exception& error) {
            throw std::runtime_error("'" + path + "' could not be opened: " + error.what());
        }
    }
    if (id == kOpen && state_->trustCenter.protectedView) {
        // Excel shows the workbook in a Protected View window, outside the Workbooks collection;
        // the window keeps the file until the Application goes. The stand-in gives no Workbook.
        Log().Write("Protected View: '" + opened->file.Path() + "' is not a member of Workbooks");
        state_->protectedView.push_back(opened);
        if (result != nullptr) {
            result->vt = VT_DISPATCH;
            result->pdispVal = nullptr;
        }
        return;
    }
    state_->books.push_back(opened);
    ReturnNew<Workbook>(result, Context(), state_, opened);
}

Workbook::Workbook(std::shared_ptr<const CallContext> context,
                   std::shared_ptr<ApplicationState> application, std::shared_ptr<OpenBook> book)
    : DispatchObject("Workbook", kWorkbookMembers, std::move(context)),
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
            ReturnNew<Worksheet>(result, Context(), SheetRef{book_, n});
            return;
        }
        case kSave:
            Save("Save");
            return;
        case kSaveAs:
            SaveAs(arguments);
            return;
        case kClose: {
            // Without an answer Excel asks whether to save the changes.
            const VARIANT* saveChanges = arguments.Find(0);
            if (saveChanges == nullptr) {
                Prompt(application_->prompts, Log(), "Save Changes",
                       "Do you want to save the changes you made to '" + Name() + "'?");
            }
            if (BoolFrom(*saveChanges)) Save("Close");
            book_->Close();
            std::erase(application_->books, book_);
            return;
        }
        default:
            throw AutomationError(DISP_E_MEMBERNOTFOUND, "no such member");
    }
}

std::string Workbook::Name() const {
    return book_->file.IsHeld() ? book_->file.Path() : std::string("a new workbook");
}

void Workbook::Save(std::string_view member) {
    if (!book_->file.IsHeld()) {
        throw std::runtime_error("the workbook has no file yet: save it with SaveAs first");
    }
    if (application_->trustCenter.blocksExcel95Save &&
        book_->Get().FileFormat() == workbook::Format::Biff5) {
        RefuseBlockedSave(Log(), member);
    }
    if (application_->prompts.AsksBefore("Save")) {
        Prompt(application_->prompts, Log(), "Compatibility Checker",
               "'" + Name() + "' has features that earlier versions of Excel do not support.");
    }
    SaveOverItsFile(book_->file, book_->Get().Serialize(), Log());
}

void Workbook::SaveAs(const Arguments& arguments) {
    const workbook::Workbook& book = book_->Get();
    const std::string name = NameForExcel5(TextFrom(arguments.Required(0)));
    const VARIANT* format = arguments.Find(1);
    if (format == nullptr || IntFrom(*format) != kExcel5FileFormat) {
        throw std::invalid_argument(
            "SaveAs: this stand-in writes only FileFormat:=39 (Excel 5.0/95 workbook)");
    }
    if (application_->trustCenter.blocksExcel95Save) RefuseBlockedSave(Log(), "SaveAs");
    if (book.FileFormat() != workbook::Format::Biff5 || book.CodePage() != 1251) {
        throw std::invalid_argument(
            "SaveAs: this stand-in writes format 39 only from an Excel 5.0/95 workbook of code "
            "page 1251");
    }
    if (application_->prompts.AsksBefore("SaveAs")) {
        Prompt(application_->prompts, Log(), "Compatibility Checker",
               "'" + name + "' would lose features that earlier versions of Excel do not support.");
    }
    const std::string replaceQuestion =
        "A file named '" + name + "' already exists in this location. Do you want to replace it?";
    if (FileExists(name) || !WriteNewFile(name, book.Serialize())) {
        Prompt(application_->prompts, Log(), "Confirm Save As", replaceQuestion);
    }
    book_->file.Release();
    book_->file = BookFile::Hold(name);
}

}  // namespace excel_standin
