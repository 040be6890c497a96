#pragma once

#include <cstddef>
#include <span>

namespace recorder {

// The whole-file buffer: a results file's previous contents travel through it in one read.
inline constexpr std::size_t WorkBufferSize = 10'000'001;
std::span<std::byte> WorkBuffer();

// The same size again for the saved journal on its way back into the results file, so that the
// previous contents stay in WorkBuffer until the new journal is safely written.
std::span<std::byte> SaveBuffer();

}  // namespace recorder
