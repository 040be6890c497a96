#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tests/windows/excel_standin/com_api.h"

namespace excel_standin {

// The file every object of one Application appends its log lines to: one line per event, UTF-8,
// LF, each written to the end of the file at once (nothing is buffered, so a line is in the file
// when the call that logged it returns, and processes sharing the file never mix lines).
class CallLog {
  public:
    // The log named by the environment variable LEDGRA_STANDIN_LOG, else by the registry value
    // HKEY_CLASSES_ROOT\CLSID\{clsid}\LogFile; a log that writes nothing when neither names a file.
    // Throws std::runtime_error when the named file cannot be opened.
    static std::shared_ptr<CallLog> Open();

    explicit CallLog(HANDLE file) : file_(file) {}
    ~CallLog();
    CallLog(const CallLog&) = delete;
    CallLog& operator=(const CallLog&) = delete;

    // Appends `line` and an LF.
    void Write(std::string_view line);

  private:
    HANDLE file_;  // INVALID_HANDLE_VALUE: no log
};

}  // namespace excel_standin
