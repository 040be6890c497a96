#pragma once

#include <cstdint>
#include <string_view>

namespace workbook {

// The legacy 16-bit sheet-protection hash of a password given in UTF-8, computed over its bytes
// in `codePage` (1251 for Cyrillic journals).
std::uint16_t PasswordHash(std::string_view password, int codePage = 1251);

}  // namespace workbook
