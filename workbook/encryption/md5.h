#pragma once

#include <array>
#include <cstddef>

#include "workbook/records/byte_io.h"

namespace workbook::encryption {

using Md5Digest = std::array<std::byte, 16>;

// The MD5 digest of `data` (RFC 1321). The password-to-open scheme of Excel 97 derives its RC4
// keys with it; it protects nothing here, since the password it is used with is public.
Md5Digest Md5(Bytes data);

}  // namespace workbook::encryption
