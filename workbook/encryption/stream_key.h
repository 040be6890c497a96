#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "workbook/encryption/file_pass.h"
#include "workbook/encryption/rc4.h"

namespace workbook::encryption {

// The RC4 keys of a workbook stream encrypted with one password: a key of its own for every
// block of 1024 bytes, derived from the password and the FILEPASS record's salt.
class StreamKey {
  public:
    // The keys for `password` when the record's verifier shows that it is the workbook's
    // password; nothing otherwise.
    static std::optional<StreamKey> ForPassword(const FilePass& filePass,
                                                std::u16string_view password);

    // A cipher at the start of block `block`'s keystream.
    Rc4 BlockCipher(std::uint32_t block) const;

  private:
    StreamKey(FilePass::Scheme scheme, std::vector<std::byte> base, int keyBits);

    FilePass::Scheme scheme_;
    // What every block key is derived from: for Excel 97's RC4 the first 5 bytes of the
    // password's salted digest, for CryptoAPI the SHA-1 of salt and password.
    std::vector<std::byte> base_;
    int keyBits_;
};

}  // namespace workbook::encryption
