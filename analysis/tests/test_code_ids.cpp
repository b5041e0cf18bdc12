#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "compiler/code_ids.hpp"

namespace kestrova::compiler_detail {
namespace {

// Ids are dense and in first-seen order, a code seen again keeps its id, and
// every code counts, 0 and the largest included, across many doublings.
TEST(CodeIds, DenseIdsInFirstSeenOrder) {
    std::vector<std::uint64_t> codes = {0, std::numeric_limits<std::uint64_t>::max(), 1};
    for (std::uint64_t k = 2; k < 3000; ++k) codes.push_back(k * 10000);  // a grid's codes
    CodeIds ids;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const auto [id, added] = ids.intern(codes[i]);
        EXPECT_EQ(id, i);
        EXPECT_TRUE(added) << i;
    }
    for (std::size_t i = codes.size(); i-- > 0;) {
        const auto [id, added] = ids.intern(codes[i]);
        EXPECT_EQ(id, i);
        EXPECT_FALSE(added) << i;
    }
    EXPECT_EQ(ids.size(), codes.size());
}

}  // namespace
}  // namespace kestrova::compiler_detail
