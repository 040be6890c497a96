/*
 * Checks the random generator's range, exact sequence and dependence on its seed, and that a sleep
 * moves the tick count. Each generator carries its own state, which a draw advances, so the
 * expected numbers hold only in the order drawn.
 */
#include "platform/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "platform/clock.h"

namespace {

using platform::RandomGenerator;

TEST(RandomGenerator, DrawsStayWithinTheRangeAndReachBothEnds) {
    const std::int32_t ranges[] = {
        1, 2, 3, 10, 300, 1'000'000, std::numeric_limits<std::int32_t>::max()};
    for (std::uint32_t seed : {0u, 0x12345678u, 0xFFFFFFFFu}) {
        for (std::int32_t range : ranges) {
            RandomGenerator generator(seed);
            // Both start outside the valid range, so the first draw replaces them.
            std::int32_t lowest = range, highest = -1;
            for (int draw = 0; draw < 20'000; ++draw) {
                const std::int32_t value = generator.Next(range);
                ASSERT_GE(value, 0) << "seed " << seed << " range " << range;
                ASSERT_LT(value, range) << "seed " << seed << " range " << range;
                lowest = std::min(lowest, value);
                highest = std::max(highest, value);
            }
            // 20,000 draws cannot visit a million values, so only ranges up to 10 must reach both
            // ends.
            if (range <= 10) {
                EXPECT_EQ(lowest, 0) << "seed " << seed << " range " << range;
                EXPECT_EQ(highest, range - 1) << "seed " << seed << " range " << range;
            }
        }
    }
}

TEST(RandomGenerator, FollowsTheLinearCongruentialSequence) {
    // state := state * 0x08088405 + 1, draw := (state * range) >> 32, worked out by hand.
    RandomGenerator generator(0x12345678);
    // The first step turns 0x12345678 into 0xCB5B9059 (3411775577), keeping 32 bits; multiplied by
    // 2147483647 and shifted right by 32, that gives 1705887787.
    EXPECT_EQ(generator.Next(2147483647), 1705887787);
    EXPECT_EQ(generator.Next(1000), 476);
    EXPECT_EQ(generator.Next(1000), 850);
    EXPECT_EQ(generator.Next(2), 1);
    EXPECT_EQ(generator.Next(100), 89);
}

TEST(RandomGenerator, TheSameSeedGivesTheSameSequence) {
    RandomGenerator a(42), b(42), other(43);
    std::vector<std::int32_t> fromA, fromB, fromOther;
    for (int draw = 0; draw < 100; ++draw) {
        fromA.push_back(a.Next(1000));
        fromB.push_back(b.Next(1000));
        fromOther.push_back(other.Next(1000));
    }
    EXPECT_EQ(fromA, fromB);
    EXPECT_NE(fromA, fromOther);
}

TEST(Clock, SleepAdvancesTheTickCountByAtLeastItsDuration) {
    const std::int64_t before = platform::TickCountMs();
    platform::Sleep(std::chrono::milliseconds(30));
    // Only a lower bound is checked, because a loaded system may wake the sleeper late.
    EXPECT_GE(platform::TickCountMs() - before, 30);
}

}  // namespace
