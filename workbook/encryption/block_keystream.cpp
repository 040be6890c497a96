#include "workbook/encryption/block_keystream.h"

#include <algorithm>

namespace workbook::encryption {

void BlockKeystream::MoveTo(std::size_t position) {
    const std::size_t block = position / kBlockSize;
    if (!cipher_ || block != block_ || position < position_) {
        cipher_.emplace(key_.BlockCipher(static_cast<std::uint32_t>(block)));
        block_ = block;
        position_ = block * kBlockSize;
    }
    cipher_->Skip(position - position_);
    position_ = position;
}

void BlockKeystream::Apply(std::size_t position, std::span<std::byte> bytes) {
    while (!bytes.empty()) {
        MoveTo(position);
        const std::size_t inBlock = std::min(bytes.size(), kBlockSize - position % kBlockSize);
        cipher_->Apply(bytes.first(inBlock));
        position_ += inBlock;
        position += inBlock;
        bytes = bytes.subspan(inBlock);
    }
}

}  // namespace workbook::encryption
