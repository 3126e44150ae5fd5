/*
 * Tests compose() when a request lists merge_sources: the base source reuses compose's project
 * argument, each further source brings its own project_settings, and their slots land at global
 * positions in the output arrays. Helpers build a target with flush volume defaults, one-slot
 * projects, request slot entries and a two-source request, so each test changes only what it
 * checks. Results are checked in the merged per-slot arrays, the flush matrix, merged_slots and
 * source_slot_mappings. Conflicting or malformed sources must fail with specific
 * ProjectSettingsError messages.
 */
#include <string>
#include <vector>

#include "composer/merge_arrays.hpp"
#include "composer_fixtures.hpp"
#include "data/project_settings_error.hpp"
#include "test_support.hpp"

namespace vornix::test {
namespace {

using nlohmann::json;

// Adds flush volume defaults with no per-nozzle matrix, load/unload volumes 70 and 70 and no
// nozzle multipliers; the first test shows compose needs them to fill matrix cells between slots
// from different sources.
json merge_target() {
    json target = fixture_target();
    target["package_dialect"]["flush_volume_defaults"] = {
        {"matrix_per_nozzle", false}, {"load_unload_volumes", {"70", "70"}}, {"nozzle_multipliers", json::object()}};
    return target;
}

// Every per-slot array has one entry, while different_settings_to_system has three: a leading
// process entry, the slot's own entry and a trailing entry. The Refusals cases edit indices 0 and
// 1 to hit the process check and the slot check.
json single_slot_project(const char* preset, const char* type, const char* colour, const char* flush,
                         const json& vector) {
    return {{"printer_model", "X1C"},
            {"nozzle_diameter", {"0.4"}},
            {"curr_bed_type", "Textured PEI Plate"},
            {"filament_settings_id", {preset}},
            {"filament_type", {type}},
            {"filament_colour", {colour}},
            {"flush_volumes_matrix", {flush}},
            {"flush_volumes_vector", vector},
            {"different_settings_to_system", {"", "", ""}}};
}

// name and material id are both `material`; no source_slot_index is set, and tests add one when a
// source has several slots or the index matters.
json slot(int id, const char* material, const char* colour) {
    return {{"source_slot_id", id}, {"slot_name", material}, {"material_id", material}, {"preview_color", colour}};
}

// The "base" entry carries no project_settings, since Refusals shows a base entry with one is
// rejected; "second" brings its own project.
json merge_request(const json& second_project, const std::vector<json>& base_slots,
                   const std::vector<json>& second_slots) {
    json request = fixture_request();
    request["merge_sources"] = json::array(
        {{{"source_id", "base"}, {"slots", json(base_slots)}},
         {{"source_id", "second"}, {"project_settings", second_project}, {"slots", json(second_slots)}}});
    return request;
}

// Red PLA is the base project in most tests and green PETG the second source.
const json red_pla = single_slot_project("Red PLA", "PLA", "#FF0000", "5", {"60", "50"});
const json green_petg = single_slot_project("Green PETG", "PETG", "#00FF00", "7", {"80", "40"});

// Each source's single slot becomes its own global slot, so per-slot arrays grow to two entries
// and the difference list from 3 to 4, one more slot entry between the process and trailing ones.
TEST(ComposerMerge, TwoSingleSlotSourcesGiveATwoByTwoMatrix) {
    const json request = merge_request(green_petg, {slot(1, "pla", "#FF0000")}, {slot(2, "petg", "#00FF00")});
    const json result = compose(red_pla, request, merge_target());
    const json& settings = result["project_settings"];
    // Diagonal cells from each source; the rest from the defaults of the merged load/unload volumes.
    EXPECT_EQ(settings["flush_volumes_matrix"], json::array({"5", "100.0", "130.0", "7"}));
    EXPECT_EQ(settings["flush_volumes_vector"], json::array({"60", "50", "80", "40"}));
    EXPECT_EQ(settings["filament_settings_id"], json::array({"Red PLA", "Green PETG"}));
    EXPECT_EQ(settings["filament_type"], json::array({"PLA", "PETG"}));
    EXPECT_EQ(settings["filament_colour"], json::array({"#FF0000", "#00FF00"}));
    EXPECT_EQ(settings["different_settings_to_system"], json::array({"", "", "", ""}));
    // slot_id carries each request slot's source_slot_id, and the slots appear in global order.
    EXPECT_EQ(result["merged_slots"], detail::parse_json_text(R"([
        {"material_id": "pla", "preview_color": "#FF0000", "slot_id": 1, "slot_name": "pla"},
        {"material_id": "petg", "preview_color": "#00FF00", "slot_id": 2, "slot_name": "petg"}])"));
    // One mapping per listed slot pairs its id and index within its source with the global id and
    // output position.
    EXPECT_EQ(result["source_slot_mappings"], detail::parse_json_text(R"([
        {"source_id": "base", "slots": [{"output_slot_id": 1, "output_slot_index": 0, "source_slot_id": 1, "source_slot_index": 0}]},
        {"source_id": "second", "slots": [{"output_slot_id": 2, "output_slot_index": 1, "source_slot_id": 2, "source_slot_index": 0}]}])"));
    EXPECT_EQ(result["effective_settings"]["hardware_mode"], "target_binding");

    // Without native defaults a pair that no source covers cannot be filled.
    EXPECT_THROW_MESSAGE(compose(red_pla, request), ProjectSettingsError,
                         "no source contains both global slots needed for merged matrix flush_volumes_matrix");
}

// The same merge runs in preserve_source mode; arrays and derived matrix cells match the
// target_binding result.
TEST(ComposerMerge, PreserveSourceMergesToo) {
    json request = merge_request(green_petg, {slot(1, "pla", "#FF0000")}, {slot(2, "petg", "#00FF00")});
    request["hardware_mode"] = "preserve_source";
    // Drops the fixture request's target-binding fields before composing in preserve_source mode.
    for (const char* key : {"machine_uid", "nozzle_uid", "build_plate_uid", "material_mode"}) {
        request.erase(key);
    }
    const json result = compose(red_pla, request, merge_target());
    EXPECT_EQ(result["effective_settings"]["hardware_mode"], "preserve_source");
    EXPECT_EQ(result["project_settings"]["filament_settings_id"], json::array({"Red PLA", "Green PETG"}));
    EXPECT_EQ(result["project_settings"]["flush_volumes_matrix"], json::array({"5", "100.0", "130.0", "7"}));
    EXPECT_EQ(result["merged_slots"].size(), 2u);
    EXPECT_EQ(result["source_slot_mappings"].size(), 2u);
}

// Global order follows slot ids, not source order: base slot 7 and the second source's slots 3
// (its index 1, Blue) and 20 (its index 0, Green) come out as 3, 7, 20, that is Blue, Red, Green.
TEST(ComposerMerge, GlobalSlotsTakePositionsInIdOrder) {
    json two_slots = single_slot_project("Green PETG", "PETG", "#00FF00", "7", {"80", "40"});
    two_slots["filament_settings_id"] = {"Green PETG", "Blue PETG"};
    two_slots["filament_type"] = {"PETG", "PETG"};
    two_slots["filament_colour"] = {"#00FF00", "#0000FF"};
    // A 2x2 matrix for two slots, and four difference entries: process, two slots, trailing.
    two_slots["flush_volumes_matrix"] = {"0", "1", "2", "0"};
    two_slots["flush_volumes_vector"] = {"80", "40", "80", "40"};
    two_slots["different_settings_to_system"] = {"", "", "", ""};
    json blue = slot(3, "petg", "#0000FF");
    blue["source_slot_index"] = 1;
    json green = slot(20, "petg", "#00FF00");
    green["source_slot_index"] = 0;
    const json request = merge_request(two_slots, {slot(7, "pla", "#FF0000")}, {blue, green});
    const json result = compose(red_pla, request, merge_target());
    EXPECT_EQ(result["project_settings"]["filament_settings_id"], json::array({"Blue PETG", "Red PLA", "Green PETG"}));
    EXPECT_EQ(result["project_settings"]["filament_colour"], json::array({"#0000FF", "#FF0000", "#00FF00"}));
    std::vector<json> ids;
    for (const json& merged : result["merged_slots"]) {
        ids.push_back(merged["slot_id"]);
    }
    EXPECT_EQ(ids, (std::vector<json>{3, 7, 20}));
    // The second source's mappings keep request order: Blue, listed first, goes to output index 0
    // and Green to 2.
    EXPECT_EQ(result["source_slot_mappings"][1]["slots"][0]["output_slot_index"], 0);
    EXPECT_EQ(result["source_slot_mappings"][1]["slots"][1]["output_slot_index"], 2);
}

// The base colours the slot #EE0000 while the second project and both request slots use #FF0000.
// The merge keeps #FF0000 and records filament_colour in the shared slot's difference entry
// instead of refusing. The merged slot keeps the base name "pla" despite the rename, and both
// sources still get a mapping.
TEST(ComposerMerge, SharedSlotsBroadcastSingletonsAndColourDifferences) {
    // Both sources feed global slot 1; the second has a one-entry array it gives to every slot it feeds.
    json second = single_slot_project("Red PLA", "PLA", "#FF0000", "5", {"60", "50"});
    second["filament_vendor"] = {"Generic"};
    json base = red_pla;
    base["filament_vendor"] = {"Generic"};
    base["filament_colour"] = {"#EE0000"};
    json renamed = slot(1, "pla", "#FF0000");
    renamed["slot_name"] = "another name";
    const json request = merge_request(second, {slot(1, "pla", "#FF0000")}, {renamed});
    const json result = compose(base, request, merge_target());
    // Both sources give a one-entry vendor array, and the result stays one entry.
    EXPECT_EQ(result["project_settings"]["filament_vendor"], json::array({"Generic"}));
    EXPECT_EQ(result["project_settings"]["filament_colour"], json::array({"#FF0000"}));
    EXPECT_EQ(result["project_settings"]["different_settings_to_system"],
              json::array({"", "filament_colour", ""}));
    EXPECT_EQ(result["merged_slots"][0]["slot_name"], "pla");
    EXPECT_EQ(result["source_slot_mappings"].size(), 2u);
}

// Each case breaks one consistency rule and is composed against merge_target(); SCOPED_TRACE names
// the failing case.
TEST(ComposerMerge, Refusals) {
    struct Case {
        std::string name;
        json request;
        std::string message;
    };
    json conflicting = red_pla;
    conflicting["filament_type"] = {"PETG"};
    json other_plate = green_petg;
    other_plate["curr_bed_type"] = "Cool Plate";
    json other_printer = green_petg;
    other_printer["printer_model"] = "P1S";
    json second_with_project = merge_request(green_petg, {slot(1, "pla", "#FF0000")}, {slot(2, "petg", "#00FF00")});
    second_with_project["merge_sources"][0]["project_settings"] = red_pla;
    json duplicate_id = merge_request(green_petg, {slot(1, "pla", "#FF0000")}, {slot(2, "petg", "#00FF00")});
    duplicate_id["merge_sources"][1]["source_id"] = "base";
    json missing_project = merge_request(green_petg, {slot(1, "pla", "#FF0000")}, {slot(2, "petg", "#00FF00")});
    missing_project["merge_sources"][1].erase("project_settings");
    // The base lists slot 1 twice, both at source index 0, which is refused as a duplicate
    // mapping.
    json same_slot_twice = merge_request(green_petg, {slot(1, "pla", "#FF0000"), slot(1, "pla", "#FF0000")},
                                         {slot(2, "petg", "#00FF00")});
    same_slot_twice["merge_sources"][0]["slots"][1]["source_slot_index"] = 0;
    json index_outside = merge_request(green_petg, {slot(1, "pla", "#FF0000")}, {slot(2, "petg", "#00FF00")});
    // The second project has one slot, so index 1 lies past its arrays.
    index_outside["merge_sources"][1]["slots"][0]["source_slot_index"] = 1;
    json float_index = merge_request(green_petg, {slot(1, "pla", "#FF0000")}, {slot(2, "petg", "#00FF00")});
    // 1.0 is a JSON float; the index must be an integer even when its value is whole.
    float_index["merge_sources"][1]["slots"][0]["source_slot_index"] = 1.0;
    json other_process = red_pla;
    // Index 0 is the process entry, so this trips the process check; index 1 below is the shared
    // slot's own entry.
    other_process["different_settings_to_system"][0] = "layer_height";
    json other_slot_entry = red_pla;
    other_slot_entry["different_settings_to_system"][1] = "nozzle_temperature";
    json other_flush = red_pla;
    // Cases using `shared` map both sources to global slot 1, so the one-cell matrices "5" and "6"
    // collide there.
    other_flush["flush_volumes_matrix"] = {"6"};
    const std::vector<json> shared = {slot(1, "pla", "#FF0000")};
    json foreign_defaults = merge_request(green_petg, {slot(1, "pla", "#FF0000")}, {slot(2, "petg", "#00FF00")});
    // merge_default_project is held to the same target machine as the sources.
    foreign_defaults["merge_default_project"] = other_printer;
    const std::vector<Case> cases = {
        {"process entries", merge_request(other_process, shared, shared),
         "merged sources have different process or machine-tail difference entries"},
        {"slot entries", merge_request(other_slot_entry, shared, shared),
         "merged source conflict for different_settings_to_system at global slot 1"},
        {"matrix cells", merge_request(other_flush, shared, shared),
         "merged source conflict for flush_volumes_matrix at global slots 1 and 1 between base and second"},
        {"defaults hardware", foreign_defaults, "source project machine model does not match the exact target machine"},
        {"same slot twice", same_slot_twice,
         "request.merge_sources[0] contains a duplicate source or output slot mapping"},
        {"colour conflict", merge_request(green_petg, {slot(1, "pla", "#FF0000")}, {slot(1, "pla", "#00FF00")}),
         "merged output slot 1 has conflicting material_id or color in source second"},
        {"value conflict", merge_request(conflicting, {slot(1, "pla", "#FF0000")}, {slot(1, "pla", "#FF0000")}),
         "merged source conflict for filament_type at global slot 1 between base and second"},
        {"index outside", index_outside,
         "request.merge_sources[1].slots[0] source slot index is outside the project arrays"},
        {"float index", float_index, "request.merge_sources[1].slots[0].source_slot_index must be a non-negative integer"},
        {"base with project", second_with_project, "request.merge_sources[0] must use the base project argument"},
        {"missing project", missing_project, "request.merge_sources[1] must include project_settings"},
        {"duplicate id", duplicate_id, "request.merge_sources contains duplicate source_id 'base'"},
        {"plate", merge_request(other_plate, {slot(1, "pla", "#FF0000")}, {slot(2, "petg", "#00FF00")}),
         "preserve_template build plate conflicts with the selected target plate"},
        {"printer", merge_request(other_printer, {slot(1, "pla", "#FF0000")}, {slot(2, "petg", "#00FF00")}),
         "source project machine model does not match the exact target machine"},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        EXPECT_THROW_MESSAGE(compose(red_pla, test_case.request, merge_target()), ProjectSettingsError,
                             test_case.message);
    }

    // In preserve_source mode there is no target to compare against, so the sources' hardware keys
    // must agree with each other.
    json preserve = merge_request(other_plate, {slot(1, "pla", "#FF0000")}, {slot(2, "petg", "#00FF00")});
    preserve["hardware_mode"] = "preserve_source";
    for (const char* key : {"machine_uid", "nozzle_uid", "build_plate_uid", "material_mode"}) {
        preserve.erase(key);
    }
    EXPECT_THROW_MESSAGE(compose(red_pla, preserve, merge_target()), ProjectSettingsError,
                         "merged source hardware differs at curr_bed_type");
    // The plate now matches, but printable_height appears only in the second project; a key one
    // source lacks still counts as a hardware difference.
    json taller = green_petg;
    taller["printable_height"] = "300";
    preserve["merge_sources"][1]["project_settings"] = taller;
    EXPECT_THROW_MESSAGE(compose(red_pla, preserve, merge_target()), ProjectSettingsError,
                         "merged source hardware differs at printable_height");
}

// Builds one slot more than detail::max_merged_slots allows: ids 0 through max_merged_slots each
// become a slot, the base taking id 0 and every other id its own one-slot source.
TEST(ComposerMerge, RefusesAPaletteBeyondTheBound) {
    json slots = json::array();
    for (std::size_t id = 0; id <= detail::max_merged_slots; ++id) {
        json listed = slot(static_cast<int>(id), "pla", "#FF0000");
        listed["source_slot_index"] = 0;
        slots.push_back(json{{"source_id", "s" + std::to_string(id)},
                             {"project_settings", red_pla},
                             {"slots", json::array({listed})}});
    }
    json request = fixture_request();
    // The base entry is written by hand because it must not carry project_settings, so the loop
    // below starts at 1 and skips slots[0].
    request["merge_sources"] = json::array({{{"source_id", "base"}, {"slots", json::array({slot(0, "pla", "#FF0000")})}}});
    for (std::size_t source = 1; source < slots.size(); ++source) {
        request["merge_sources"].push_back(slots[source]);
    }
    EXPECT_THROW_MESSAGE(compose(red_pla, request, merge_target()), ProjectSettingsError,
                         "merge_sources name 257 merged slots; at most 256 can be merged");
}

}  // namespace
}  // namespace vornix::test
