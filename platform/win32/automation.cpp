/*
 * Drives COM automation objects by name, through late-bound IDispatch calls.
 * CreateAutomationObject resolves a ProgID to a class, starts it and wraps its IDispatch. An
 * Invoke on the wrapper looks up the ids, lays the arguments out in a CallArguments, makes the
 * call and hands the returned VARIANT to TakeResult, which may wrap another object in turn. Text
 * is UTF-8 on the caller's side and BSTR on COM's, and failed calls surface as AutomationError. An
 * AutomationApartment has to exist on the thread before the first object is created and outlive
 * the last one.
 */
#include "platform/automation.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "winapi/automation_api.h"
#include "winapi/system_error.h"
#include "winapi/wide_text.h"

namespace platform {

namespace {

using win32::SystemText;
using win32::Utf8FromWide;
using win32::WideFromUtf8;

// HRESULT is a signed long, so the cast is what makes %lX well defined. Ten characters and the
// terminator fit in the 16.
std::string HexCode(HRESULT code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
    return text;
}

// "<what>: <the system's text> (0x8002000E)".
AutomationError CallFailed(std::string_view what, HRESULT code) {
    return AutomationError(std::string(what) + ": " + SystemText(static_cast<unsigned long>(code)) +
                           " (" + HexCode(code) + ")");
}

// An owned BSTR.
class UniqueBstr {
  public:
    // Takes ownership of `text`. Null is allowed, since SysFreeString ignores it.
    explicit UniqueBstr(BSTR text = nullptr) : text_(text) {}
    ~UniqueBstr() { ::SysFreeString(text_); }
    UniqueBstr(const UniqueBstr&) = delete;
    UniqueBstr& operator=(const UniqueBstr&) = delete;
    BSTR* Out() { return &text_; }
    BSTR Get() const { return text_; }

  private:
    BSTR text_;
};

// The caller owns the result. The length is passed explicitly, so embedded zero characters
// survive, and empty text yields a real zero-length BSTR: null can only mean that memory ran out.
BSTR AllocateBstr(const std::string& utf8) {
    const std::wstring wide = WideFromUtf8(utf8);
    BSTR text = ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (text == nullptr) throw AutomationError("out of memory for an automation string");
    return text;
}

// By COM convention a null BSTR is an empty string. The text stays the caller's to free.
std::string Utf8FromBstr(BSTR text) {
    if (text == nullptr) return {};
    return Utf8FromWide(std::wstring_view(text, ::SysStringLen(text)));
}

// The VARIANTs of one call, in the order IDispatch::Invoke takes them (named arguments first,
// then the positional ones last to first), and the variables that by-reference arguments point
// to. Everything is released when the call is over.
class CallArguments {
  public:
    // Both vectors get their final size here. Marking each VARIANT empty lets the destructor clear
    // slots that Set never reached, as when converting an earlier argument throws.
    explicit CallArguments(std::size_t count) : variants_(count), variables_(count) {
        for (VARIANT& variant : variants_) ::VariantInit(&variant);
    }
    ~CallArguments() {
        // VariantClear frees a by-value BSTR but leaves what a VT_BYREF variant points to alone.
        // By-reference strings are therefore freed from their variables, including one the callee
        // put in place of ours.
        for (VARIANT& variant : variants_) ::VariantClear(&variant);
        for (Variable& variable : variables_) ::SysFreeString(variable.text);
    }
    CallArguments(const CallArguments&) = delete;
    CallArguments& operator=(const CallArguments&) = delete;

    // Fills a slot that must still be empty, since an old value would be overwritten without being
    // freed. What the callee writes through a reference lands in the variable and is dropped with
    // it; the caller's argument stays unchanged.
    void Set(std::size_t index, const AutomationArgument& argument) {
        VARIANT& variant = variants_[index];
        Variable& variable = variables_[index];
        if (const auto* number = std::get_if<std::int32_t>(&argument.value)) {
            variable.number = *number;
            if (argument.byReference) {
                V_VT(&variant) = VT_I4 | VT_BYREF;
                V_I4REF(&variant) = &variable.number;
            } else {
                V_VT(&variant) = VT_I4;
                V_I4(&variant) = *number;
            }
        } else if (const auto* text = std::get_if<std::string>(&argument.value)) {
            if (argument.byReference) {
                variable.text = AllocateBstr(*text);
                V_VT(&variant) = VT_BSTR | VT_BYREF;
                V_BSTRREF(&variant) = &variable.text;
            } else {
                V_VT(&variant) = VT_BSTR;
                V_BSTR(&variant) = AllocateBstr(*text);
            }
        } else {
            // VARIANT_TRUE is -1, not 1, so a C++ bool can't be stored directly.
            variable.flag = std::get<bool>(argument.value) ? VARIANT_TRUE : VARIANT_FALSE;
            if (argument.byReference) {
                V_VT(&variant) = VT_BOOL | VT_BYREF;
                V_BOOLREF(&variant) = &variable.flag;
            } else {
                V_VT(&variant) = VT_BOOL;
                V_BOOL(&variant) = variable.flag;
            }
        }
    }

    VARIANT* Data() { return variants_.data(); }

  private:
    struct Variable {
        LONG number = 0;
        BSTR text = nullptr;
        VARIANT_BOOL flag = VARIANT_FALSE;
    };
    std::vector<VARIANT> variants_;
    std::vector<Variable> variables_;  // never resized: by-reference arguments point into it
};

// The error an object raised: its own description, or the system's text for its code.
AutomationError RaisedError(std::string_view member, EXCEPINFO& raised) {
    // A server may postpone filling in the strings; they can be read only after this call.
    if (raised.pfnDeferredFillIn != nullptr) raised.pfnDeferredFillIn(&raised);
    // The three strings belong to the receiver of the EXCEPINFO, so all are taken over and freed,
    // though only the description is used.
    const UniqueBstr source(raised.bstrSource);
    const UniqueBstr description(raised.bstrDescription);
    const UniqueBstr helpFile(raised.bstrHelpFile);
    std::string text = Utf8FromBstr(description.Get());
    if (!text.empty()) return AutomationError(text);
    // A server sets either scode or the 16-bit wCode. A wCode of 1004 (0x3EC) becomes 0x800403EC.
    const HRESULT code =
        raised.scode != 0 ? raised.scode : MAKE_HRESULT(1, FACILITY_ITF, raised.wCode);
    return CallFailed(member, code);
}

// Owns one reference to a non-null IDispatch: the constructor takes it over without AddRef and the
// destructor gives it back.
class ComObject final : public AutomationObject {
  public:
    explicit ComObject(IDispatch* dispatch) : dispatch_(dispatch) {}
    ~ComObject() override { dispatch_->Release(); }

    // For a property put, the last positional argument is the new value and those before it are
    // indexes. Putting "x" with positional {2, 3, "x"} fills the slots with "x", 3, 2, of which
    // one counts as named.
    InvokeResult Invoke(std::string_view member, InvokeKind kind,
                        std::span<const AutomationArgument> positional,
                        std::span<const NamedArgument> named, ResultUse use) override {
        // The member's id and its named arguments' ids, in one look-up.
        std::vector<std::wstring> names{WideFromUtf8(member)};
        for (const NamedArgument& argument : named) names.push_back(WideFromUtf8(argument.name));
        std::vector<LPOLESTR> namePointers;
        // Pointers are collected only once `names` is complete, because growing the vector could
        // move the strings and their characters.
        for (std::wstring& name : names) namePointers.push_back(name.data());
        std::vector<DISPID> ids(names.size());
        // On return ids[0] is the member and ids[i + 1] is named[i]. One unknown name fails the
        // whole look-up, before anything is called.
        HRESULT result = dispatch_->GetIDsOfNames(IID_NULL, namePointers.data(),
                                                  static_cast<UINT>(namePointers.size()),
                                                  LOCALE_USER_DEFAULT, ids.data());
        if (FAILED(result)) throw CallFailed(member, result);

        // The value of a property put is the named argument DISPID_PROPERTYPUT.
        const bool put = kind == InvokeKind::PropertyPut;
        if (put && positional.empty())
            throw AutomationError(std::string(member) + ": no value to put");
        std::vector<DISPID> namedIds;
        std::vector<const AutomationArgument*> namedArguments;
        if (put) {
            namedIds.push_back(DISPID_PROPERTYPUT);
            namedArguments.push_back(&positional.back());
            positional = positional.first(positional.size() - 1);
        }
        for (std::size_t i = 0; i < named.size(); ++i) {
            namedIds.push_back(ids[i + 1]);
            namedArguments.push_back(&named[i].argument);
        }

        CallArguments arguments(namedArguments.size() + positional.size());
        std::size_t slot = 0;
        // Slot i must hold the argument whose id is namedIds[i], so the named ones go first and in
        // the same order.
        for (const AutomationArgument* argument : namedArguments) arguments.Set(slot++, *argument);
        for (std::size_t i = positional.size(); i-- > 0;) arguments.Set(slot++, positional[i]);

        DISPPARAMS parameters{};
        parameters.rgvarg = arguments.Data();
        parameters.cArgs = static_cast<UINT>(slot);
        parameters.rgdispidNamedArgs = namedIds.empty() ? nullptr : namedIds.data();
        parameters.cNamedArgs = static_cast<UINT>(namedIds.size());

        VARIANT value;
        ::VariantInit(&value);
        EXCEPINFO raised{};
        UINT argumentInError = 0;
        // A put returns nothing, so it passes no result pointer and `value` stays empty.
        result = dispatch_->Invoke(ids[0], IID_NULL, LOCALE_USER_DEFAULT, Flags(kind), &parameters,
                                   put ? nullptr : &value, &raised, &argumentInError);
        if (result == DISP_E_EXCEPTION) throw RaisedError(member, raised);
        if (FAILED(result)) throw CallFailed(member, result);
        return TakeResult(member, value, use);
    }

  private:
    static WORD Flags(InvokeKind kind) {
        switch (kind) {
            case InvokeKind::PropertyGet:
                return DISPATCH_PROPERTYGET;
            case InvokeKind::PropertyPut:
                return DISPATCH_PROPERTYPUT;
            case InvokeKind::Method:
                return DISPATCH_METHOD;
        }
        return DISPATCH_METHOD;
    }

    // Takes over `value`, which Invoke does not clear itself. An object's reference is moved out
    // rather than counted again.
    static InvokeResult TakeResult(std::string_view member, VARIANT& value, ResultUse use) {
        InvokeResult taken;
        switch (use) {
            case ResultUse::Nothing:
                break;
            case ResultUse::Object:
                if (V_VT(&value) == VT_DISPATCH && V_DISPATCH(&value) != nullptr) {
                    taken.object = std::make_unique<ComObject>(V_DISPATCH(&value));
                    V_VT(&value) = VT_EMPTY;  // the reference now belongs to the new object
                    break;
                }
                ::VariantClear(&value);
                throw AutomationError(std::string(member) + " did not return an object");
            case ResultUse::Text:
                // Empty and null are left out because converting VT_NULL to a string fails. Other
                // values are converted by the user's locale: 1.5 can become "1,5".
                if (V_VT(&value) != VT_EMPTY && V_VT(&value) != VT_NULL) {
                    VARIANT text;
                    ::VariantInit(&text);
                    const HRESULT converted =
                        ::VariantChangeTypeEx(&text, &value, LOCALE_USER_DEFAULT, 0, VT_BSTR);
                    if (FAILED(converted)) {
                        ::VariantClear(&value);
                        throw CallFailed(std::string(member) + " as text", converted);
                    }
                    taken.text = Utf8FromBstr(V_BSTR(&text));
                    ::VariantClear(&text);
                }
                break;
        }
        ::VariantClear(&value);
        return taken;
    }

    IDispatch* dispatch_;
};

// The first code is an unknown ProgID, the second a class with no usable server registered. Both
// get their own exception type, so callers can tell absent software from a failed call.
bool NotRegistered(HRESULT result) {
    return result == CO_E_CLASSSTRING || result == REGDB_E_CLASSNOTREG;
}

}  // namespace

std::unique_ptr<AutomationObject> CreateAutomationObject(const std::string& progId) {
    const std::wstring wideProgId = WideFromUtf8(progId);
    CLSID classId{};
    HRESULT result = ::CLSIDFromProgID(wideProgId.c_str(), &classId);
    if (NotRegistered(result)) {
        throw AutomationClassNotRegistered(progId + ": " +
                                           SystemText(static_cast<unsigned long>(result)));
    }
    if (FAILED(result)) throw CallFailed(progId, result);

    IDispatch* dispatch = nullptr;
    // Accepts a server loaded into this process as well as one running as a separate program on
    // this machine.
    result = ::CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    if (NotRegistered(result)) {
        throw AutomationClassNotRegistered(progId + ": " +
                                           SystemText(static_cast<unsigned long>(result)));
    }
    if (FAILED(result)) throw CallFailed(progId, result);
    return std::make_unique<ComObject>(dispatch);
}

// S_FALSE, meaning COM was already initialized on this thread, counts as joined because it too
// needs a matching CoUninitialize. If the thread already uses the other threading model the call
// fails and there is nothing to undo.
AutomationApartment::AutomationApartment() : joined_(SUCCEEDED(::CoInitialize(nullptr))) {}

AutomationApartment::~AutomationApartment() {
    if (joined_) ::CoUninitialize();
}

}  // namespace platform
