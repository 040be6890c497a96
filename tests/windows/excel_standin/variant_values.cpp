/*
 * Turns the VARIANT arguments of automation calls into C++ values and into text for the call log.
 * The typed readers share one path: Convert fills a local OwnedVariant, the value is copied out,
 * and the variant clears itself on return or on an exception. LoggedArgument builds on VartypeName
 * and TextFrom, but reads booleans and error codes straight from the variant, so that the log
 * shows what was really passed.
 */
#include "tests/windows/excel_standin/variant_values.h"

#include <cstdio>
#include <new>
#include <string_view>

#include "tests/exceling/call_notation.h"
#include "tests/windows/excel_standin/automation_error.h"
#include "winapi/wide_text.h"

namespace excel_standin {

namespace {

// An unlisted type gives an empty name, which VartypeName replaces with the type's number.
std::string_view BaseTypeName(VARTYPE type) {
    switch (type) {
        case VT_EMPTY:
            return "EMPTY";
        case VT_NULL:
            return "NULL";
        case VT_I2:
            return "I2";
        case VT_I4:
            return "I4";
        case VT_R4:
            return "R4";
        case VT_R8:
            return "R8";
        case VT_CY:
            return "CY";
        case VT_DATE:
            return "DATE";
        case VT_BSTR:
            return "BSTR";
        case VT_DISPATCH:
            return "DISPATCH";
        case VT_ERROR:
            return "ERROR";
        case VT_BOOL:
            return "BOOL";
        case VT_VARIANT:
            return "VARIANT";
        case VT_UNKNOWN:
            return "UNKNOWN";
        case VT_DECIMAL:
            return "DECIMAL";
        case VT_I1:
            return "I1";
        case VT_UI1:
            return "UI1";
        case VT_UI2:
            return "UI2";
        case VT_UI4:
            return "UI4";
        case VT_I8:
            return "I8";
        case VT_UI8:
            return "UI8";
        case VT_INT:
            return "INT";
        case VT_UINT:
            return "UINT";
        default:
            return {};
    }
}

// `argument` converted to `type`, references followed.
void Convert(const VARIANT& argument, VARTYPE type, VARIANT* converted) {
    // The fixed US English locale keeps results independent of the user's settings: 1.5 becomes
    // "1.5" even where the decimal sign is a comma. The API takes a non-const source, hence the
    // cast.
    HRESULT result = ::VariantChangeTypeEx(
        converted, const_cast<VARIANT*>(&argument),
        MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT), 0, type);
    if (FAILED(result)) {
        throw AutomationError(DISP_E_TYPEMISMATCH, "an argument of type " +
                                                       VartypeName(argument.vt) +
                                                       " cannot be read as " + VartypeName(type));
    }
}

}  // namespace

std::string VartypeName(VARTYPE type) {
    // The flags are taken off first and put back as decoration: VT_ARRAY | VT_BYREF | VT_I4 gives
    // "ARRAY(I4)&".
    VARTYPE base = type & VT_TYPEMASK;
    std::string name(BaseTypeName(base));
    if (name.empty()) name = std::to_string(base);
    if (type & VT_ARRAY) name = "ARRAY(" + name + ")";
    if (type & VT_BYREF) name += "&";
    return name;
}

std::string LoggedArgument(const VARIANT& argument) {
    const std::string type = VartypeName(argument.vt);
    // Has to come before the switch, which masks the array flag off and would read an array as a
    // single element.
    if (argument.vt & VT_ARRAY) return type;
    const bool byReference = (argument.vt & VT_BYREF) != 0;
    switch (argument.vt & VT_TYPEMASK) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return type;
        case VT_VARIANT:
            // Recurses into the variant referred to: a reference to an I4 of 5 is logged as
            // "VARIANT&=I4=5".
            return byReference && argument.pvarVal != nullptr
                       ? type + "=" + LoggedArgument(*argument.pvarVal)
                       : type;
        case VT_BSTR:
            return type + "=" + call_notation::QuotedText(TextFrom(argument));
        case VT_BOOL: {
            const VARIANT_BOOL flag = byReference ? *argument.pboolVal : argument.boolVal;
            // A caller may pass 1 where VARIANT_TRUE is -1. Converting would hide that, so such a
            // flag is logged as "BOOL=1".
            if (flag == VARIANT_TRUE || flag == VARIANT_FALSE) {
                return type + "=" + call_notation::BooleanWord(flag == VARIANT_TRUE);
            }
            return type + "=" + std::to_string(flag);
        }
        case VT_ERROR: {
            char code[16];
            std::snprintf(
                code, sizeof code, "0x%08lX",
                static_cast<unsigned long>(byReference ? *argument.pscode : argument.scode));
            return type + "=" + code;
        }
        default:
            try {
                return type + "=" + TextFrom(argument);
            } catch (const AutomationError&) {
                // A value that cannot be turned into text must not make logging itself fail.
                return type + "=?";
            }
    }
}

int IntFrom(const VARIANT& argument) {
    OwnedVariant converted;
    Convert(argument, VT_I4, converted.get());
    // The conversion rounds fractions instead of cutting them off: 1.7 is read as 2.
    return (*converted).lVal;
}

double NumberFrom(const VARIANT& argument) {
    OwnedVariant converted;
    Convert(argument, VT_R8, converted.get());
    return (*converted).dblVal;
}

bool BoolFrom(const VARIANT& argument) {
    OwnedVariant converted;
    Convert(argument, VT_BOOL, converted.get());
    return (*converted).boolVal != VARIANT_FALSE;
}

std::string TextFrom(const VARIANT& argument) {
    OwnedVariant converted;
    Convert(argument, VT_BSTR, converted.get());
    BSTR text = (*converted).bstrVal;
    // A null BSTR is a valid empty string in Automation, and a view must not be built from it.
    if (text == nullptr) return {};
    return platform::win32::Utf8FromWide(std::wstring_view(text, ::SysStringLen(text)));
}

BSTR NewBstr(const std::string& text) {
    std::wstring wide = platform::win32::WideFromUtf8(text);
    // The explicit length keeps embedded null characters, and empty text still gives a BSTR that
    // is not null, so null here means that memory ran out.
    BSTR result = ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (result == nullptr) throw std::bad_alloc();
    return result;
}

}  // namespace excel_standin
