// A small client of the "Excel.Application" stand-in, to check a registration by hand under Wine:
//   excel_standin_client.exe inproc|local FOLDER
// creates the Application in the given server kind, makes a workbook, writes and reads cells,
// saves it into FOLDER (a Windows path) with named arguments, opens it again, checks the errors
// a wrong password and a missing file raise, prints what it sees and the time calls take, and ends
// with exit code 0 when everything came out as expected, 1 when not.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/windows/excel_standin/com_api.h"
#include "winapi/wide_text.h"
// After com_api.h, which it needs: the command line split into arguments.
#include <shellapi.h>

namespace {

// Check raises this count and main reads it once Run has returned, so a failed check that lets Run
// go on still ends the program with exit code 1.
int failures = 0;

// Only records the outcome and never stops the run: where later steps depend on a check, the
// caller has to test the condition again and return.
void Check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    if (!ok) ++failures;
}

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    // The factor 1000.0 comes first so that the arithmetic is in floating point: 25,000 ticks at
    // 10,000,000 ticks a second give 2.5 ms, not 0.
    return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) /
           static_cast<double>(frequency.QuadPart);
}

LARGE_INTEGER Now() {
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return now;
}

std::string Utf8(BSTR text) {
    // The length comes from the BSTR itself, so embedded null characters survive. A null BSTR
    // gives an empty string, which suits error fields that a server left unset.
    return text ? platform::win32::Utf8FromWide(std::wstring_view(text, ::SysStringLen(text))) : "";
}

// One reference to an object, released at the end of its scope.
class Object {
  public:
    Object() = default;
    // Takes over a reference the caller already holds, without AddRef. A borrowed pointer passed
    // here would be released once too often.
    explicit Object(IDispatch* object) : object_(object) {}
    Object(Object&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    // The swap hands the old reference to `other`, whose destructor releases it; moving an object
    // onto itself changes nothing.
    Object& operator=(Object&& other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Object() {
        if (object_) object_->Release();
    }
    IDispatch* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    IDispatch* object_ = nullptr;
};

// The outcome of one Invoke: its result, its value and the error description, if any.
struct Outcome {
    // Starts as a failure, so an outcome that no call has filled cannot pass for S_OK.
    HRESULT result = E_FAIL;
    VARIANT value{};
    std::string source, description;
    SCODE scode = 0;

    Outcome() { ::VariantInit(&value); }
    // Releases an object or frees a string still held in `value`. Copying is deleted because two
    // copies would each release the same reference.
    ~Outcome() { ::VariantClear(&value); }
    Outcome(const Outcome&) = delete;
    Outcome& operator=(const Outcome&) = delete;
    // The returned object, whose reference passes to the caller.
    Object TakeObject() {
        if (value.vt != VT_DISPATCH) return Object();
        // Marking the variant empty leaves pdispVal readable for the next line but keeps the
        // destructor from releasing the reference that the new Object now owns.
        value.vt = VT_EMPTY;
        return Object(value.pdispVal);
    }
};

VARIANT I4(int n) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = n;
    return v;
}

VARIANT Bool(bool b) {
    VARIANT v = I4(0);
    v.vt = VT_BOOL;
    // VARIANT_TRUE is -1, not 1, so the C++ bool cannot simply be assigned.
    v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

// A by-reference variant of a value owned by the caller.
template <class T>
VARIANT Ref(VARTYPE type, T* target) {
    VARIANT v = I4(0);
    // Only the address is stored: the target must outlive the call, and clearing such a variant
    // does not free it.
    v.vt = type | VT_BYREF;
    v.byref = target;
    return v;
}

// Invokes `member` with `positional` arguments (first to last) and then `named` ones; for a
// property put `named` holds only the value. The variants belong to the caller.
void Invoke(Outcome& out, IDispatch* object, const wchar_t* member, WORD flags,
            std::vector<VARIANT> positional,
            std::vector<std::pair<const wchar_t*, VARIANT>> named = {}) {
    // GetIDsOfNames wants the member first and its argument names after it, so ids[0] is the
    // member and ids[i + 1] belongs to named[i]. For SaveAs, ids[1] is FileName and ids[2] is
    // FileFormat.
    std::vector<LPOLESTR> names{const_cast<LPOLESTR>(member)};
    bool put = flags == DISPATCH_PROPERTYPUT;
    // The value of a put comes with a null name, which must not reach the lookup.
    if (!put) {
        for (auto& [name, value] : named) names.push_back(const_cast<LPOLESTR>(name));
    }
    std::vector<DISPID> ids(names.size());
    out.result = object->GetIDsOfNames(IID_NULL, names.data(), static_cast<UINT>(names.size()),
                                       LOCALE_USER_DEFAULT, ids.data());
    // The member is not called when a name is unknown; the lookup's own error stays in `out`,
    // which is how the Application.Visible check sees DISP_E_UNKNOWNNAME.
    if (FAILED(out.result)) return;
    // Named arguments first, then the positional ones last to first.
    std::vector<VARIANT> arguments;
    std::vector<DISPID> namedIds;
    for (std::size_t i = 0; i < named.size(); ++i) {
        arguments.push_back(named[i].second);
        // Automation marks the value of a put with this reserved identifier instead of a looked-up
        // one.
        namedIds.push_back(put ? DISPID_PROPERTYPUT : ids[i + 1]);
    }
    // Cells(2, 3) = text thus becomes the array {text, 3, 2} with one named identifier, which
    // covers the first element.
    for (auto it = positional.rbegin(); it != positional.rend(); ++it) arguments.push_back(*it);
    DISPPARAMS parameters{arguments.data(), namedIds.data(), static_cast<UINT>(arguments.size()),
                          static_cast<UINT>(namedIds.size())};
    // Zeroed, so that the three strings freed below are null, which SysFreeString accepts, when
    // the server reports no error.
    EXCEPINFO error{};
    out.result = object->Invoke(ids[0], IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters,
                                put ? nullptr : &out.value, &error, nullptr);
    // The error description is read for this result alone; after other failures the texts stay
    // empty and scode stays 0.
    if (out.result == DISP_E_EXCEPTION) {
        out.source = Utf8(error.bstrSource);
        out.description = Utf8(error.bstrDescription);
        out.scode = error.scode;
    }
    ::SysFreeString(error.bstrSource);
    ::SysFreeString(error.bstrDescription);
    ::SysFreeString(error.bstrHelpFile);
}

// Both flags together let the server answer whether it treats the member as a property or as a
// method.
constexpr WORD kGet = DISPATCH_PROPERTYGET | DISPATCH_METHOD;

// A failed call and a result that is no object both give an empty Object; the result code is lost,
// so checks that need it use Invoke directly.
Object GetObject(IDispatch* object, const wchar_t* member, std::vector<VARIANT> positional) {
    Outcome out;
    Invoke(out, object, member, kGet, std::move(positional));
    return out.TakeObject();
}

std::string Hex(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

// The steps build on one another: the workbook filled first is saved, closed and opened again.
// `application` is declared before the other objects and so is released after them, and all of
// them are gone before main calls CoUninitialize.
void Run(DWORD context, const std::wstring& folder) {
    CLSID clsid;
    LARGE_INTEGER start = Now();
    HRESULT found = ::CLSIDFromProgID(L"Excel.Application", &clsid);
    LARGE_INTEGER afterLookup = Now();
    Check(SUCCEEDED(found), "CLSIDFromProgID(\"Excel.Application\") " + Hex(found));
    if (FAILED(found)) return;
    IDispatch* created = nullptr;
    HRESULT made = ::CoCreateInstance(clsid, nullptr, context, IID_IDispatch,
                                      reinterpret_cast<void**>(&created));
    LARGE_INTEGER afterCreate = Now();
    Check(SUCCEEDED(made), "CoCreateInstance " + Hex(made));
    if (FAILED(made)) return;
    Object application(created);
    std::printf("time: CLSIDFromProgID %.2f ms, CoCreateInstance %.1f ms\n",
                Milliseconds(start, afterLookup), Milliseconds(afterLookup, afterCreate));

    {
        // The block releases the collection and the reference that Add returned, so the workbook
        // is then reached through Workbooks(1), counting from 1.
        Object workbooks = GetObject(application.get(), L"Workbooks", {});
        Outcome added;
        Invoke(added, workbooks.get(), L"Add", DISPATCH_METHOD, {});
        Check(added.result == S_OK && added.value.vt == VT_DISPATCH, "Workbooks.Add");
    }
    Object book = GetObject(application.get(), L"Workbooks", {I4(1)});
    Object sheet = GetObject(book.get(), L"Worksheets", {I4(1)});
    Check(book && sheet, "Workbooks(1).Worksheets(1)");
    if (!sheet) return;

    // These variables exist to have addresses: the put passes row, column and text by reference,
    // while the read below passes the same indexes by value.
    LONG row = 2, column = 3;
    BSTR text = ::SysAllocString(L"Проверка 1");
    Outcome put;
    Invoke(put, sheet.get(), L"Cells", DISPATCH_PROPERTYPUT,
           {Ref(VT_I4, &row), Ref(VT_I4, &column)}, {{nullptr, Ref(VT_BSTR, &text)}});
    Check(put.result == S_OK, "Cells(2, 3) = \"Проверка 1\" by reference");
    {
        Object cell = GetObject(sheet.get(), L"Cells", {I4(2), I4(3)});
        // Borrows the pointer that `cell` owns, without AddRef, so this variant must not be
        // cleared.
        VARIANT asObject = I4(0);
        asObject.vt = VT_DISPATCH;
        asObject.pdispVal = cell.get();
        VARIANT asText;
        ::VariantInit(&asText);
        // Converting an object to text makes the system read the object's default member, so this
        // tests that member without naming it.
        HRESULT changed =
            ::VariantChangeTypeEx(&asText, &asObject, LOCALE_USER_DEFAULT, 0, VT_BSTR);
        Check(changed == S_OK && Utf8(asText.bstrVal) == "Проверка 1",
              "VariantChangeTypeEx(Cells(2, 3), VT_BSTR) = \"" + Utf8(asText.bstrVal) + "\"");
        ::VariantClear(&asText);
        Object font = GetObject(cell.get(), L"Font", {});
        Outcome bold;
        Invoke(bold, font.get(), L"Bold", DISPATCH_PROPERTYPUT, {}, {{nullptr, Bool(true)}});
        Check(bold.result == S_OK, "Cells(2, 3).Font.Bold = True");
    }
    ::SysFreeString(text);

    Outcome protect, unprotect;
    // The two passwords differ only in the case of one letter, so the refusal also shows that case
    // counts.
    BSTR password = ::SysAllocString(L"secret"), wrong = ::SysAllocString(L"Secret");
    VARIANT passwordArgument = I4(0), wrongArgument = I4(0);
    passwordArgument.vt = wrongArgument.vt = VT_BSTR;
    // The variants only borrow the strings, which are freed by hand after both calls.
    passwordArgument.bstrVal = password;
    wrongArgument.bstrVal = wrong;
    Invoke(protect, sheet.get(), L"Protect", DISPATCH_METHOD, {passwordArgument});
    Invoke(unprotect, sheet.get(), L"Unprotect", DISPATCH_METHOD, {wrongArgument});
    Check(protect.result == S_OK, "Protect(\"secret\")");
    Check(unprotect.result == DISP_E_EXCEPTION && unprotect.scode == static_cast<SCODE>(0x800A03EC),
          "Unprotect(\"Secret\") " + Hex(unprotect.result) + " scode " + Hex(unprotect.scode) +
              " from '" + unprotect.source + "': " + unprotect.description);
    ::SysFreeString(password);
    ::SysFreeString(wrong);

    // SaveAs never overwrites (Excel would ask "Confirm Save As"): a file left by an earlier
    // check goes first.
    BSTR path = ::SysAllocString((folder + L"\\standin-client.xls").c_str());
    ::DeleteFileW(path);
    Outcome saved;
    // Both arguments go by name and none by position, one by reference and one by value.
    Invoke(saved, book.get(), L"SaveAs", DISPATCH_METHOD, {},
           {{L"FileName", Ref(VT_BSTR, &path)}, {L"FileFormat", I4(39)}});
    Check(saved.result == S_OK,
          "SaveAs(FileName:=..., FileFormat:=39) " + Hex(saved.result) + " " + saved.description);
    Outcome otherFormat;
    Invoke(otherFormat, book.get(), L"SaveAs", DISPATCH_METHOD, {},
           {{L"FileName", Ref(VT_BSTR, &path)}, {L"FileFormat", I4(56)}});
    Check(otherFormat.result == DISP_E_EXCEPTION,
          "SaveAs(FileFormat:=56) refused: " + otherFormat.description);
    Outcome closed;
    Invoke(closed, book.get(), L"Close", DISPATCH_METHOD, {Bool(false)});
    Check(closed.result == S_OK, "Close(False)");
    // `book` and `sheet` still hold references after the close, so this call reaches a live object
    // whose workbook is closed and expects an error raised by the server.
    Outcome afterClose, unknown;
    Invoke(afterClose, sheet.get(), L"Cells", kGet, {I4(1), I4(1)});
    Check(afterClose.result == DISP_E_EXCEPTION,
          "a worksheet of the closed workbook: " + afterClose.description);
    Invoke(unknown, application.get(), L"Visible", kGet, {});
    Check(unknown.result == DISP_E_UNKNOWNNAME, "Application.Visible " + Hex(unknown.result));

    // Timings: a property put, and a call that returns an object which is then released.
    constexpr int kRounds = 50;
    // Fetched anew, because the first collection was released at the end of its block.
    Object workbooks = GetObject(application.get(), L"Workbooks", {});
    VARIANT pathArgument = I4(0);
    pathArgument.vt = VT_BSTR;
    pathArgument.bstrVal = path;
    Outcome opened;
    Invoke(opened, workbooks.get(), L"Open", DISPATCH_METHOD, {pathArgument});
    // Only the value is emptied here; opened.result remains for the check on the next line.
    Object reopened = opened.TakeObject();
    Check(opened.result == S_OK, "Workbooks.Open(the saved file)");
    if (!reopened) return;
    Object again = GetObject(reopened.get(), L"Worksheets", {I4(1)});
    LARGE_INTEGER before = Now();
    // Fills rows 3 to 52 of column 1, which leaves Cells(2, 3) untouched for the read below. Each
    // round costs a name lookup as well as the call.
    for (int i = 0; i < kRounds; ++i) {
        Outcome cellPut;
        Invoke(cellPut, again.get(), L"Cells", DISPATCH_PROPERTYPUT, {I4(3 + i), I4(1)},
               {{nullptr, I4(i)}});
    }
    LARGE_INTEGER afterPuts = Now();
    for (int i = 0; i < kRounds; ++i)
        Object cell = GetObject(again.get(), L"Cells", {I4(2), I4(3)});
    LARGE_INTEGER afterGets = Now();
    std::printf("time: Cells put %.3f ms per call; Cells get + release %.3f ms per call\n",
                Milliseconds(before, afterPuts) / kRounds,
                Milliseconds(afterPuts, afterGets) / kRounds);

    // The default member has no name: invoked by DISPID_VALUE.
    Outcome value;
    Object cell = GetObject(again.get(), L"Cells", {I4(2), I4(3)});
    DISPPARAMS none{};
    // Called directly because the helper above always looks up a name first. The result lands in
    // an Outcome so that its destructor frees the string.
    HRESULT read = cell.get()->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, kGet, &none,
                                      &value.value, nullptr, nullptr);
    Check(read == S_OK && value.value.vt == VT_BSTR && Utf8(value.value.bstrVal) == "Проверка 1",
          "the reopened workbook holds Cells(2, 3) = \"Проверка 1\"");

    BSTR missing = ::SysAllocString((folder + L"\\no-such-file.xls").c_str());
    VARIANT missingArgument = I4(0);
    missingArgument.vt = VT_BSTR;
    missingArgument.bstrVal = missing;
    Outcome refused;
    Invoke(refused, workbooks.get(), L"Open", DISPATCH_METHOD, {missingArgument});
    Check(refused.result == DISP_E_EXCEPTION,
          "Workbooks.Open(a missing file): " + refused.description);
    ::SysFreeString(missing);
    ::SysFreeString(path);
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    // A wrong number of arguments leaves both strings empty, which leads to the usage text. They
    // are copies, so the argument array can be freed right after.
    std::wstring kind = argc == 3 ? argv[1] : L"";
    std::wstring folder = argc == 3 ? argv[2] : L"";
    ::LocalFree(argv);
    if (kind != L"inproc" && kind != L"local") {
        std::fputs("usage: excel_standin_client.exe inproc|local FOLDER\n", stderr);
        // Differs from 1, so a caller can tell a wrong command line from a failed check.
        return 2;
    }
    HRESULT initialized = ::CoInitialize(nullptr);
    // S_FALSE, for COM already initialized on this thread, counts as success and still needs the
    // matching CoUninitialize.
    if (FAILED(initialized)) return 1;
    Run(kind == L"inproc" ? CLSCTX_INPROC_SERVER : CLSCTX_LOCAL_SERVER, folder);
    ::CoUninitialize();
    std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks FAILED");
    return failures == 0 ? 0 : 1;
}
