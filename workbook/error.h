#pragma once

// The errors the engine throws, shared by every layer of it (container, records, encryption,
// model) and by its callers.

#include <stdexcept>
#include <string>

namespace workbook {

// Every failure of the engine: a file it cannot read or write, an operation it refuses.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A file that is not a workbook this engine can read: corrupt, truncated, hostile, unsupported.
class FormatError : public Error {
  public:
    using Error::Error;
};

// A workbook encrypted with a password to open other than the one Excel uses when it is given
// none (as it does when only the workbook's structure is protected): no one can record into it
// without the password. `subject` names the workbook, e.g. "the workbook" or its file in quotes.
class PasswordToOpenError : public FormatError {
  public:
    explicit PasswordToOpenError(const std::string& subject)
        : FormatError(subject +
                      " is protected with a password to open; remove that password in Excel (keep "
                      "the structure protection if you like) so that results can be recorded") {}
};

// Unprotect with a password that does not match the sheet's.
class WrongPasswordError : public Error {
  public:
    using Error::Error;
};

}  // namespace workbook
