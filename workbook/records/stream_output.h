#pragma once

#include <cstddef>
#include <vector>

#include "workbook/records/byte_io.h"

namespace workbook {

// A workbook stream as it is being written: bytes of its own, with runs of the opened file's
// stream between them that are not copied but written later from where they lie. A journal of
// many rows is mostly cells that a save leaves as they were; this spares copying them.
class StreamOutput {
  public:
    // The stream's own bytes so far; whatever is appended here follows the runs added before.
    std::vector<std::byte>& Owned() { return owned_; }
    // The position in the whole stream reached so far.
    std::size_t Position() const { return owned_.size() + referenced_; }

    // Appends `run` by reference: it must outlive the pieces. A run that continues the previous
    // one in memory, with nothing of its own in between, extends it.
    void AppendSource(Bytes run);

    // The whole stream in order, as views into the own bytes and the runs; valid while both stay
    // unchanged.
    std::vector<Bytes> Pieces() const;
    // The whole stream in one buffer.
    std::vector<std::byte> Flatten() const;

  private:
    struct Run {
        std::size_t ownedOffset;  // where in the own bytes the run belongs
        Bytes bytes;
    };
    std::vector<std::byte> owned_;
    std::vector<Run> runs_;
    std::size_t referenced_ = 0;
};

}  // namespace workbook
