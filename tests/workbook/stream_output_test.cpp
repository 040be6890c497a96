// A stream written as own bytes with runs of the source between them: the pieces give back
// exactly what was appended, in order, and runs that follow each other in the source with
// nothing in between become one piece.

#include "workbook/records/stream_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using workbook::Bytes;
using workbook::StreamOutput;

std::string Text(const std::vector<Bytes>& pieces) {
    std::string text;
    for (const Bytes piece : pieces) {
        text.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    }
    return text;
}

void Own(StreamOutput& output, const std::string& text) {
    for (char c : text) output.Owned().push_back(static_cast<std::byte>(c));
}

TEST(StreamOutputTest, PiecesGiveBackOwnBytesAndSourceRunsInOrder) {
    const std::string source = "ABCDEFGHIJ";
    const Bytes bytes(reinterpret_cast<const std::byte*>(source.data()), source.size());

    StreamOutput output;
    Own(output, "12");
    output.AppendSource(bytes.subspan(0, 3));  // ABC
    output.AppendSource(bytes.subspan(3, 2));  // DE: follows ABC in the source, nothing between
    Own(output, "3");
    output.AppendSource(bytes.subspan(5, 1));  // F: follows DE, but "3" lies between
    output.AppendSource(bytes.subspan(8, 2));  // IJ: does not follow F
    output.AppendSource(bytes.subspan(8, 0));  // nothing
    Own(output, "45");

    EXPECT_EQ(output.Position(), 13u);
    const std::vector<Bytes> pieces = output.Pieces();
    EXPECT_EQ(Text(pieces), "12ABCDE3FIJ45");
    EXPECT_EQ(pieces.size(), 6u) << "ABC and DE join, the others stay apart";
    const std::vector<std::byte> flat = output.Flatten();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(flat.data()), flat.size()),
              "12ABCDE3FIJ45");
}

TEST(StreamOutputTest, OwnBytesOnlyOrRunsOnly) {
    StreamOutput own;
    Own(own, "only own");
    EXPECT_EQ(Text(own.Pieces()), "only own");

    const std::string source = "only runs";
    StreamOutput runs;
    runs.AppendSource(Bytes(reinterpret_cast<const std::byte*>(source.data()), 4));
    runs.AppendSource(Bytes(reinterpret_cast<const std::byte*>(source.data()) + 4, 5));
    EXPECT_EQ(Text(runs.Pieces()), "only runs");
    EXPECT_EQ(runs.Pieces().size(), 1u);

    EXPECT_TRUE(StreamOutput().Pieces().empty());
}

}  // namespace
