#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace workbook {

// The workbook's code page for BIFF5 byte strings. Single-byte code pages are decoded through a
// table built once, so reading thousands of cells does not call the converter per cell.
class CodePage {
  public:
    explicit CodePage(int number);

    int Number() const { return number_; }
    bool SingleByte() const { return singleByte_; }
    // The character a byte stands for (single-byte code pages only).
    char32_t Character(unsigned char byte) const { return table_[byte]; }

    std::string ToUtf8(std::string_view bytes) const;
    // UTF-8 to code-page bytes; characters the code page lacks become '?'.
    std::string FromUtf8(std::string_view utf8) const;

  private:
    int number_;
    bool singleByte_ = false;
    std::array<char32_t, 256> table_{};
    // Each byte's character in UTF-8 (single-byte code pages only): up to three bytes, then
    // how many there are.
    std::array<std::array<char, 4>, 256> utf8_{};
};

// Writes one character in UTF-8 at `out` (room for four bytes); returns how many it took.
inline std::size_t EncodeUtf8(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// Appends one character to a UTF-8 string.
inline void AppendUtf8(std::string& out, char32_t c) {
    char bytes[4];
    out.append(bytes, EncodeUtf8(c, bytes));
}

// Builds a UTF-8 string character by character without growing it for every character.
class Utf8Builder {
  public:
    void Add(char32_t c) {
        if (text_.size() - used_ < 4) text_.resize(text_.size() < 12 ? 16 : text_.size() * 2);
        used_ += EncodeUtf8(c, text_.data() + used_);
    }
    std::string Take() {
        text_.resize(used_);
        used_ = 0;
        return std::move(text_);
    }

  private:
    std::string text_;
    std::size_t used_ = 0;
};

// Calls `each` with every character of a UTF-8 string (malformed bytes give U+FFFD).
template <class Each>
void ForEachUtf8Char(std::string_view text, Each&& each) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int extra = lead < 0x80         ? 0
                          : (lead >> 5) == 6  ? 1
                          : (lead >> 4) == 14 ? 2
                          : (lead >> 3) == 30 ? 3
                                              : -1;
        if (extra < 0 || text.size() - i <= static_cast<std::size_t>(extra)) {
            each(U'\uFFFD');
            ++i;
            continue;
        }
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (next & 0x3F);
        }
        if (!ok) {
            each(U'\uFFFD');
            ++i;
            continue;
        }
        each(c);
        i += extra + 1;
    }
}

}  // namespace workbook
