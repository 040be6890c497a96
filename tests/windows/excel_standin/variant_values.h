#pragma once

#include <string>

#include "tests/windows/excel_standin/com_api.h"

namespace excel_standin {

// The log's name of a variant's type: "I4", "BSTR", "DISPATCH", ... with a trailing "&" for a
// value passed by reference and "ARRAY(...)" around an array's element type.
std::string VartypeName(VARTYPE type);

// An argument as the call log writes it: its type name, "=" and its value (a number in decimal, a
// text quoted as call_notation.h says, a boolean as True or False and any other VARIANT_BOOL as
// its number, an error as its code in hexadecimal); the type name alone for what has no value to
// show (EMPTY, NULL, objects, arrays).
std::string LoggedArgument(const VARIANT& argument);

// An argument's value in the type a member needs, from a value or a reference, converted the way
// VariantChangeType converts. Throws AutomationError(DISP_E_TYPEMISMATCH) when it cannot be.
int IntFrom(const VARIANT& argument);
double NumberFrom(const VARIANT& argument);
bool BoolFrom(const VARIANT& argument);
std::string TextFrom(const VARIANT& argument);  // UTF-8

// A BSTR holding UTF-8 `text`; the caller owns it.
BSTR NewBstr(const std::string& text);

// A variant that clears itself.
class OwnedVariant {
  public:
    OwnedVariant() { ::VariantInit(&value_); }
    ~OwnedVariant() { ::VariantClear(&value_); }
    OwnedVariant(const OwnedVariant&) = delete;
    OwnedVariant& operator=(const OwnedVariant&) = delete;
    VARIANT* get() { return &value_; }
    const VARIANT& operator*() const { return value_; }

  private:
    VARIANT value_;
};

}  // namespace excel_standin
