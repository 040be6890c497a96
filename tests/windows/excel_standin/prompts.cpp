#include "tests/windows/excel_standin/prompts.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "tests/windows/excel_standin/environment_value.h"
#include "winapi/wide_text.h"

namespace excel_standin {

namespace {

// The members a test may make prompt every time: the ones that write the file.
constexpr std::string_view kPromptingMembers[] = {"Save", "SaveAs"};

std::string Trimmed(std::string text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

bool SameWord(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

std::string Variable(const wchar_t* name) {
    return platform::win32::Utf8FromWide(EnvironmentValue(name));
}

int Seconds(const std::string& text) {
    if (text.empty()) return 600;
    std::size_t used = 0;
    int seconds = -1;
    try {
        seconds = std::stoi(text, &used);
    } catch (const std::exception&) {
    }
    if (used != text.size() || seconds < 0) {
        throw std::invalid_argument("LEDGRA_STANDIN_BLOCK_SECONDS=" + text +
                                    ": not a number of seconds");
    }
    return seconds;
}

}  // namespace

PromptMode PromptMode::FromEnvironment() {
    PromptMode mode;
    const std::string prompts = Variable(L"LEDGRA_STANDIN_PROMPTS");
    if (prompts == "block") {
        mode.block = true;
    } else if (!prompts.empty() && prompts != "fail") {
        throw std::invalid_argument("LEDGRA_STANDIN_PROMPTS=" + prompts +
                                    ": the stand-in knows \"fail\" and \"block\"");
    }
    mode.blockSeconds = Seconds(Variable(L"LEDGRA_STANDIN_BLOCK_SECONDS"));
    const std::string list = Variable(L"LEDGRA_STANDIN_PROMPT_ON") + ',';
    for (std::size_t start = 0, comma; (comma = list.find(',', start)) != std::string::npos;
         start = comma + 1) {
        const std::string member = Trimmed(list.substr(start, comma - start));
        if (member.empty()) continue;
        const auto known =
            std::find_if(std::begin(kPromptingMembers), std::end(kPromptingMembers),
                         [&](std::string_view name) { return SameWord(name, member); });
        if (known == std::end(kPromptingMembers)) {
            throw std::invalid_argument("LEDGRA_STANDIN_PROMPT_ON: \"" + member +
                                        "\" is not Save or SaveAs");
        }
        mode.askBefore.emplace_back(*known);
    }
    mode.onceMarker = EnvironmentValue(L"LEDGRA_STANDIN_PROMPT_ONCE");
    return mode;
}

bool PromptMode::AsksBefore(std::string_view member) const {
    if (std::find(askBefore.begin(), askBefore.end(), member) == askBefore.end()) return false;
    if (onceMarker.empty()) return true;
    // The first to create the marker asks; the file is the tests' to remove.
    const HANDLE marker = ::CreateFileW(onceMarker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(marker);
    return true;
}

void Prompt(const PromptMode& mode, CallLog& log, const std::string& title,
            const std::string& text) {
    log.Write("Prompt " + title + ": " + text);
    if (mode.block) {
        log.Write("Prompt " + title + " blocks for " + std::to_string(mode.blockSeconds) + " s");
        ::Sleep(static_cast<DWORD>(mode.blockSeconds) * 1000);
    }
    throw std::runtime_error(title + ": " + text);
}

}  // namespace excel_standin
