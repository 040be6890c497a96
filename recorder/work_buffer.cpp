/*
 * Hands out views of two separate static arrays, so the spans stay valid after each call and all
 * callers share the same bytes.
 */
#include "recorder/work_buffer.h"

#include <array>

namespace recorder {

namespace {
std::array<std::byte, WorkBufferSize> workBuffer;
std::array<std::byte, WorkBufferSize> saveBuffer;
}  // namespace

std::span<std::byte> WorkBuffer() { return workBuffer; }
std::span<std::byte> SaveBuffer() { return saveBuffer; }

}  // namespace recorder
