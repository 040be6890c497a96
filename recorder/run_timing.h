#pragma once

#include <chrono>
#include <cstdint>

namespace recorder {

// Timing of the claim.
inline constexpr std::chrono::milliseconds TickInterval{300};
inline constexpr std::chrono::milliseconds StampSettleWait{200};
inline constexpr std::int32_t TickLimit = 190;

// How long the update run may take before its watchdog acts: Excel waits for ever on a prompt
// nobody can see, and the other recorders of the journal wait for it within their own 57 s of
// ticks.
inline constexpr std::chrono::milliseconds UpdateRunDeadline{40'000};
// How long one Excel operation may take before the engine takes the run over. Every operation is
// a few calls that Excel answers in milliseconds, opening or saving a 10 MB journal in a second
// or two; a busy Excel is retried for up to 8 s within the call. A hung call then holds the
// journal about this long plus the engine's few milliseconds, and the other recorders of the
// journal lose little of their 57 s of ticks.
inline constexpr std::chrono::milliseconds ExcelCallDeadline{10'000};

// How long Excel's application, started before the first tick, is waited for before the run
// takes the engine. Nothing is claimed meanwhile, so this is as long as a slow PC's cold start
// of Excel may take (a few seconds, more from a slow disk or with a virus scan), and short enough
// that an Excel waiting at its start for a window nobody sees leaves the recorder most of its
// ticks: such a run then claims with the engine like any other.
inline constexpr std::chrono::milliseconds ExcelStartDeadline{20'000};

// What a claim holds the journal for outside the watched update run: the stamp's settle wait,
// the journal's reads, its rollback copy and the restore of a run given up (5 s: a 10 MB journal
// crosses a classroom's 100 Mbit/s link four times in under 4 s), and one tick interval for the
// next claim's tick to come after the release.
inline constexpr std::chrono::milliseconds ClaimHoldMargin =
    StampSettleWait + std::chrono::milliseconds{5'000} + TickInterval;
// A recorder whose first tick finds the journal just claimed has TickLimit - 1 ticks left.
static_assert(UpdateRunDeadline + ClaimHoldMargin <= (TickLimit - 1) * TickInterval,
              "a run given up by its watchdog must leave the other recorders of its journal "
              "ticks to claim it");

}  // namespace recorder
