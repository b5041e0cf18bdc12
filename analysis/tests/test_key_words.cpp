#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>

#include "compiler/compiler_state_table.hpp"

namespace kestrova::compiler_detail {
namespace {

// A key held as words reads, writes, changes and compares exactly like the
// same key id by id, for every width the table knows at compile time, at
// every index, with ids over the whole 32-bit range.
template <std::size_t Width>
void check_width(std::mt19937& rng) {
    SCOPED_TRACE(Width);
    using Words = KeyWords<Width>;
    for (int round = 0; round < 200; ++round) {
        std::array<std::uint32_t, Width> key{};
        for (std::uint32_t& id : key) id = static_cast<std::uint32_t>(rng());
        if (round == 0) key.fill(0xFFFFFFFF);
        const Words words = Words::load(key.data());

        std::array<std::uint32_t, Width + 1> stored{};
        stored[Width] = 0x5A5A5A5A;  // a row's neighbour stays untouched
        words.store(stored.data());
        for (std::size_t i = 0; i < Width; ++i) EXPECT_EQ(stored[i], key[i]) << i;
        EXPECT_EQ(stored[Width], 0x5A5A5A5AU);

        for (std::size_t i = 0; i < Width; ++i) {
            const auto id = static_cast<std::uint32_t>(round == 1 ? 0 : rng());
            std::array<std::uint32_t, Width> changed = key;
            changed[i] = id;
            const Words step = words.with(i, id);
            EXPECT_TRUE(step == Words::load(changed.data())) << i;
            EXPECT_EQ(step == words, changed == key) << i;
            std::array<std::uint32_t, Width> back{};
            step.store(back.data());
            EXPECT_EQ(back, changed) << i;
        }
    }
}

TEST(KeyWords, MatchTheKeyIdById) {
    std::mt19937 rng(20261213);
    [&]<std::size_t... W>(std::index_sequence<W...>) {
        (check_width<W + 1>(rng), ...);
    }
    (std::make_index_sequence<kMaxFixedWidth>{});
}

}  // namespace
}  // namespace kestrova::compiler_detail
