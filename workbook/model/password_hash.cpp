#include "workbook/model/password_hash.h"

#include <cstdint>
#include <string>

#include "workbook/records/code_page.h"

namespace workbook {

std::uint16_t PasswordHash(std::string_view password, int codePage) {
    const std::string bytes = CodePage(codePage).FromUtf8(password);
    std::uint16_t hash = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint32_t shifted =
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << ((i + 1) % 32);
        const auto folded = static_cast<std::uint16_t>((shifted & 0x7FFF) | (shifted >> 15));
        hash ^= folded;
    }
    hash ^= static_cast<std::uint16_t>(bytes.size());
    hash ^= 0xCE4B;
    return hash;
}

}  // namespace workbook
