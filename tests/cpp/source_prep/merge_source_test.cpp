/*
 * Checks two steps: how source_merge_dialect derives array rules from a project's per-slot arrays,
 * and how prepare_source_merge_project trims those arrays to the declared slot count. The
 * three_slots project has three slots. Its flush vector holds two entries per slot, its flush
 * matrix is three by three, vendor and nozzle diameter hold a single entry, and layer_height is a
 * scalar.
 */
#include "source_prep/merge_source.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using namespace vornix::detail;

const json three_slots = {
    {"filament_settings_id", {"a", "b", "c"}},
    {"filament_type", {"PLA", "PLA", "PETG"}},
    {"filament_colour", {"#000000", "#FFFFFF", "#FF0000"}},
    {"nozzle_temperature", {"220", "220", "240"}},
    {"flush_volumes_vector", {"1", "2", "3", "4", "5", "6"}},
    {"flush_volumes_matrix", {"0", "1", "2", "3", "0", "4", "5", "6", "0"}},
    {"filament_vendor", {"Generic"}},
    {"nozzle_diameter", {"0.4"}},
    {"layer_height", "0.2"},
};

// Builds the rule shape the dialect is expected to emit for one key; material_source_override is
// true in every expectation here.
json rule(const char* key, const char* selection, int group_size, bool broadcast) {
    return json{{"keys", {key}},
                {"selection", selection},
                {"group_size", group_size},
                {"broadcast_singleton", broadcast},
                {"material_source_override", true}};
}

TEST(SourceMergeDialect, DerivesOneRulePerPerSlotArrayInKeyOrder) {
    const json dialect = {{"wipe_tower", {{"x_key", "wipe_tower_x"}}},
                          {"filament_snapshot", {{"difference_list_key", "d"}, {"array_rules", {{{"keys", {"x"}}}}}}}};
    // The dialect's own array_rules entry is replaced rather than merged, while its wipe_tower
    // section passes through unchanged.
    const json merged = source_merge_dialect(dialect, three_slots);
    EXPECT_EQ(merged.at("wipe_tower"), dialect.at("wipe_tower"));
    const json& snapshot = merged.at("filament_snapshot");
    EXPECT_EQ(snapshot.at("difference_list_key"), "d");
    // Rules come out sorted by key because the object's members are sorted. The 6-entry flush
    // vector over 3 slots gives group_size 2 and the single vendor entry is broadcast. The scalar
    // layer_height and the single nozzle_diameter get no rule.
    EXPECT_EQ(snapshot.at("array_rules"), (json{
                                              rule("filament_colour", "default_or_group", 1, false),
                                              rule("filament_settings_id", "default_or_group", 1, false),
                                              rule("filament_type", "default_or_group", 1, false),
                                              rule("filament_vendor", "default_or_group", 1, true),
                                              rule("flush_volumes_matrix", "matrix", 1, false),
                                              rule("flush_volumes_vector", "default_or_group", 2, false),
                                              rule("nozzle_temperature", "default_or_group", 1, false),
                                          }));
    EXPECT_EQ(snapshot.at("merged_difference_list_singleton"), true);
    EXPECT_EQ(snapshot.at("merged_preserve_default_filament_profile"), true);
    EXPECT_EQ(snapshot.at("merged_preserve_first_source_keys"), json::array());
}

TEST(SourceMergeDialect, SkipsArraysThatFitNoSlotLayout) {
    json project = three_slots;
    // 18 entries make two 3-by-3 matrices, so the matrix rule gets group_size 2.
    project["flush_volumes_matrix"] = json(std::vector<std::string>(18, "0"));
    // Four colours are not a multiple of three slots, so the colour array gets no rule.
    project["filament_colour"] = {"a", "b", "c", "d"};
    // A three-entry self index gets a slot_index selection instead of default_or_group.
    project["filament_self_index"] = {"1", "2", "3"};
    project["filament_ids"] = json::array();
    const json rules = source_merge_dialect(json::object(), project).at("filament_snapshot").at("array_rules");
    std::map<std::string, json> by_key;
    for (const json& r : rules) {
        by_key[r.at("keys").at(0).get<std::string>()] = r;
    }
    EXPECT_EQ(by_key.count("filament_colour"), 0u);
    EXPECT_EQ(by_key.count("filament_ids"), 0u);
    EXPECT_EQ(by_key.count("nozzle_diameter"), 0u);
    EXPECT_EQ(by_key.at("flush_volumes_matrix"), rule("flush_volumes_matrix", "matrix", 2, false));
    EXPECT_EQ(by_key.at("filament_self_index"), rule("filament_self_index", "slot_index", 1, false));

    // With no per-slot material array to count slots from, no rule is made, but the merged flags
    // are still written.
    const json no_materials = source_merge_dialect(json::object(), json{{"nozzle_temperature", {"1"}}});
    EXPECT_EQ(no_materials.at("filament_snapshot").at("array_rules"), json::array());
    EXPECT_EQ(no_materials.at("filament_snapshot").at("merged_difference_list_singleton"), true);
}

TEST(PrepareSourceMergeProject, CutsToTheDeclaredSlots) {
    const json snapshot = {{"difference_list_key", "different_settings_to_system"},
                           {"filament_slot_offset", 1},
                           {"trailing_entry_count", 1}};
    // Three declared ids match the three slots, so the project comes back equal to the input.
    EXPECT_EQ(prepare_source_merge_project(three_slots, snapshot), three_slots);

    json two_declared = three_slots;
    two_declared["filament_settings_id"] = {"a", "b"};
    const json cut = prepare_source_merge_project(two_declared, snapshot);
    EXPECT_EQ(cut.at("filament_type"), (json{"PLA", "PLA"}));
    EXPECT_EQ(cut.at("filament_colour"), (json{"#000000", "#FFFFFF"}));
    // The matrix keeps its top-left 2-by-2 block: the row-major rows 0,1,2 / 3,0,4 / 5,6,0 become
    // 0,1 / 3,0.
    EXPECT_EQ(cut.at("flush_volumes_matrix"), (json{"0", "1", "3", "0"}));

    // A project without filament_settings_id fails inside json::at, and a non-text
    // difference_list_key fails on conversion. Both surface as library exceptions, not as project
    // errors.
    EXPECT_THROW(prepare_source_merge_project(json{{"filament_type", {"PLA"}}}, snapshot), json::out_of_range);
    EXPECT_THROW(prepare_source_merge_project(three_slots, json{{"difference_list_key", 1}}), json::type_error);
}

}  // namespace
