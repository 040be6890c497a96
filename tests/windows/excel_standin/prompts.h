#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/windows/excel_standin/call_log.h"

namespace excel_standin {

// Excel's prompts. An invisible Excel that asks its user something (Confirm Save As, whether to
// save the changes, the compatibility checker) leaves the automation call that caused it waiting
// for an answer that never comes. The stand-in fails such a call at once with an error that
// names the prompt, or, in the mode a test chooses, first blocks as Excel would.
struct PromptMode {
    bool block = false;
    int blockSeconds = 600;
    std::vector<std::string> askBefore;  // Workbook members that prompt every time: Save, SaveAs
    std::wstring onceMarker;             // when set, only the first asking of all stand-ins prompts

    // The mode the test chose in the environment:
    //   LEDGRA_STANDIN_PROMPTS         "fail" (or unset): a prompt fails its call at once;
    //                                  "block": it blocks the call first
    //   LEDGRA_STANDIN_BLOCK_SECONDS   how long a prompt blocks (default 600)
    //   LEDGRA_STANDIN_PROMPT_ON       a comma list of Save, SaveAs: those calls prompt every time,
    //                                  as an Excel whose compatibility checker asks before it
    //                                  writes the old file format
    //   LEDGRA_STANDIN_PROMPT_ONCE     a file path: of all the stand-ins of a test, only the one
    //                                  that creates this file first prompts (one hung Excel among
    //                                  several recorders)
    // Throws std::invalid_argument for a value it does not know.
    static PromptMode FromEnvironment();

    // Whether `member` prompts before it does anything.
    bool AsksBefore(std::string_view member) const;
};

// Raises the prompt `title` saying `text`: logs "Prompt <title>: <text>"; in blocking mode logs
// "Prompt <title> blocks for <n> s" and blocks that long; then throws std::runtime_error
// "<title>: <text>", which the caller receives as DISP_E_EXCEPTION.
[[noreturn]] void Prompt(const PromptMode& mode, CallLog& log, const std::string& title,
                         const std::string& text);

}  // namespace excel_standin
