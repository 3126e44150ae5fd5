/*
 * Checks compose_source_project, which rewrites a source project's settings for a requested output
 * palette and for a target built by source_prep_target, and returns the new settings JSON. Compact
 * numbering makes one slot per palette entry, each copying the per-slot values of a source slot
 * picked by material type. Preserve numbering keeps the source slots and lays the palette over the
 * first ones. Around that it rebuilds flush volumes, adds target-specific members and records
 * changed keys in different_settings_to_system. Those keys go either all into entry 0 or, for
 * scoped targets, into a process entry, one entry per slot and a printer entry.
 */
#include <string>

#include "data/project_settings_error.hpp"
#include "source_prep/compose_source_project.hpp"
#include "source_prep_fixture.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::ProjectSettingsError;
using vornix::detail::compose_source_project;
using vornix::test::source_prep_target;

json parse(const char* text) { return json::parse(text); }

constexpr const char* list_key = "different_settings_to_system";

// Four slots, where slots 0 and 3 are both PLA, two long_retractions_when_cut entries, and a
// six-entry difference list whose first entry holds layer_height.
json four_slot_source() {
    return parse(R"({
      "printer_model": "Model One", "printer_settings_id": "Model One 0.4", "nozzle_diameter": ["0.4"],
      "filament_type": ["PLA", "PETG", "ABS", "PLA"],
      "filament_settings_id": ["Bambu PLA Basic", "Generic PETG", "Generic ABS", "Bambu PLA Basic"],
      "filament_colour": ["#C0", "#C1", "#C2", "#C3"],
      "nozzle_temperature": ["220", "240", "260", "221"],
      "filament_long_retractions_when_cut": ["1", "1", "1", "1"],
      "long_retractions_when_cut": ["1", "1"],
      "single_extruder_multi_material": "0",
      "different_settings_to_system": ["layer_height", "", "", "", "", ""]
    })");
}

// Two palette entries, the first typed ABS and the second untyped, plus a layer_height override
// for the process.
const char* red_abs_and_white = R"({"layer_height": "0.28", "source_materials": [
    {"name": "Red", "material_type": "ABS", "colour": "#FF0000"}, {"name": "White PLA", "colour": "#FFFFFF"}]})";

TEST(ComposeSourceProject, CompactNumberingKeepsOnlyThePalette) {
    const json result = compose_source_project(four_slot_source(), parse(red_abs_and_white),
                                               source_prep_target("BambuStudio"));
    // Palette colours replace the source colours, and the multi-colour array mirrors them.
    EXPECT_EQ(result.at("filament_colour"), parse(R"(["#FF0000", "#FFFFFF"])"));
    EXPECT_EQ(result.at("filament_multi_colour"), parse(R"(["#FF0000", "#FFFFFF"])"));
    // The typed entry takes the ABS slot's values; the untyped one keeps the default (PLA) slot.
    EXPECT_EQ(result.at("filament_type"), parse(R"(["ABS", "PLA"])"));
    // The ABS entry takes source slot 2, the first ABS slot, so Generic ABS and 260; the untyped
    // entry takes slot 0, so its settings id and 220.
    EXPECT_EQ(result.at("filament_settings_id"), parse(R"(["Generic ABS", "Bambu PLA Basic"])"));
    EXPECT_EQ(result.at("nozzle_temperature"), parse(R"(["260", "220"])"));
    // Compact numbering resets the cut retraction members: nil per slot, and 0 for both
    // long_retractions_when_cut entries, where preserve numbering below keeps the source 1s.
    EXPECT_EQ(result.at("filament_long_retractions_when_cut"), parse(R"(["nil", "nil"])"));
    EXPECT_EQ(result.at("long_retractions_when_cut"), parse(R"(["0", "0"])"));
    // The source has no flush vector, so each of the two slots gets two 70s, and each off-diagonal
    // entry of the row-major 2 by 2 matrix is 70 + 70 = 140.0, with a zero diagonal.
    EXPECT_EQ(result.at("flush_volumes_vector"), parse(R"(["70", "70", "70", "70"])"));
    EXPECT_EQ(result.at("flush_volumes_matrix"), parse(R"(["0", "140.0", "140.0", "0"])"));
    EXPECT_EQ(result.at("single_extruder_multi_material"), "0");
    // print_compatible_printers is built from the source printer_settings_id.
    EXPECT_EQ(result.at("print_compatible_printers"), parse(R"(["Model One 0.4"])"));
    EXPECT_EQ(result.at("enable_prime_tower"), "1");
    EXPECT_EQ(result.at("layer_height"), "0.28");
    // This target adds neither filament_diameter nor precise_outer_wall.
    EXPECT_FALSE(result.contains("filament_diameter"));
    EXPECT_FALSE(result.contains("precise_outer_wall"));
    // Not scoped: every changed key lands in entry 0 and the list keeps its length.
    EXPECT_EQ(result.at(list_key), parse(R"(["enable_prime_tower;layer_height", "", "", "", "", ""])"));
}

// Preserve keeps four slots: palette entries overlay slots 0 and 1, slots 2 and 3 keep their
// colours and types, and the flush matrix is 4 by 4 = 16 entries.
TEST(ComposeSourceProject, PreservedNumberingKeepsTheSourceSlots) {
    json request = parse(red_abs_and_white);
    request["filament_slot_mode"] = "preserve";
    json result = compose_source_project(four_slot_source(), request, source_prep_target("BambuStudio"));
    EXPECT_EQ(result.at("filament_colour"), parse(R"(["#FF0000", "#FFFFFF", "#C2", "#C3"])"));
    EXPECT_EQ(result.at("filament_type"), parse(R"(["ABS", "PETG", "ABS", "PLA"])"));
    EXPECT_EQ(result.at("filament_long_retractions_when_cut"), parse(R"(["1", "1", "1", "1"])"));
    EXPECT_EQ(result.at("long_retractions_when_cut"), parse(R"(["1", "1"])"));
    EXPECT_EQ(result.at("flush_volumes_matrix").size(), 16u);

    json uncoloured = four_slot_source();
    uncoloured.erase("filament_colour");
    // Without source colours, slots past the palette take colours from source_slot_colours, keyed
    // by slot name (Slot 4 is index 3) or by zero-based index text (2).
    request["source_slot_colours"] = parse(R"({"Slot 4": "#S4", "2": "#I2"})");
    result = compose_source_project(uncoloured, request, source_prep_target("BambuStudio"));
    EXPECT_EQ(result.at("filament_colour"), parse(R"(["#FF0000", "#FFFFFF", "#I2", "#S4"])"));
    EXPECT_EQ(result.at("filament_multi_colour"), result.at("filament_colour"));

    // Compact numbering always fills colours from the map, which must be an object.
    request.erase("filament_slot_mode");
    // A text map fails with the library's type_error once compact numbering reads it.
    request["source_slot_colours"] = "#FFFFFF";
    EXPECT_THROW(compose_source_project(four_slot_source(), request, source_prep_target("BambuStudio")),
                 json::type_error);
}

// A scoped list has four entries for two slots: process, slot 0, slot 1, printer. Each output
// slot's entry starts from its source slot's entry. Output 0 is the PETG entry from source slot 1,
// so it starts with nozzle_temperature;filament_multi_colour. Output 1 is PLA from source slot 0,
// so it starts with filament_flow_ratio;filament_colour. The changed filament keys are then added,
// sorted and each listed once.
TEST(ComposeSourceProject, ElegooSlicerCarriesSourceSlotKeysIntoTheScopedList) {
    const json source = parse(R"({
      "printer_settings_id": "Elegoo M",
      "filament_type": ["PLA", "PETG"], "filament_settings_id": ["Generic PLA", "Generic PETG"],
      "nozzle_temperature": ["220", "240"], "filament_colour": ["#A", "#B"],
      "different_settings_to_system": ["layer_height", "filament_flow_ratio;filament_colour",
                                       "nozzle_temperature;filament_multi_colour", "printer_settings_id"]
    })");
    const json request = parse(R"({"source_materials": [{"material_type": "PETG", "colour": "#1"},
                                                         {"material_type": "PLA", "colour": "#2"}]})");
    const json result = compose_source_project(source, request, source_prep_target("ElegooSlicer"));
    // Missing filament diameters are added as 1.75 per slot; the next test shows existing 2.85
    // values kept.
    EXPECT_EQ(result.at("filament_diameter"), parse(R"(["1.75", "1.75"])"));
    EXPECT_EQ(result.at("filament_type"), parse(R"(["PETG", "PLA"])"));
    EXPECT_EQ(result.at("nozzle_temperature"), parse(R"(["240", "220"])"));
    EXPECT_EQ(result.at(list_key), parse(R"([
      "enable_prime_tower;layer_height",
      "filament_colour;filament_multi_colour;filament_settings_id;filament_type;nozzle_temperature",
      "filament_colour;filament_flow_ratio;filament_multi_colour;filament_settings_id;filament_type;nozzle_temperature",
      "printer_settings_id"])"));
}

// A one-entry text list is split on semicolons, with blanks trimmed, and spread out: layer_height
// to the process entry, nozzle_temperature to each slot entry, printer_settings_id to the printer
// entry.
TEST(ComposeSourceProject, ElegooSlicerRebuildsAOneEntryListToTheProtocol) {
    const json source = parse(R"({
      "filament_type": ["PLA", "PLA"], "filament_settings_id": ["a", "b"], "filament_diameter": ["2.85", "2.85"],
      "different_settings_to_system": "printer_settings_id; layer_height;nozzle_temperature"
    })");
    const json request = parse(R"({"source_materials": [{"name": "x", "colour": "#1"}, {"name": "y", "colour": "#2"}]})");
    const json result = compose_source_project(source, request, source_prep_target("ElegooSlicer"));
    EXPECT_EQ(result.at("filament_diameter"), parse(R"(["2.85", "2.85"])"));
    EXPECT_EQ(result.at(list_key), parse(R"([
      "enable_prime_tower;layer_height",
      "filament_colour;filament_multi_colour;nozzle_temperature",
      "filament_colour;filament_multi_colour;nozzle_temperature",
      "printer_settings_id"])"));

    // Two slots need 1 + 2 + 1 = 4 entries; three entries fit neither that count nor a one-entry
    // list, so the call fails.
    json three = source;
    three[list_key] = parse(R"(["a", "b", "c"])");
    EXPECT_THROW_MESSAGE(compose_source_project(three, request, source_prep_target("ElegooSlicer")),
                         ProjectSettingsError,
                         "source project different_settings_to_system count does not match its declared "
                         "filament-slot protocol");
}

// The untyped entry takes the first default_filament_profile value as its settings id, and the
// typed PLA entry takes source slot 0 (a). The process entry lacks layer_height because the
// request sets none, and the printer entry stays empty.
TEST(ComposeSourceProject, QidiStudioUsesTheDefaultProfileForUntypedSlots) {
    json source = parse(R"({
      "default_filament_profile": ["QIDI PLA Rapid"],
      "filament_type": ["PLA", "PLA"], "filament_settings_id": ["a", "b"]
    })");
    const json request = parse(R"({"source_materials": [{"name": "x", "colour": "#1"},
                                                         {"material_type": "PLA", "colour": "#2"}]})");
    json result = compose_source_project(source, request, source_prep_target("QIDIStudio"));
    EXPECT_EQ(result.at("filament_settings_id"), parse(R"(["QIDI PLA Rapid", "a"])"));
    EXPECT_EQ(result.at("filament_diameter"), parse(R"(["1.75", "1.75"])"));
    EXPECT_EQ(result.at(list_key), parse(R"(["enable_prime_tower", "filament_colour;filament_multi_colour",
                                             "filament_colour;filament_multi_colour;filament_settings_id", ""])"));

    // An empty default profile makes the untyped entry fall back to the default slot's settings
    // id, a.
    source["default_filament_profile"] = "";
    result = compose_source_project(source, request, source_prep_target("QIDIStudio"));
    EXPECT_EQ(result.at("filament_settings_id"), parse(R"(["a", "a"])"));
}

TEST(ComposeSourceProject, OrcaSlicerProjectsPerFilamentArraysAndSetsPreciseOuterWall) {
    const json source = parse(R"({
      "filament_type": ["PLA", "PETG", "ABS"], "filament_settings_id": ["a", "b", "c"],
      "filament_retract_lengths": ["r0", "r0b", "r1", "r1b", "r2", "r2b"],
      "filament_z_hop": ["z0", "z1", "z2", "z3", "z4"],
      "nozzle_temperature": ["t0", "t1", "t2", "t3"],
      "flush_volumes_vector": ["v0", "v1", "v2", "v3", "v4", "v5"],
      "flush_volumes_matrix": ["0", "1", "2", "3", "0", "5", "6", "7", "0"],
      "precise_outer_wall": "1"
    })");
    json request = parse(R"({"filament_slot_mode": "preserve",
                             "source_materials": [{"name": "x", "colour": "#1"}, {"name": "y", "colour": "#2"}]})");
    // Preserved numbering keeps the three source slots: grouped arrays keep the first value of each slot.
    json result = compose_source_project(source, request, source_prep_target("OrcaSlicer"));
    EXPECT_EQ(result.at("filament_retract_lengths"), parse(R"(["r0", "r1", "r2"])"));
    EXPECT_EQ(result.at("flush_volumes_vector"), parse(R"(["v0", "v2", "v4"])"));
    // filament_z_hop has five entries and nozzle_temperature four, neither one nor two per slot,
    // and both pass through unchanged.
    EXPECT_EQ(result.at("filament_z_hop"), source.at("filament_z_hop"));
    EXPECT_EQ(result.at("filament_type"), source.at("filament_type"));
    EXPECT_EQ(result.at("nozzle_temperature"), source.at("nozzle_temperature"));
    // precise_outer_wall is forced to 0 over the source's 1 and recorded in the single list entry
    // beside enable_prime_tower.
    EXPECT_EQ(result.at("precise_outer_wall"), "0");
    EXPECT_EQ(result.at(list_key), parse(R"(["enable_prime_tower;precise_outer_wall"])"));

    // Preserving the material settings keeps the source's value and records the colours.
    request["preserve_source_material_settings"] = true;
    result = compose_source_project(source, request, source_prep_target("OrcaSlicer"));
    EXPECT_EQ(result.at("precise_outer_wall"), "1");
    EXPECT_EQ(result.at("filament_retract_lengths"), source.at("filament_retract_lengths"));
    EXPECT_EQ(result.at(list_key), parse(R"(["enable_prime_tower;filament_colour;filament_multi_colour"])"));
    // A false process setting overrides the kept value and is written as the text 0.
    request["process_settings"] = parse(R"({"precise_outer_wall": false})");
    result = compose_source_project(source, request, source_prep_target("OrcaSlicer"));
    EXPECT_EQ(result.at("precise_outer_wall"), "0");
}

TEST(ComposeSourceProject, OrcaSlicerPreservedNumberingKeepsItsScopedSlotEntries) {
    // A two-slot project saved with scoped difference entries, composed for one material.
    const json source = parse(R"({
      "filament_type": ["PLA", "PETG"], "filament_settings_id": ["a", "b"], "filament_ids": ["GFA00", "GFG00"],
      "filament_retract_lengths": ["r0", "r0b", "r1", "r1b"],
      "different_settings_to_system": ["layer_height", "filament_flow_ratio", "", ""]
    })");
    // Turns on scoped difference entries for this copy of the target.
    json target = source_prep_target("OrcaSlicer");
    target["package_dialect"]["filament_snapshot"]["scoped_difference_entries"] = true;
    json request = parse(R"({"filament_slot_mode": "preserve", "source_materials": [{"name": "x", "colour": "#1"}]})");
    json result = compose_source_project(source, request, target);
    EXPECT_EQ(result.at("filament_settings_id"), source.at("filament_settings_id"));
    EXPECT_EQ(result.at("filament_ids"), source.at("filament_ids"));
    EXPECT_EQ(result.at("filament_retract_lengths"), parse(R"(["r0", "r1"])"));
    // Two preserved slots give 1 + 2 + 1 = 4 entries; entry 0 merges the source layer_height with
    // the two forced keys in sorted order.
    EXPECT_EQ(result.at(list_key).size(), 4u);
    EXPECT_EQ(result.at(list_key).at(0), "enable_prime_tower;layer_height;precise_outer_wall");

    // Compact numbering keeps the palette's one slot.
    request["filament_slot_mode"] = "compact";
    result = compose_source_project(source, request, target);
    EXPECT_EQ(result.at("filament_settings_id"), parse(R"(["a"])"));
    // One palette slot gives 1 + 1 + 1 = 3 entries.
    EXPECT_EQ(result.at(list_key).size(), 3u);
}

// The flush vector is cut to two values per slot, four for two slots, and the source matrix of 9s
// is replaced. Each off-diagonal entry fits the row slot's first value plus the column slot's
// second: 1 + 400 = 401 and 30 + 2 = 32.
TEST(ComposeSourceProject, FlashStudioGetsHardwareMembersAndARebuiltFlushMatrix) {
    const json source = parse(R"({
      "filament_type": ["PLA", "ABS", "PETG"], "filament_settings_id": ["a", "b", "c"],
      "flush_volumes_vector": ["1", "2", "30", "400", "5", "6"],
      "flush_volumes_matrix": ["0", "9", "9", "9", "0", "9", "9", "9", "0"],
      "default_bed_type": "Textured PEI Plate"
    })");
    const json request = parse(R"({"source_profile": {"registry": true},
                                   "source_materials": [{"name": "x", "colour": "#1"}, {"name": "y", "colour": "#2"}]})");
    const json result = compose_source_project(source, request, source_prep_target("FlashStudio"));
    EXPECT_EQ(result.at("flush_volumes_vector"), parse(R"(["1", "2", "30", "400"])"));
    EXPECT_EQ(result.at("flush_volumes_matrix"), parse(R"(["0", "401.0", "32.0", "0"])"));
    // Self indexes are one-based text; map mode and a Standard nozzle volume type per slot are
    // added, the bed type is kept and printer_agent is set empty.
    EXPECT_EQ(result.at("filament_self_index"), parse(R"(["1", "2"])"));
    EXPECT_EQ(result.at("filament_map_mode"), "Auto For Flush");
    EXPECT_EQ(result.at("nozzle_volume_type"), parse(R"(["Standard", "Standard"])"));
    EXPECT_EQ(result.at("default_bed_type"), "Textured PEI Plate");
    EXPECT_EQ(result.at("printer_agent"), "");
}

// With merge_sources present no palette is needed: the source arrays stay as they are, and only
// the listed members are added or set.
TEST(ComposeSourceProject, MergeRequestsSkipThePalette) {
    const json source = parse(R"({"filament_type": ["PLA"], "filament_settings_id": ["a"], "filament_colour": ["#A"]})");
    const json result =
        compose_source_project(source, parse(R"({"merge_sources": [{}], "layer_height": "0.1"})"),
                               source_prep_target("OrcaSlicer"));
    json expected = source;
    // One slot gets two flush vector values and a 1 by 1 matrix; single_extruder_multi_material,
    // absent in the source, becomes 1.
    expected.update(parse(R"({
      "flush_volumes_vector": ["70", "70"], "flush_volumes_matrix": ["0"],
      "single_extruder_multi_material": "1", "enable_prime_tower": "1", "layer_height": "0.1",
      "different_settings_to_system": ["enable_prime_tower;layer_height"]})"));
    // Whole-document equality, so no other member may change.
    EXPECT_EQ(result, expected);
}

// Empty and object palettes fail with ProjectSettingsError; a missing palette or an entry without
// a colour fails through the library's out_of_range, and a request that is not an object through
// its type_error.
TEST(ComposeSourceProject, ThePaletteMustBeANonEmptyArray) {
    const json source = four_slot_source();
    for (const char* request : {R"({"source_materials": []})", R"({"source_materials": {"0": {"colour": "#1"}}})"}) {
        EXPECT_THROW_MESSAGE(compose_source_project(source, parse(request), source_prep_target("BambuStudio")),
                             ProjectSettingsError, "source_materials must contain the output palette");
    }
    EXPECT_THROW(compose_source_project(source, parse(R"({})"), source_prep_target("BambuStudio")), json::out_of_range);
    EXPECT_THROW(compose_source_project(source, parse(R"({"source_materials": [{"name": "x"}]})"),
                                        source_prep_target("BambuStudio")),
                 json::out_of_range);
    EXPECT_THROW(compose_source_project(source, parse(R"([])"), source_prep_target("BambuStudio")), json::type_error);
}

}  // namespace
