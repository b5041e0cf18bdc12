#include <gtest/gtest.h>

#include <cstddef>
#include <thread>
#include <vector>

#include "memory/reused_buffers.hpp"

namespace kestrova {
namespace {

struct Numbers {
    std::vector<int> values;
    std::size_t retained_bytes() const { return capacity_bytes(values); }
    void release() { *this = Numbers{}; }
};

const int* data_of_a_fresh_use(std::size_t size) {
    const ReusedBuffers<Numbers> buffers;
    buffers->values.assign(size, 1);
    return buffers->values.data();
}

TEST(ReusedBuffers, TheNextUseOnTheSameThreadKeepsTheCapacity) {
    const int* first = data_of_a_fresh_use(1000);
    const ReusedBuffers<Numbers> again;
    EXPECT_GE(again->values.capacity(), 1000u);
    EXPECT_EQ(again->values.data(), first);
}

TEST(ReusedBuffers, ANestedUseGetsBuffersOfItsOwn) {
    const ReusedBuffers<Numbers> outer;
    outer->values.assign(10, 7);
    {
        const ReusedBuffers<Numbers> inner;
        EXPECT_NE(&*inner, &*outer);
        inner->values.assign(3, 9);
    }
    EXPECT_EQ(outer->values, std::vector<int>(10, 7));
}

TEST(ReusedBuffers, EveryThreadHasItsOwn) {
    const ReusedBuffers<Numbers> here;
    const Numbers* there = nullptr;
    std::thread([&] {
        const ReusedBuffers<Numbers> buffers;
        there = &*buffers;
    }).join();
    EXPECT_NE(there, &*here);
}

TEST(ReusedBuffers, BuffersGrownPastTheLimitAreGivenBack) {
    const std::size_t too_many = ReusedBuffers<Numbers>::kMaxRetainedBytes / sizeof(int) + 1;
    (void)data_of_a_fresh_use(too_many);
    const ReusedBuffers<Numbers> after;
    EXPECT_EQ(after->values.capacity(), 0u);
}

}  // namespace
}  // namespace kestrova
