/*
 * Exercises the rules that reshape per-slot project arrays from the source slot layout into the
 * output layout. plan() builds a detail::SlotPlan, rule() builds one array rule for the key "k",
 * and reshaped() runs detail::apply_filament_array_rules over a small project holding "k" plus one
 * preset identity per source slot, then returns the new "k". Table-driven cases cover each
 * selection mode and how detail::filament_array_group_width derives a width from the entry count.
 * Further cases cover the ProjectSettingsError refusals and
 * detail::apply_first_variant_per_slot_keys.
 */
#include <optional>
#include <string>
#include <vector>

#include "composer/filament_array_rules.hpp"
#include "data/json_text.hpp"
#include "data/project_settings_error.hpp"
#include "test_support.hpp"

namespace vornix::test {
namespace {

using nlohmann::json;
using Slots = std::vector<std::optional<std::uint64_t>>;

detail::SlotPlan plan(bool compact, std::uint64_t sources, std::uint64_t outputs, std::uint64_t default_slot = 0,
                      Slots source_slots = {}) {
    detail::SlotPlan built;
    built.compact = compact;
    built.source_slot_count = sources;
    built.output_slot_count = outputs;
    built.default_slot = default_slot;
    // An empty mapping list becomes one std::nullopt per output slot, so plan(true, 2, 3) leaves
    // all three outputs unmapped; cases pass source_slots only when a mapping changes the result.
    built.source_slots = source_slots.empty() ? Slots(outputs) : source_slots;
    return built;
}

// Every rule targets "k", the key reshaped() reads back; group_size is a plain int so a negative
// size can reach the validation checked in Refusals.
json rule(const char* selection, int group_size, bool source_override) {
    return {{"keys", {"k"}}, {"selection", selection}, {"group_size", group_size},
            {"material_source_override", source_override}};
}

// Reshapes the key "k" next to a one-entry-per-slot preset identity.
json reshaped(const json& tested_rule, const detail::SlotPlan& slot_plan, const json& value,
              const json& machine = json::object()) {
    json project = {{"k", value}, {"filament_settings_id", json::array()}};
    // One identity "id0", "id1", ... per source slot, so filament_settings_id has the
    // source-layout length its own rule reshapes.
    for (std::uint64_t slot = 0; slot < slot_plan.source_slot_count; ++slot) {
        project["filament_settings_id"].push_back("id" + std::to_string(slot));
    }
    // Zero slot offset and zero trailing entries keep the difference list free of extra entries.
    // The identity rule is listed before the tested rule; Refusals shows
    // apply_filament_array_rules rejects a rule list that leaves filament_settings_id out.
    const json dialect = {{"filament_snapshot",
                           {{"difference_list_key", "diff"},
                            {"filament_slot_offset", 0},
                            {"trailing_entry_count", 0},
                            {"array_rules",
                             {{{"keys", {"filament_settings_id"}},
                               {"selection", "default"},
                               {"group_size", 1},
                               {"material_source_override", true}},
                              tested_rule}}}}};
    std::vector<std::string> changed;
    detail::apply_filament_array_rules(project, json::object(), dialect, machine, slot_plan, changed);
    return project.at("k");
}

// Each case runs "k" through reshaped(); the machine object switches on key-specific handling
// through first_variant_per_slot_keys or compact_default_group_keys.
TEST(ComposerFilamentArrayRules, SelectionsReshapeEachKey) {
    const json pairs = {"a0", "a1", "b0", "b1"};
    const json first_variant_machine = {{"first_variant_per_slot_keys", {"k"}}};
    const json group_keys_machine = {{"compact_default_group_keys", {"k"}}};
    struct Case {
        const char* name;
        json tested_rule;
        detail::SlotPlan slot_plan;
        json value;
        json machine;
        json expected;
    };
    // Worked readings: with the override, mapping {nullopt, 0} copies source slot 0's "A" into
    // output 1; compact 2 to 3 slots with default slot 1 repeats "B"; a width-2 group repeats the
    // default slot's b0,b1 per output; default_or_group reads width 3 from six entries over two
    // slots instead of the declared 2; the 3x3 matrix 0..8 keeps its top-left corner 0,1,3,4, and
    // at group 2 the 18 entries are two 3x3 blocks cut to 0,1,3,4 and 9,10,12,13; matrices stay
    // whole when the palette grows or numbering is preserved.
    const std::vector<Case> cases = {
        {"default follows the mapped source slot", rule("default", 1, true), plan(false, 2, 2, 0, {std::nullopt, 0}),
         {"A", "B"}, json::object(), {"A", "A"}},
        {"default without override ignores the mapping", rule("default", 1, false),
         plan(false, 2, 2, 0, {std::nullopt, 0}), {"A", "B"}, json::object(), {"A", "B"}},
        {"compact default takes the default slot", rule("default", 1, false), plan(true, 2, 3, 1), {"A", "B"},
         json::object(), {"B", "B", "B"}},
        {"compact default already sized goes slot for slot", rule("default", 1, false), plan(true, 2, 2, 1),
         {"A", "B"}, json::object(), {"A", "B"}},
        {"compact group wider than the source takes the default pair", rule("group", 2, false), plan(true, 2, 3, 1),
         pairs, json::object(), {"b0", "b1", "b0", "b1", "b0", "b1"}},
        {"compact group keeps own pairs", rule("group", 2, false), plan(true, 2, 2), pairs, json::object(), pairs},
        {"compact group of one slot", rule("group", 2, false), plan(true, 2, 1), pairs, json::object(), {"a0", "a1"}},
        {"default_or_group with override counts its own width", rule("default_or_group", 2, true),
         plan(true, 2, 2, 0, {1, std::nullopt}), {"a0", "a1", "a2", "b0", "b1", "b2"}, json::object(),
         {"b0", "b1", "b2", "b0", "b1", "b2"}},
        {"first variant keeps the first of each pair", rule("default", 2, false), plan(false, 2, 2, 0, {0, 0}), pairs,
         first_variant_machine, {"a0", "b0"}},
        {"compact default group key keeps whole groups", rule("default", 2, false), plan(true, 2, 2, 1), pairs,
         group_keys_machine, {"b0", "b1", "b0", "b1"}},
        {"compact default drops groups otherwise", rule("default", 2, false), plan(true, 2, 2, 1), pairs,
         json::object(), {"b0", "b0"}},
        {"compact slot index numbers the output slots", rule("slot_index", 1, false), plan(true, 2, 3), {"7", "9"},
         json::object(), {"1", "2", "3"}},
        {"matrix keeps the corner", rule("matrix", 1, false), plan(true, 3, 2),
         {"0", "1", "2", "3", "4", "5", "6", "7", "8"}, json::object(), {"0", "1", "3", "4"}},
        {"matrix keeps the corner of every block", rule("matrix", 2, false), plan(true, 3, 2),
         {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17"},
         json::object(), {"0", "1", "3", "4", "9", "10", "12", "13"}},
        {"matrix stays when the palette grows", rule("matrix", 1, false), plan(true, 2, 3), {"0", "1", "2", "3"},
         json::object(), {"0", "1", "2", "3"}},
        {"matrix stays in preserved numbering", rule("matrix", 1, false), plan(false, 2, 2, 0, {1, 0}),
         {"0", "1", "2", "3"}, json::object(), {"0", "1", "2", "3"}},
    };
    // Streaming the case name makes a failed comparison name its row.
    for (const Case& test_case : cases) {
        EXPECT_EQ(reshaped(test_case.tested_rule, test_case.slot_plan, test_case.value, test_case.machine),
                  test_case.expected)
            << test_case.name;
    }
}

// The width is the number of entries per slot, judged from the entry count against the slot plan,
// the declared group size and whether any whole group is allowed.
TEST(ComposerFilamentArrayRules, GroupWidthRules) {
    struct Case {
        std::size_t entries;
        detail::SlotPlan slot_plan;
        std::size_t group_size;
        bool allow_groups;
        std::size_t width;
    };
    // Traced: 2 entries over 2 source slots give 1; 6 give 3, the declared size; 8 give 4,
    // accepted only because allow_groups is true; a compact plan with 3 output slots and 3 entries
    // is already one per output.
    const std::vector<Case> cases = {
        {2, plan(false, 2, 2), 3, false, 1},  // one entry per source slot
        {6, plan(false, 2, 2), 3, false, 3},  // the declared group size
        {8, plan(false, 2, 2), 3, true, 4},   // any whole group when allowed
        {3, plan(true, 2, 3), 2, false, 1},   // already one per output slot
    };
    for (const Case& test_case : cases) {
        // nlohmann's count constructor makes an array of `entries` copies of "x"; only its length
        // matters.
        const json value(test_case.entries, "x");
        EXPECT_EQ(detail::filament_array_group_width(value, test_case.slot_plan, test_case.group_size,
                                                     test_case.allow_groups, "k"),
                  test_case.width)
            << test_case.entries;
    }
    // Five entries cannot split evenly over two source slots.
    EXPECT_THROW_MESSAGE(detail::filament_array_group_width(json(5, "x"), plan(false, 2, 2), 2, false, "k"),
                         ProjectSettingsError, "project.k does not match its declared filament array shape");
    // Eight entries over two slots give 4 per slot, neither 1 nor the declared 3, and groups are
    // not allowed.
    EXPECT_THROW_MESSAGE(detail::filament_array_group_width(json(8, "x"), plan(false, 2, 2), 3, false, "k"),
                         ProjectSettingsError, "project.k does not match its declared filament array shape");
}

TEST(ComposerFilamentArrayRules, Refusals) {
    // Five entries over two slots fit neither one per slot nor the declared group of one.
    EXPECT_THROW_MESSAGE(reshaped(rule("default", 1, false), plan(false, 2, 2), {"A", "B", "C", "D", "E"}),
                         ProjectSettingsError, "project.k does not match its declared filament array shape");
    // A 2-slot matrix needs 2x2 entries; three cannot form it.
    EXPECT_THROW_MESSAGE(reshaped(rule("matrix", 1, false), plan(true, 2, 2), {"0", "1", "2"}), ProjectSettingsError,
                         "project.k does not match its declared filament matrix shape");
    EXPECT_THROW_MESSAGE(reshaped(rule("default", -1, false), plan(false, 2, 2), {"A", "B"}), ProjectSettingsError,
                         "filament array rule group_size must be a non-negative integer");
    // A boolean group_size fails inside nlohmann's number conversion, so the library's type_error
    // escapes rather than ProjectSettingsError.
    json boolean_rule = rule("default", 1, false);
    boolean_rule["group_size"] = true;
    EXPECT_THROW_MESSAGE(reshaped(boolean_rule, plan(false, 2, 2), {"A", "B"}), json::type_error,
                         "[json.exception.type_error.302] type must be number, but is boolean");
    // The preset identity of every slot must be reshaped for the difference list to follow it.
    json project = {{"filament_settings_id", {"a", "b"}}};
    const json dialect = {{"filament_snapshot",
                           {{"difference_list_key", "diff"},
                            {"filament_slot_offset", 0},
                            {"trailing_entry_count", 0},
                            {"array_rules", {rule("default", 1, true)}}}}};
    std::vector<std::string> changed;
    // The list holds only the tested rule and no rule for filament_settings_id, so the call is
    // refused; only the message prefix is compared.
    EXPECT_THROW_PREFIX(detail::apply_filament_array_rules(project, json::object(), dialect, json::object(),
                                                           plan(true, 2, 1), changed),
                        ProjectSettingsError, "target filament array rules do not reshape filament_settings_id");
}

// With 2 slots, "a" has 4 entries, two per slot, so only each slot's first variant stays: a and c.
// "b" with 3 entries does not split over 2 slots and "c" is not listed, so both stay unchanged.
TEST(ComposerFilamentArrayRules, FirstVariantPerSlotKeys) {
    json project = {{"a", {"a", "b", "c", "d"}}, {"b", {"a", "b", "c"}}, {"c", {"x", "y", "z", "w"}}};
    detail::apply_first_variant_per_slot_keys(project, {{"first_variant_per_slot_keys", {"a", "b"}}}, 2);
    EXPECT_EQ(project, (json{{"a", {"a", "c"}}, {"b", {"a", "b", "c"}}, {"c", {"x", "y", "z", "w"}}}));
}

}  // namespace
}  // namespace vornix::test
