#include "workbook/encryption/rc4.h"

#include <stdexcept>
#include <utility>

namespace workbook::encryption {

Rc4::Rc4(Bytes key) {
    if (key.empty() || key.size() > 256) throw std::invalid_argument("RC4 key of 1 to 256 bytes");
    for (std::size_t n = 0; n < 256; ++n) s_[n] = static_cast<std::uint8_t>(n);
    std::uint8_t j = 0;
    for (std::size_t n = 0; n < 256; ++n) {
        j = static_cast<std::uint8_t>(j + s_[n] + GetU8(key, n % key.size()));
        std::swap(s_[n], s_[j]);
    }
}

std::uint8_t Rc4::Next() {
    i_ = static_cast<std::uint8_t>(i_ + 1);
    j_ = static_cast<std::uint8_t>(j_ + s_[i_]);
    std::swap(s_[i_], s_[j_]);
    return s_[static_cast<std::uint8_t>(s_[i_] + s_[j_])];
}

void Rc4::Apply(std::span<std::byte> bytes) {
    for (std::byte& b : bytes) b ^= static_cast<std::byte>(Next());
}

void Rc4::Skip(std::size_t count) {
    for (std::size_t n = 0; n < count; ++n) Next();
}

}  // namespace workbook::encryption
