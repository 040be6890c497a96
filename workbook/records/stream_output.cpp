/*
 * Builds a stream from a growing buffer of its own and borrowed runs, each noting how long the
 * buffer was when it was added. Pieces merges the two by these offsets, and Flatten copies the
 * pieces into one buffer.
 */
#include "workbook/records/stream_output.h"

namespace workbook {

void StreamOutput::AppendSource(Bytes run) {
    if (run.empty()) return;
    referenced_ += run.size();
    if (!runs_.empty()) {
        Run& last = runs_.back();
        // Equal offsets mean that no own bytes were written since the last run; otherwise joining
        // the runs would put those bytes after both.
        if (last.ownedOffset == owned_.size() &&
            last.bytes.data() + last.bytes.size() == run.data()) {
            last.bytes = Bytes(last.bytes.data(), last.bytes.size() + run.size());
            return;
        }
    }
    runs_.push_back({owned_.size(), run});
}

std::vector<Bytes> StreamOutput::Pieces() const {
    std::vector<Bytes> pieces;
    // At most one own piece precedes each run, and one may follow the last.
    pieces.reserve(2 * runs_.size() + 1);
    const Bytes owned(owned_);
    std::size_t ownedDone = 0;
    for (const Run& run : runs_) {
        if (run.ownedOffset > ownedDone) {
            pieces.push_back(owned.subspan(ownedDone, run.ownedOffset - ownedDone));
        }
        pieces.push_back(run.bytes);
        ownedDone = run.ownedOffset;
    }
    if (owned.size() > ownedDone) pieces.push_back(owned.subspan(ownedDone));
    return pieces;
}

std::vector<std::byte> StreamOutput::Flatten() const {
    std::vector<std::byte> out;
    out.reserve(Position());
    for (const Bytes piece : Pieces()) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

}  // namespace workbook
