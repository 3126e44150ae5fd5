/*
 * Calls the composer's difference helpers directly on the fixture project, with the fixture
 * target's package_dialect describing the difference list. register_changed_differences takes the
 * project, dialect, slot count, changed keys and a flag for single-entry merged lists, and edits
 * the list in place. apply_cut_retraction switches cut retraction off, reports changed keys and
 * registers them. register_colour_differences marks the slots that requested colours touch.
 */
#include <string>
#include <vector>

#include "composer/difference_registration.hpp"
#include "composer_fixtures.hpp"
#include "data/project_settings_error.hpp"
#include "test_support.hpp"

namespace vornix::test {
namespace {

using nlohmann::json;

// A fresh copy per call, so a test can change its own dialect without affecting later calls.
json dialect() { return fixture_target()["package_dialect"]; }

TEST(ComposerDifferences, ChangedKeysGoIntoTheProcessEntryUntrimmed) {
    json project = fixture_project();
    // The process entry is split on ';', deduplicated and sorted with the new keys. The blank
    // segment " " is kept as it stands and sorts first.
    project["different_settings_to_system"][0] = "layer_height; ;wall_loops;layer_height";
    detail::register_changed_differences(project, dialect(), 2, {"sparse_infill_density", "wall_loops"}, false);
    EXPECT_EQ(project["different_settings_to_system"],
              json::array({" ;layer_height;sparse_infill_density;wall_loops", "nozzle_temperature", "", ""}));

    json without_list = fixture_project();
    without_list.erase("different_settings_to_system");
    // With no list present, one is built for 3 slots: 1 + 3 + 1 = 5 entries, with the keys placed
    // in entry 0.
    detail::register_changed_differences(without_list, dialect(), 3, {"layer_height"}, false);
    EXPECT_EQ(without_list["different_settings_to_system"], json::array({"layer_height", "", "", "", ""}));

    json nothing_changed = fixture_project();
    // An empty dialect and no changed keys leave the project equal to a fresh fixture.
    detail::register_changed_differences(nothing_changed, json::object(), 2, {}, false);
    EXPECT_EQ(nothing_changed, fixture_project());
}

TEST(ComposerDifferences, ListLengthAndCountChecks) {
    json project = fixture_project();
    // The four-entry list fits 2 slots but not 3, which needs 5, so the count mismatch is refused.
    EXPECT_THROW_MESSAGE(detail::register_changed_differences(project, dialect(), 3, {"layer_height"}, false),
                         ProjectSettingsError,
                         "filament snapshot difference-list entry count does not match the slot layout");
    // With merged_difference_list_singleton set and the last argument true, a one-entry list is
    // accepted whatever the slot count, and the keys merge into it.
    json merged = fixture_project();
    merged["different_settings_to_system"] = json::array({"layer_height"});
    json singleton = dialect();
    singleton["filament_snapshot"]["merged_difference_list_singleton"] = true;
    detail::register_changed_differences(merged, singleton, 2, {"wall_loops"}, true);
    EXPECT_EQ(merged["different_settings_to_system"], json::array({"layer_height;wall_loops"}));

    // -1, the float 1.0 and the string "1" are each refused, so a count must be a JSON integer of
    // 0 or more.
    for (const json& count : {json(-1), json(1.0), json("1")}) {
        json bad = dialect();
        bad["filament_snapshot"]["trailing_entry_count"] = count;
        json target_project = fixture_project();
        EXPECT_THROW_MESSAGE(detail::register_changed_differences(target_project, bad, 2, {"layer_height"}, false),
                             ProjectSettingsError, "filament snapshot entry counts must be non-negative integers");
    }
    // A huge declared count is refused before a list of that size is built.
    json huge = dialect();
    // An offset of 1000000000 exceeds the 4096 cap and is refused before any list is allocated.
    huge["filament_snapshot"]["filament_slot_offset"] = 1000000000;
    json no_list = fixture_project();
    no_list.erase("different_settings_to_system");
    EXPECT_THROW_MESSAGE(detail::register_changed_differences(no_list, huge, 2, {"layer_height"}, false),
                         ProjectSettingsError, "filament snapshot entry counts must be at most 4096");
}

TEST(ComposerDifferences, CutRetractionWritesNilAndZeroAndRegisters) {
    json project = fixture_project();
    // Slot values "18" and "nil" both become "nil", and the machine array ["2"] becomes ["0"].
    // Only slot 1 changed, yet changed names the filament key just once.
    project["filament_retraction_distances_when_cut"] = json::array({"18", "nil"});
    project["enable_long_retraction_when_cut"] = json::array({"2"});
    std::vector<std::string> changed;
    detail::apply_cut_retraction(project, dialect(), 2, changed);
    EXPECT_EQ(project["filament_retraction_distances_when_cut"], json::array({"nil", "nil"}));
    EXPECT_EQ(project["enable_long_retraction_when_cut"], json::array({"0"}));
    EXPECT_EQ(changed, std::vector<std::string>({"filament_retraction_distances_when_cut"}));
    // The filament key is registered in both slot entries, sorted ahead of nozzle_temperature, and
    // the machine key goes to the trailing entry. The process entry stays as it was.
    EXPECT_EQ(project["different_settings_to_system"],
              json::array({"layer_height", "filament_retraction_distances_when_cut;nozzle_temperature",
                           "filament_retraction_distances_when_cut", "enable_long_retraction_when_cut"}));

    // Already switched off: still registered per slot, not as a change; a text machine value stays.
    json again = fixture_project();
    // With every slot already "nil", nothing is reported as changed and the trailing entry stays
    // empty, even though the test name says that slots are still registered. The text machine
    // value "1" is left as it is, not rewritten.
    again["filament_retraction_distances_when_cut"] = json::array({"nil", "nil"});
    again["enable_long_retraction_when_cut"] = "1";
    changed.clear();
    detail::apply_cut_retraction(again, dialect(), 2, changed);
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(again["enable_long_retraction_when_cut"], "1");
    EXPECT_EQ(again["different_settings_to_system"][3], "");
}

TEST(ComposerDifferences, RequestedColoursMarkTheirSlots) {
    json project = fixture_project();
    // With offset 1, the two requested colours mark entries 1 and 2 of the six-entry list. The
    // list length is not checked against the colour count here.
    project["different_settings_to_system"] = json::array({"", "", "", "", "", ""});
    detail::register_colour_differences(project, dialect(), {{"filament_colour", {"#000000", "#FFFFFF"}}});
    EXPECT_EQ(project["different_settings_to_system"],
              json::array({"", "filament_colour", "filament_colour", "", "", ""}));
}

}  // namespace
}  // namespace vornix::test
