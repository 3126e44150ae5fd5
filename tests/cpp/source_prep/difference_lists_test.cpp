/*
 * Checks helpers for difference lists and filament arrays in project JSON. Difference-list entries
 * are semicolon-separated key lists: difference_tokens turns one into a sorted, deduplicated
 * std::set, and render_difference_tokens joins it back, so together they yield a normal form.
 * record_machine_override writes a key into the machine entry located from a snapshot's offset and
 * trailing counts. The other tests cover recognising filament array keys, cutting per-nozzle
 * filament matrices to chosen slots, counting filaments and turning JSON values into text.
 */
#include <set>
#include <string>

#include "data/project_settings_error.hpp"
#include "source_prep/difference_lists.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::ProjectSettingsError;
using namespace vornix::detail;

// Pieces are split on ';', trimmed of spaces, tabs and line breaks, and dropped when empty; a
// space inside a piece is kept, as in "a b".
TEST(DifferenceTokens, TrimsDropsEmptyPiecesAndSorts) {
    struct Case {
        std::string entry;
        std::set<std::string> tokens;
    };
    const Case cases[] = {
        {"", {}},
        {";", {}},
        {" \t\r\n ", {}},
        {";;b ; a;b\t", {"a", "b"}},
        {"a b", {"a b"}},
        {"z;y;z", {"y", "z"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(difference_tokens(c.entry), c.tokens) << c.entry;
    }
}

TEST(RenderDifferenceTokens, JoinsWithSingleSeparators) {
    EXPECT_EQ(render_difference_tokens(std::set<std::string>{"a", "b"}), "a;b");
    EXPECT_EQ(render_difference_tokens(std::set<std::string>{}), "");
    // An empty string in the set is skipped, so no doubled or leading separator appears.
    EXPECT_EQ(render_difference_tokens(std::set<std::string>{"", "a", "b"}), "a;b");
    EXPECT_EQ(render_difference_tokens(difference_tokens(";; wall_loops;top_shell_layers ;wall_loops;")),
              "top_shell_layers;wall_loops");
}

// With filament_slot_offset 1 and two filaments, the machine entry sits at index 1 + 2 = 3. The
// empty string there becomes "nozzle_diameter", and the entry after it is kept.
TEST(RecordMachineOverride, RewritesOnlyTheMachineEntry) {
    const json snapshot = {{"difference_list_key", "different_settings_to_system"},
                           {"filament_slot_offset", 1},
                           {"trailing_entry_count", 1}};
    json project = {{"different_settings_to_system", {"p", "s0", "s1", "", "extra"}}};
    project_settings_internal::record_machine_override(project, snapshot, 2, "nozzle_diameter");
    EXPECT_EQ(project.at("different_settings_to_system"), (json{"p", "s0", "s1", "nozzle_diameter", "extra"}));

    // An entry that already holds keys is merged with the new key and rewritten in sorted token
    // order, with empty pieces and spaces removed.
    project["different_settings_to_system"][3] = " z ;nozzle_diameter;;a";
    project_settings_internal::record_machine_override(project, snapshot, 2, "nozzle_diameter");
    EXPECT_EQ(project.at("different_settings_to_system").at(3), "a;nozzle_diameter;z");

    // A list of three entries has no index 3, so json's at() throws out_of_range.
    json short_list = {{"different_settings_to_system", {"p", "s0", "s1"}}};
    EXPECT_THROW(project_settings_internal::record_machine_override(short_list, snapshot, 2, "k"),
                 json::out_of_range);

    // A trailing_entry_count of 0 means the list has no machine entry after the filament slots, so
    // the override is refused.
    json no_trailing_snapshot = snapshot;
    no_trailing_snapshot["trailing_entry_count"] = 0;
    EXPECT_THROW_MESSAGE(
        project_settings_internal::record_machine_override(project, no_trailing_snapshot, 2, "k"),
        ProjectSettingsError, "filament snapshot has no machine entry for the requested machine override");
    // A snapshot without difference_list_key is refused, and the message names the field.
    EXPECT_THROW_MESSAGE(project_settings_internal::record_machine_override(project, json::object(), 2, "k"),
                         ProjectSettingsError, "filament snapshot is missing required field 'difference_list_key'");
}

// A negative or fractional count would otherwise wrap round to another entry.
TEST(RecordMachineOverride, RefusesEntryCountsThatAreNotWholeNonNegativeNumbers) {
    // The list has four entries so that a valid offset of 1 reaches index 3.
    json project = {{"list", {"p", "s0", "s1", ""}}};
    // -1, 0.5, -1.0 and 1e300 are each refused with the same message.
    for (const json& offset : {json(-1), json(0.5), json(-0.0 - 1.0), json(1e300)}) {
        const json snapshot = {{"difference_list_key", "list"}, {"filament_slot_offset", offset},
                               {"trailing_entry_count", 1}};
        EXPECT_THROW_MESSAGE(project_settings_internal::record_machine_override(project, snapshot, 2, "k"),
                             ProjectSettingsError, "filament snapshot entry counts must be non-negative integers");
    }
    // A float with no fraction, 1.0, counts as 1, so index 3 gets "k".
    const json whole_float = {{"difference_list_key", "list"}, {"filament_slot_offset", 1.0},
                              {"trailing_entry_count", 1}};
    project_settings_internal::record_machine_override(project, whole_float, 2, "k");
    EXPECT_EQ(project.at("list").at(3), "k");
    // A count given as text is not converted; json raises type_error rather than
    // ProjectSettingsError.
    const json text_count = {{"difference_list_key", "list"}, {"filament_slot_offset", "1"},
                             {"trailing_entry_count", 1}};
    EXPECT_THROW(project_settings_internal::record_machine_override(project, text_count, 2, "k"), json::type_error);
}

TEST(FilamentArray, PrefixOrResizableKey) {
    // All 61 resizable keys count as filament arrays.
    EXPECT_EQ(resizable_keys().size(), 61u);
    for (const std::string_view key : resizable_keys()) {
        EXPECT_TRUE(filament_array(key)) << key;
    }
    for (const char* key : {"filament_", "filament_colour", "pressure_advance", "required_nozzle_HRC"}) {
        EXPECT_TRUE(filament_array(key)) << key;
    }
    // Matching is case-sensitive and exact: "required_nozzle_hrc" and "pressure_advance_x" fail,
    // while any key starting with "filament_", even "filament_" alone, passes.
    for (const char* key : {"filament", "Filament_type", "nozzle_diameter", "pressure_advance_x", "fan_max",
                            "required_nozzle_hrc", ""}) {
        EXPECT_FALSE(filament_array(key)) << key;
    }
}

// Each nozzle holds a count-by-count block, so two filaments give blocks of four. Selecting slot 1
// from 0..7 takes cell [1][1] of each block, which is 3 and 7, and slots {1, 0} reorder rows and
// columns to 3, 2, 1, 0. A partial trailing block ("4") is ignored, a block larger than the array
// yields nothing, a slot past the count throws out_of_range and a scalar throws type_error.
TEST(ProjectFilamentMatrix, CutsEveryNozzleBlockToTheSelectedSlots) {
    const json two_nozzles = {0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(project_filament_matrix(json(), 2, {0}), json::array());
    EXPECT_EQ(project_filament_matrix(two_nozzles, 2, {1}), (json{3, 7}));
    EXPECT_EQ(project_filament_matrix(json{0, 1, 2, 3}, 2, {1, 0}), (json{3, 2, 1, 0}));
    EXPECT_EQ(project_filament_matrix(json{"0", "1", "2", "3", "4"}, 2, {0, 1}), (json{"0", "1", "2", "3"}));
    EXPECT_EQ(project_filament_matrix(two_nozzles, 2, {}), json::array());
    EXPECT_EQ(project_filament_matrix(two_nozzles, 0, {0}), json::array());
    EXPECT_EQ(project_filament_matrix(two_nozzles, 5, {0}), json::array());
    EXPECT_THROW(project_filament_matrix(json{0, 1, 2, 3}, 2, {2}), json::out_of_range);
    EXPECT_THROW(project_filament_matrix(json(7), 1, {0}), json::type_error);
}

// The count is the longest array among the identity keys. filament_colour is not consulted (2, not
// 4), scalar values count as zero and a non-object gives zero.
TEST(ProjectFilamentCount, LongestIdentityArray) {
    EXPECT_EQ(project_filament_count(json{{"filament_type", {"a", "b", "c"}}, {"filament_settings_id", {"x", "y"}}}),
              3u);
    EXPECT_EQ(project_filament_count(json{{"filament_ids", {"a", "b"}}, {"filament_colour", {1, 2, 3, 4}}}), 2u);
    EXPECT_EQ(project_filament_count(json{{"filament_type", "PLA"},
                                          {"filament_settings_id", "x"},
                                          {"filament_vendor", "v"},
                                          {"filament_ids", "i"}}),
              0u);
    EXPECT_EQ(project_filament_count(json::array({1, 2})), 0u);
}

// value_text leaves null empty and strings unquoted, keeps 140.0 with its fraction, and dumps
// arrays and objects compactly, with keys in sorted order and UTF-8 left unescaped.
TEST(RepeatedJsonArrayAndValueText, SmallConversions) {
    EXPECT_EQ(repeated_json_array(json{{"a", 1}}, 2), (json{{{"a", 1}}, {{"a", 1}}}));
    EXPECT_EQ(repeated_json_array("x", 0), json::array());
    EXPECT_EQ(value_text(json()), "");
    EXPECT_EQ(value_text("0.4"), "0.4");
    EXPECT_EQ(value_text(140.0), "140.0");
    EXPECT_EQ(value_text(json{1, "b"}), "[1,\"b\"]");
    EXPECT_EQ(value_text(json{{"b", 1}, {"a", "\xc3\xa9"}}), "{\"a\":\"\xc3\xa9\",\"b\":1}");
    EXPECT_EQ(value_text(true), "true");
}

}  // namespace
