/*
 * Tests detail::parse_slot_mode_request, which reads the filament slot members of a request
 * against a source filament count (the second argument) and returns a SlotPlan. The plan records
 * compact or preserve mode, the cut-retraction flag, the source and output slot counts, the
 * default source slot, and for each output slot an optional source slot. The Refusals table gives
 * each check's exact message against a source count of 2.
 */
#include <optional>
#include <string>
#include <vector>

#include "composer/slot_plan.hpp"
#include "data/json_text.hpp"
#include "data/project_settings_error.hpp"
#include "test_support.hpp"

namespace vornix::test {
namespace {

using nlohmann::json;
using Slots = std::vector<std::optional<std::uint64_t>>;

// Slots models SlotPlan::source_slots: one optional source index per output slot, where nullopt
// means unmapped.
TEST(ComposerSlotPlan, PlansFromTheRequest) {
    // An empty request gives preserve mode: output count equals the source count (2), default slot
    // 0, and every slot unmapped.
    const detail::SlotPlan plain = detail::parse_slot_mode_request(json::object(), 2);
    EXPECT_FALSE(plain.compact);
    EXPECT_FALSE(plain.disable_cut_retraction);
    EXPECT_EQ(plain.output_slot_count, 2u);
    EXPECT_EQ(plain.default_slot, 0u);
    EXPECT_EQ(plain.source_slots, Slots(2));

    // In compact mode the output count comes from filament_colour (3 entries) while the source
    // count stays at the argument (2); the mapping [null, 0, 1] is taken as given.
    const detail::SlotPlan compact = detail::parse_slot_mode_request(
        detail::parse_json_text(R"({"filament_slot_mode": "compact", "filament_colour": ["#1", "#2", "#3"],
            "filament_multi_colour": ["#1", "#2", "#3"], "default_filament_source_slot": 1,
            "filament_source_slots": [null, 0, 1], "disable_cut_retraction": true})"),
        2);
    EXPECT_TRUE(compact.compact);
    EXPECT_TRUE(compact.disable_cut_retraction);
    EXPECT_EQ(compact.source_slot_count, 2u);
    EXPECT_EQ(compact.output_slot_count, 3u);
    EXPECT_EQ(compact.default_slot, 1u);
    EXPECT_EQ(compact.source_slots, (Slots{std::nullopt, 0, 1}));

    // Preserved numbering maps only the first colour slots.
    const detail::SlotPlan preserved = detail::parse_slot_mode_request(
        detail::parse_json_text(R"({"filament_colour": ["#1"], "filament_source_slots": [2],
            "disable_cut_retraction": false})"),
        3);
    // Under preserve, the output count stays at the source count (3), not the colour count (1),
    // and the single mapping is padded with nullopt.
    EXPECT_EQ(preserved.output_slot_count, 3u);
    EXPECT_EQ(preserved.source_slots, (Slots{2, std::nullopt, std::nullopt}));
}

TEST(ComposerSlotPlan, Refusals) {
    // Shared suffix for every source slot index refusal.
    const std::string slot_message = " must be an unsigned source slot less than the source filament count";
    // Mode text compares exactly, so "Compact" is refused. Default slot 2 is not less than the
    // source count 2, and -1, 1.0 and "1" are refused as not unsigned integers. An unmapped list
    // without filament_colour, and three nulls against three colours, get the same mismatch
    // message.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {R"({"filament_slot_mode": "Compact"})", "request.filament_slot_mode must be preserve or compact"},
        {R"({"filament_slot_mode": ""})", "request.filament_slot_mode must be non-empty text"},
        {R"({"filament_slot_mode": "compact"})", "compact request.filament_colour must contain at least one slot"},
        {R"({"filament_slot_mode": "compact", "filament_colour": ["#1"], "filament_multi_colour": []})",
         "compact request is missing required field 'default_filament_source_slot'"},
        {R"({"filament_slot_mode": "compact", "filament_colour": ["#1"], "filament_multi_colour": [],
             "default_filament_source_slot": 0})",
         "compact request.filament_multi_colour must match filament_colour slots"},
        {R"({"filament_colour": [""]})", "request.filament_colour must contain text values"},
        {R"({"default_filament_source_slot": 2})", "request.default_filament_source_slot" + slot_message},
        {R"({"default_filament_source_slot": -1})", "request.default_filament_source_slot" + slot_message},
        {R"({"default_filament_source_slot": 1.0})", "request.default_filament_source_slot" + slot_message},
        {R"({"default_filament_source_slot": "1"})", "request.default_filament_source_slot" + slot_message},
        {R"({"filament_source_slots": [null]})",
         "request.filament_source_slots must match the nonempty filament_colour slots"},
        {R"({"filament_colour": ["#1", "#2", "#3"], "filament_source_slots": [null, null, null]})",
         "request.filament_source_slots must match the nonempty filament_colour slots"},
        {R"({"filament_colour": ["#1"], "filament_source_slots": [true]})",
         "request.filament_source_slots[0]" + slot_message},
        {R"({"disable_cut_retraction": "true"})", "request.disable_cut_retraction must be a boolean"},
        {R"({"disable_cut_retraction": true})", "request.disable_cut_retraction requires compact filament_slot_mode"},
    };
    // Every case runs with a source filament count of 2.
    for (const auto& [request, message] : cases) {
        EXPECT_THROW_MESSAGE(detail::parse_slot_mode_request(detail::parse_json_text(request), 2),
                             ProjectSettingsError, message);
    }
}

}  // namespace
}  // namespace vornix::test
