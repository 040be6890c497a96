// Key derivation of the two RC4 schemes, the password given as UTF-16LE:
//
//   Excel 97 RC4   H0 = MD5(password); H1 = MD5(16 times (first 5 bytes of H0, salt));
//                  key of block b = MD5(first 5 bytes of H1, b as 32 bits), all 16 bytes
//   CryptoAPI RC4  H0 = SHA-1(salt, password);
//                  key of block b = the first keyBits / 8 bytes of SHA-1(H0, b as 32 bits),
//                  a 40-bit key padded with zeros to 16 bytes
//
// The verifier and then its digest are decrypted with block 0's keystream, one after the other;
// the password is right when the digest of the decrypted verifier is the decrypted digest.

#include "workbook/encryption/stream_key.h"

#include <algorithm>
#include <utility>

#include "workbook/encryption/md5.h"
#include "workbook/encryption/sha1.h"

namespace workbook::encryption {

namespace {

constexpr std::size_t kTruncatedSize = 5;  // bytes of a digest Excel 97's scheme keeps
constexpr int kPaddedKeyBytes = 16;        // a 40-bit CryptoAPI key as RC4 takes it

std::vector<std::byte> Utf16Le(std::u16string_view text) {
    std::vector<std::byte> bytes;
    bytes.reserve(2 * text.size());
    for (char16_t c : text) {
        bytes.push_back(static_cast<std::byte>(c & 0xFF));
        bytes.push_back(static_cast<std::byte>(c >> 8));
    }
    return bytes;
}

void AppendU32(std::vector<std::byte>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>(value >> (8 * i)));
}

}  // namespace

StreamKey::StreamKey(FilePass::Scheme scheme, std::vector<std::byte> base, int keyBits)
    : scheme_(scheme), base_(std::move(base)), keyBits_(keyBits) {}

std::optional<StreamKey> StreamKey::ForPassword(const FilePass& filePass,
                                                std::u16string_view password) {
    const std::vector<std::byte> unicode = Utf16Le(password);
    std::vector<std::byte> base;
    if (filePass.scheme == FilePass::Scheme::Rc4) {
        const Md5Digest h0 = Md5(unicode);
        std::vector<std::byte> salted;
        for (int n = 0; n < 16; ++n) {
            salted.insert(salted.end(), h0.begin(), h0.begin() + kTruncatedSize);
            salted.insert(salted.end(), filePass.salt.begin(), filePass.salt.end());
        }
        const Md5Digest h1 = Md5(salted);
        base.assign(h1.begin(), h1.begin() + kTruncatedSize);
    } else {
        std::vector<std::byte> salted(filePass.salt.begin(), filePass.salt.end());
        salted.insert(salted.end(), unicode.begin(), unicode.end());
        const Sha1Digest h0 = Sha1(salted);
        base.assign(h0.begin(), h0.end());
    }
    StreamKey key(filePass.scheme, std::move(base), filePass.keyBits);

    Rc4 cipher = key.BlockCipher(0);
    std::array<std::byte, 16> verifier = filePass.encryptedVerifier;
    std::vector<std::byte> verifierHash = filePass.encryptedVerifierHash;
    cipher.Apply(verifier);
    cipher.Apply(verifierHash);
    const bool matches = filePass.scheme == FilePass::Scheme::Rc4
                             ? std::ranges::equal(Md5(verifier), verifierHash)
                             : std::ranges::equal(Sha1(verifier), verifierHash);
    if (!matches) return std::nullopt;
    return key;
}

Rc4 StreamKey::BlockCipher(std::uint32_t block) const {
    std::vector<std::byte> input = base_;
    AppendU32(input, block);
    if (scheme_ == FilePass::Scheme::Rc4) return Rc4(Md5(input));
    const Sha1Digest digest = Sha1(input);
    std::vector<std::byte> key(digest.begin(), digest.begin() + keyBits_ / 8);
    if (keyBits_ == 40) key.resize(kPaddedKeyBytes, std::byte{0});
    return Rc4(key);
}

}  // namespace workbook::encryption
