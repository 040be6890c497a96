#pragma once

#include <array>
#include <cstddef>

#include "workbook/records/byte_io.h"

namespace workbook::encryption {

using Sha1Digest = std::array<std::byte, 20>;

// The SHA-1 digest of `data` (FIPS 180-4). The CryptoAPI variant of the password-to-open scheme
// derives its RC4 keys with it.
Sha1Digest Sha1(Bytes data);

}  // namespace workbook::encryption
