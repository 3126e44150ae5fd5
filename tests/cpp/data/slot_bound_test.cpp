/*
 * Tests that the slot bound helpers give no message at 1024, and past it give a message naming the
 * label, for list sizes and for slot numbers up to UINT64_MAX.
 */
#include "data/slot_bound.hpp"

#include <gtest/gtest.h>

namespace vornix::detail {
namespace {

TEST(SlotBound, NamesTheLabelOnlyPastTheBound) {
    EXPECT_EQ(slot_list_bound_failure(1024, "request.x"), std::nullopt);
    EXPECT_EQ(slot_list_bound_failure(1025, "request.x"), "request.x must contain at most 1024 slots");
    EXPECT_EQ(slot_number_bound_failure(1024, "part extruder"), std::nullopt);
    EXPECT_EQ(slot_number_bound_failure(UINT64_MAX, "part extruder"), "part extruder must be at most 1024");
}

}  // namespace
}  // namespace vornix::detail
