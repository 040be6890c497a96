#pragma once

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

// Unprotect with a password that does not match the sheet's.
class WrongPasswordError : public Error {
  public:
    using Error::Error;
};

}  // namespace workbook
