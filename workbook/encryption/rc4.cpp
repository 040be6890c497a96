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

// The state is worked on in locals: written through std::byte, which may alias anything, the
// members would be loaded and stored again for every byte.
template <typename Use>
void Rc4::Run(std::size_t count, Use use) {
    std::array<std::uint8_t, 256> s = s_;
    std::uint8_t i = i_;
    std::uint8_t j = j_;
    for (std::size_t n = 0; n < count; ++n) {
        i = static_cast<std::uint8_t>(i + 1);
        j = static_cast<std::uint8_t>(j + s[i]);
        std::swap(s[i], s[j]);
        use(n, s[static_cast<std::uint8_t>(s[i] + s[j])]);
    }
    s_ = s;
    i_ = i;
    j_ = j;
}

void Rc4::Apply(std::span<std::byte> bytes) {
    std::byte* const data = bytes.data();
    Run(bytes.size(), [data](std::size_t n, std::uint8_t k) { data[n] ^= std::byte{k}; });
}

void Rc4::Skip(std::size_t count) {
    Run(count, [](std::size_t, std::uint8_t) {});
}

}  // namespace workbook::encryption
