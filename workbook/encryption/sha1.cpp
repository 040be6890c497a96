#include "workbook/encryption/sha1.h"

#include <bit>
#include <cstdint>

#include "workbook/encryption/digest_blocks.h"

namespace workbook::encryption {

namespace {

std::uint32_t GetBigEndian32(Bytes b, std::size_t at) {
    return (static_cast<std::uint32_t>(GetU8(b, at)) << 24) |
           (static_cast<std::uint32_t>(GetU8(b, at + 1)) << 16) |
           (static_cast<std::uint32_t>(GetU8(b, at + 2)) << 8) | GetU8(b, at + 3);
}

void Compress(std::uint32_t state[5], Bytes block) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = GetBigEndian32(block, 4 * static_cast<std::size_t>(i));
    for (int i = 16; i < 80; ++i) w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
        std::uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const std::uint32_t next = std::rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

}  // namespace

Sha1Digest Sha1(Bytes data) {
    std::uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    ForEachPaddedBlock(data, LengthOrder::BigEndian, [&](Bytes block) { Compress(state, block); });
    Sha1Digest digest;
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 4; ++j) {
            digest[static_cast<std::size_t>(4 * i + j)] =
                static_cast<std::byte>(state[i] >> (24 - 8 * j));
        }
    }
    return digest;
}

}  // namespace workbook::encryption
