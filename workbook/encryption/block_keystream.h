#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "workbook/encryption/rc4.h"
#include "workbook/encryption/stream_key.h"

namespace workbook::encryption {

// The keystream of an encrypted workbook stream, addressed by stream position: the byte at
// position p is encrypted with byte p % 1024 of block p / 1024's keystream.
class BlockKeystream {
  public:
    explicit BlockKeystream(const StreamKey& key) : key_(key) {}

    // XORs the keystream of positions `position` onwards over `bytes`. Positions only grow from
    // one call to the next, as a stream is read; an earlier one starts its block afresh.
    void Apply(std::size_t position, std::span<std::byte> bytes);

  private:
    static constexpr std::size_t kBlockSize = 1024;

    // Makes the cipher stand at `position`.
    void MoveTo(std::size_t position);

    const StreamKey& key_;
    std::optional<Rc4> cipher_;
    std::size_t block_ = 0;     // the block whose keystream cipher_ gives
    std::size_t position_ = 0;  // where cipher_ stands
};

}  // namespace workbook::encryption
