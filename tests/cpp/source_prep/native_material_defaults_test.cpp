/*
 * Exercises the material step of source preparation. source_material_record resolves one palette
 * entry against the source project's filament_type list. apply_native_material_defaults then
 * rewrites a project's per-slot arrays from those records in palette order, and when asked it
 * records the changed keys in each slot's difference-list entry. Slots whose record is not
 * requested keep their values unless PETG defaults are forced. apply_flashstudio_filament_defaults
 * is tested on its own and fills per-filament hardware members for a given filament count.
 */
#include <string>
#include <vector>

#include "data/project_settings_error.hpp"
#include "source_prep/native_material_defaults.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::ProjectSettingsError;
using namespace vornix::detail;

json parse(const char* text) { return json::parse(text); }

TEST(SourceMaterialRecord, ResolvesTheSourceSlotOfEachPaletteEntry) {
    struct Case {
        const char* entry;
        const char* source;
        const char* material_type;
        const char* name_piece;
        std::optional<std::size_t> slot;
        bool petg_family;
        bool requested;
        bool defaults_allowed;
    };
    // A name alone requests a material only when it reads as PETG, as "Generic PLA" shows. A
    // material_type is matched against filament_type without regard to case: "pla" at index 1 wins
    // over PETG at index 0, and "asa" matches "Asa" but not "ASA-X".
    const std::vector<Case> cases{
        {R"({"name": "Generic PLA"})", R"({"filament_type": ["PLA"]})", "", "", std::nullopt, false, false, true},
        {R"({"material_type": "PLA"})", R"({"filament_type": ["PETG", "pla"]})", "PLA", "PLA", 1, false, true, true},
        {R"({"material_type": "PLA Basic"})", R"({"filament_type": ["ABS", "Bambu PLA Basic"]})", "PLA Basic",
         "PLA Basic", 1, false, true, true},
        {R"({"material_type": "asa"})", R"({"filament_type": ["ASA-X", "Asa"]})", "asa", "asa", 1, false, true, true},
        {R"({"name": "Bambu PETG HF"})", R"({"filament_type": ["PLA", "PETG-HF"]})", "PETG", "PETG HF", 1, true, true,
         true},
        {R"({"name": "Bambu PETG HF"})", R"({"filament_type": ["PLA"]})", "PETG", "PETG HF", std::nullopt, true, true,
         true},
        {R"({"name": "PETG-CF"})", R"({})", "PETG-CF", "PETG-CF", std::nullopt, true, true, true},
        {R"({"material_type": "petg"})", R"({"filament_type": ["PLA", "petg"]})", "PETG", "PETG Basic", 1, true, true,
         true},
        {R"({"material_type": "PETG HF"})",
         R"({"filament_type": ["PETG HFX", "PLA"], "filament_settings_id": ["a", "Generic PETG HF"]})", "PETG",
         "PETG HF", 1, true, true, false},
        {R"({"material_type": "PETG Rapid"})", R"({"filament_type": ["PETG", "PETG Rapid"]})", "PETG", "PETG Rapid", 1,
         true, true, false},
    };
    // PETG variants set material_type to PETG and keep the variant in name_piece, and plain "petg"
    // becomes "PETG Basic". The ninth case finds slot 1 through filament_settings_id. The two
    // entries whose explicit material_type names a PETG variant are the only ones with
    // petg_defaults_allowed false.
    for (const Case& c : cases) {
        const SourceMaterialRecord record = source_material_record(parse(c.entry), parse(c.source));
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(record.material_type, c.material_type);
        EXPECT_EQ(record.name_piece, c.name_piece);
        EXPECT_EQ(record.source_slot, c.slot);
        EXPECT_EQ(record.petg_family, c.petg_family);
        EXPECT_EQ(record.requested, c.requested);
        EXPECT_EQ(record.petg_defaults_allowed, c.defaults_allowed);
    }

    // An explicit material_type with no matching slot is an error, PETG HF included. The sixth
    // case went without a slot and without an error because its PETG came from the name.
    EXPECT_THROW_MESSAGE(source_material_record(parse(R"({"material_type": "ASA"})"),
                                                parse(R"({"filament_type": ["ABS"]})")),
                         ProjectSettingsError, "source project has no material settings for ASA");
    EXPECT_THROW_MESSAGE(source_material_record(parse(R"({"material_type": "PETG HF"})"),
                                                parse(R"({"filament_type": ["PETG HFX"]})")),
                         ProjectSettingsError, "source project has no material settings for PETG HF");
    // A material_type of only spaces counts as absent, and the error quotes the entry's name
    // instead.
    EXPECT_THROW_MESSAGE(source_material_record(parse(R"({"name": "Blue", "material_type": " "})"), parse("{}")),
                         ProjectSettingsError, "source material has no explicit material_type: Blue");
    // A palette entry that is not an object fails with the library's type_error.
    EXPECT_THROW(source_material_record(parse(R"("PLA")"), parse("{}")), json::type_error);
}

// Builds one record per palette entry in order. In the tests below, record i drives output slot i.
std::vector<SourceMaterialRecord> records_for(const json& palette, const json& source) {
    std::vector<SourceMaterialRecord> records;
    for (const json& entry : palette) {
        records.push_back(source_material_record(entry, source));
    }
    return records;
}

constexpr const char* list_key = "different_settings_to_system";

TEST(NativeMaterialDefaults, PetgRecordWithoutSourceSlotTakesBuiltInValues) {
    const json source = parse(R"({"filament_type": ["PLA", "PLA"]})");
    json project = parse(R"({
      "filament_type": ["PLA", "PLA"],
      "filament_settings_id": ["Bambu PLA Basic", "Bambu PLA Basic"],
      "filament_vendor": ["Acme", ""],
      "filament_ids": ["P123", "GFA00"],
      "nozzle_temperature": ["220", "220"],
      "cool_plate_temp": ["35", "35"],
      "pressure_advance": ["0.02", "0.02"],
      "filament_colour": ["#1", "#2"],
      "default_filament_profile": "Bambu PLA Basic X1C",
      "different_settings_to_system": ["p", "", "b;a", "m"]
    })");
    const json palette = parse(R"([{"name": "white"}, {"name": "PETG HF red"}])");
    // The difference list here has one entry before the two slot entries and one after, so slot
    // 1's entry sits at index 2.
    apply_native_material_defaults(project, source, records_for(palette, source), false, true, 1, list_key, 1);
    // Only slot 1 changes. Its PETG record has no source slot, so built-in PETG values replace
    // type, settings id, vendor, ids and temperatures. pressure_advance and colour keep their
    // values, and the default profile name has PLA Basic swapped for PETG HF.
    EXPECT_EQ(project.at("filament_type"), parse(R"(["PLA", "PETG"])"));
    EXPECT_EQ(project.at("filament_settings_id"), parse(R"(["Bambu PLA Basic", "Bambu PETG HF"])"));
    EXPECT_EQ(project.at("filament_vendor"), parse(R"(["Acme", "Bambu Lab"])"));
    EXPECT_EQ(project.at("filament_ids"), parse(R"(["P123", "GFG00"])"));
    EXPECT_EQ(project.at("nozzle_temperature"), parse(R"(["220", "255"])"));
    EXPECT_EQ(project.at("cool_plate_temp"), parse(R"(["35", "0"])"));
    EXPECT_EQ(project.at("pressure_advance"), parse(R"(["0.02", "0.02"])"));
    EXPECT_EQ(project.at("filament_colour"), parse(R"(["#1", "#2"])"));
    EXPECT_EQ(project.at("default_filament_profile"), "Bambu PETG HF X1C");
    // Slot 1's entry "b;a" is split on ';', joined with the changed keys and sorted. The leading
    // entry, the trailing entry and slot 0's entry stay as they were.
    EXPECT_EQ(project.at(list_key),
              parse(R"(["p", "", "a;b;cool_plate_temp;filament_ids;filament_settings_id;filament_type;filament_vendor;nozzle_temperature", "m"])"));
}

TEST(NativeMaterialDefaults, SlotEntriesReadAsIfRewrittenAfterEveryChangedKey) {
    // An entry that is rewritten per key splits a key holding ';' once a later
    // key follows it, and keeps the last one whole.
    const json source = parse(R"({"filament_type": ["PLA", "PETG"], "filament_b": ["b0", "b1"],
                                  "filament_x;a": ["x0", "x1"], "filament_y;c": ["y0", "y1"]})");
    json project = parse(R"({"filament_type": ["PLA", "PLA"], "filament_b": ["b0", "b0"],
                             "filament_x;a": ["x0", "x0"], "filament_y;c": ["y0", "y0"],
                             "different_settings_to_system": ["p", "s0", 5, "m"]})");
    const json palette = parse(R"([{"material_type": "PLA"}, {"material_type": "PETG"}])");
    // Slot 0 matches source slot 0 and gets identical values, so its entry stays "s0". The numeric
    // entry 5 is read as the text "5". The "a" from filament_x;a sorts among the keys, while
    // filament_y;c stays whole at the end.
    apply_native_material_defaults(project, source, records_for(palette, source), false, true, 1, list_key, 1);
    EXPECT_EQ(project.at("filament_x;a"), parse(R"(["x0", "x1"])"));
    EXPECT_EQ(project.at(list_key),
              parse(R"(["p", "s0", "5;a;filament_b;filament_type;filament_x;filament_y;c", "m"])"));
}

TEST(NativeMaterialDefaults, SourceSlotValuesFollowTheGroupWidth) {
    const json source = parse(R"({
      "filament_type": ["PLA", "ABS", "PETG"],
      "filament_flow_ratio": ["f0", "f1", "f2"],
      "filament_retract_lengths": ["r0a", "r0b", "r1a", "r1b", "r2a", "r2b"]
    })");
    json project = parse(R"({
      "filament_type": ["PLA", "PLA"],
      "filament_flow_ratio": ["x0", "x1", "x2", "x3"],
      "filament_retract_lengths": ["y0", "y1", "y2", "y3"],
      "different_settings_to_system": ["", "", "", ""]
    })");
    const json palette = parse(R"([{"material_type": "PLA"}, {"material_type": "ABS"}])");
    // The output has two slots. The project's 4 flow entries mean two per slot while the source
    // has one per slot; retract lengths have two per slot on both sides and are copied pairwise.
    apply_native_material_defaults(project, source, records_for(palette, source), false, false, 1, list_key, 1);
    // One source value per slot fills both entries of the output slot.
    EXPECT_EQ(project.at("filament_flow_ratio"), parse(R"(["f0", "f0", "f1", "f1"])"));
    EXPECT_EQ(project.at("filament_retract_lengths"), parse(R"(["r0a", "r0b", "r1a", "r1b"])"));
    EXPECT_EQ(project.at("filament_type"), parse(R"(["PLA", "ABS"])"));
    // Without recording the list stays as it was.
    EXPECT_EQ(project.at(list_key), parse(R"(["", "", "", ""])"));
}

TEST(NativeMaterialDefaults, ShortArraysAreWidenedAndUnrequestedRecordsLeaveThemAlone) {
    const json source = parse(R"({"filament_type": ["PLA", "PETG"], "nozzle_temperature": ["210", "240"]})");
    json project = parse(R"({"filament_type": ["PLA", "PLA", "PLA"], "nozzle_temperature": [],
                             "filament_density": ["1.2"]})");
    const json palette = parse(R"([{"name": "plain"}, {"material_type": "PETG"}, {"name": "other"}])");
    apply_native_material_defaults(project, source, records_for(palette, source), false, false, 1, list_key, 1);
    // The slot count comes from the three filament_type entries. The empty temperature array is
    // widened with "" for the unrequested slots 0 and 2, and slot 1 takes 240 from the source PETG
    // slot. The single density value is copied to every slot.
    EXPECT_EQ(project.at("nozzle_temperature"), parse(R"(["", "240", ""])"));
    EXPECT_EQ(project.at("filament_density"), parse(R"(["1.2", "1.2", "1.2"])"));
    EXPECT_EQ(project.at("filament_type"), parse(R"(["PLA", "PETG", "PLA"])"));

    // Nothing requested and nothing forced: nothing changes, the list included.
    json untouched = parse(R"({"filament_type": ["PLA"], "different_settings_to_system": ["a;a"]})");
    const json before = untouched;
    // With no requested record and forcing off, even the repeated "a;a" entry is not rewritten.
    apply_native_material_defaults(untouched, source, records_for(parse(R"([{"name": "x"}])"), source), false, true,
                                   1, list_key, 1);
    EXPECT_EQ(untouched, before);
}

TEST(NativeMaterialDefaults, ForcedPetgDefaultsCreateTheTemperatureRange) {
    const json source = parse(R"({"filament_type": ["PLA", "PLA"]})");
    json project = parse(R"({"filament_type": ["PLA", "PLA"], "nozzle_temperature_range_high": ["250", "250"]})");
    const json palette = parse(R"([{"name": "PLA"}, {"name": "PETG"}])");
    // With the fourth argument true, the missing range_low array is created for both slots, and
    // slot 1 gets PETG's 230/270 range. The project has no difference list, so one is created: two
    // slot entries between one leading and one trailing empty entry.
    apply_native_material_defaults(project, source, records_for(palette, source), true, true, 1, list_key, 1);
    EXPECT_EQ(project.at("nozzle_temperature_range_low"), parse(R"(["190", "230"])"));
    EXPECT_EQ(project.at("nozzle_temperature_range_high"), parse(R"(["250", "270"])"));
    EXPECT_EQ(project.at(list_key),
              parse(R"(["", "", "filament_type;nozzle_temperature_range_high;nozzle_temperature_range_low", ""])"));

    // A difference list of the wrong length is refused before anything is written.
    json wrong = parse(R"({"filament_type": ["PLA", "PLA"], "different_settings_to_system": ["", "", ""]})");
    EXPECT_THROW(apply_native_material_defaults(wrong, source, records_for(palette, source), true, true, 1, list_key,
                                                1),
                 ProjectSettingsError);
    EXPECT_FALSE(wrong.contains("nozzle_temperature_range_low"));
}

TEST(FlashStudioFilamentDefaults, WritesPerFilamentHardwareMembers) {
    json project = parse(R"({"default_nozzle_volume_type": ["High Flow"], "default_bed_type": 3})");
    // For three filaments each per-filament array gets three entries and filament_self_index
    // counts 1 to 3. nozzle_volume_type repeats the single default_nozzle_volume_type entry for
    // each filament, and the numeric default_bed_type is rewritten as text.
    apply_flashstudio_filament_defaults(project, 3);
    EXPECT_EQ(project, parse(R"({
      "default_bed_type": "3",
      "default_nozzle_volume_type": ["High Flow"],
      "filament_colour_type": ["1", "1", "1"],
      "filament_extruder_variant": ["Direct Drive Standard", "Direct Drive Standard", "Direct Drive Standard"],
      "filament_map": ["1", "1", "1"],
      "filament_map_mode": "Auto For Flush",
      "filament_printable": ["3", "3", "3"],
      "filament_self_index": ["1", "2", "3"],
      "nozzle_volume_type": ["High Flow", "High Flow", "High Flow"],
      "printer_agent": ""
    })"));
    json empty = parse(R"({"printer_extruder_variant": ["Bowden"]})");
    // A count of zero still writes the per-filament members, as empty arrays.
    apply_flashstudio_filament_defaults(empty, 0);
    EXPECT_EQ(empty.at("filament_self_index"), json::array());
    EXPECT_EQ(empty.at("filament_extruder_variant"), json::array());
    json not_object = json::array();
    // A project that is not an object fails with the library's type_error.
    EXPECT_THROW(apply_flashstudio_filament_defaults(not_object, 1), json::type_error);
}

}  // namespace
