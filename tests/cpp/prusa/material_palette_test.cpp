/*
 * Tests apply_native_material_palette, which rewrites a normalised native project's material slots
 * from a request. The request can recolour slots through filament_colour or source_slot_colours,
 * describe each slot through source_materials, and copy slots from other slots through
 * filament_source_slots. The helpers below reach into the first config container for the members
 * the tests inspect. palette_target supplies the contract that bounds overrides and resolves type
 * aliases. An empty request only fills missing default colours, a moved slot carries its materials
 * entry, tool material members, filament settings and colour with it, and hardware checks refuse
 * moves that the physical tools or feeders cannot make.
 */
#include <string>

#include "data/project_settings_error.hpp"
#include "prusa/material_palette.hpp"
#include "prusa/native_project.hpp"
#include "prusa/native_project_fixture.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::ProjectSettingsError;
using vornix::detail::prusa::apply_native_material_palette;
using vornix::detail::prusa::normalized_project;

// The fixture's two tools with equal features, each loaded with a material of
// its own, so that materials may move between them.
json movable_project() {
    // Copying tool 0's features onto tool 1 is what makes the tools equal. Only tool 0 gets a
    // material_package_instance, so moves can show whether that member travels.
    json container = vornix::test::native_container();
    json& tools = container["preset"]["hw_config"]["tools"];
    tools["1"]["features"] = tools["0"]["features"];
    tools["0"]["slicer_material"] = "pla-id";
    tools["0"]["material_package_instance"] = {{"spool", 0}};
    tools["1"]["slicer_material"] = "petg-id";
    return normalized_project(std::move(container));
}

// These accessors use operator[] on non-const json, which creates missing members instead of
// throwing; the tests use them both to read and to seed values.
json& container_of(json& project) { return project["config_containers"][0]; }
json& filament_settings(json& project) { return container_of(project)["configuration"]["filament_settings"]; }
json& extruder_colour(json& project) {
    return container_of(project)["configuration"]["project_settings"]["extruder_colour"];
}
json& tools(json& project) { return container_of(project)["preset"]["hw_config"]["tools"]; }

// PLA+ aliases to PLA so it matches a PLA slot, while the numeric alias "odd" only serves to make
// type resolution throw. temperature is the one bounded field, and bed_temperature is listed yet
// still refused as an override.
json palette_target() {
    return json::parse(R"({"material_settings_contract": {
        "type_aliases": {"PLA+": "PLA", "odd": 5},
        "fields": {"temperature": {"type": "Int", "min": 150, "max": 300},
                   "bed_temperature": {"type": "Int"},
                   "filament_colour": {"type": "String"},
                   "filament_type": {"type": "String"}}}})");
}

void apply_palette(json& project, const std::string& request) {
    apply_native_material_palette(project, json::parse(request), palette_target());
}

TEST(MaterialPalette, EmptyRequestOnlyFillsDefaultColours) {
    json project = movable_project();
    // With the fixture's colours already complete, an empty request changes nothing at all.
    const json before = project;
    apply_palette(project, "{}");
    EXPECT_EQ(project, before);

    // A colour list whose length differs from the two slots is not trimmed but replaced wholesale
    // with the default, one #FF8000 per slot. A missing list gets the same default.
    extruder_colour(project) = {"#FF8000", "#000000", "#FFFFFF"};
    apply_palette(project, "{}");
    EXPECT_EQ(extruder_colour(project), json({"#FF8000", "#FF8000"}));
    container_of(project)["configuration"]["project_settings"].erase("extruder_colour");
    apply_palette(project, "{}");
    EXPECT_EQ(extruder_colour(project), json({"#FF8000", "#FF8000"}));

    // Colours already there are not judged until the palette uses them.
    extruder_colour(project) = {"orange", "black"};
    apply_palette(project, "{}");
    EXPECT_EQ(extruder_colour(project), json({"orange", "black"}));
    // Mapping source slot 1 into slot 0 brings its colour "black" into use, and only then is it
    // refused.
    EXPECT_THROW_MESSAGE(apply_palette(project, R"({"filament_source_slots": [1], "source_materials": [{}]})"),
                         ProjectSettingsError, "PrusaSlicer 3: material colour must be #RRGGBB");
}

// A one-entry colour list recolours only slot 0, in both extruder_colour and
// filament_settings.filament_colour. The preset's materials list, copied beforehand, must come
// through unchanged.
TEST(MaterialPalette, ColourAloneRecoloursItsSlot) {
    json project = movable_project();
    const json materials = container_of(project)["preset"]["materials"];
    apply_palette(project, R"({"filament_colour": ["#00aa00"]})");
    EXPECT_EQ(extruder_colour(project), json({"#00aa00", "#000000"}));
    EXPECT_EQ(filament_settings(project)["filament_colour"], json({"#00aa00", "#000000"}));
    EXPECT_EQ(container_of(project)["preset"]["materials"], materials);
}

TEST(MaterialPalette, SourceSlotsMoveEverythingOfTheSlot) {
    json project = movable_project();
    // Slots [1, 0] swap the two slots: each output slot takes its materials entry, tool
    // slicer_material, every filament_settings entry and colour from the named source slot.
    apply_palette(project, R"({"filament_source_slots": [1, 0], "source_materials": [{}, {}]})");
    EXPECT_EQ(container_of(project)["preset"]["materials"][0]["id"], "petg");
    EXPECT_EQ(container_of(project)["preset"]["materials"][1]["id"], "pla");
    EXPECT_EQ(tools(project)["0"]["slicer_material"], "petg-id");
    EXPECT_EQ(tools(project)["1"]["slicer_material"], "pla-id");
    // A source without the member leaves the target's own in place.
    EXPECT_EQ(tools(project)["0"]["material_package_instance"], json({{"spool", 0}}));
    EXPECT_EQ(tools(project)["1"]["material_package_instance"], json({{"spool", 0}}));
    // Temperature 240 against 215 and the ramming flags show that per-slot settings beyond the
    // type move too.
    EXPECT_EQ(filament_settings(project)["temperature"], json({240, 215}));
    EXPECT_EQ(filament_settings(project)["filament_type"], json({"PETG", "PLA"}));
    EXPECT_EQ(filament_settings(project)["filament_multitool_ramming"], json({false, true}));
    EXPECT_EQ(extruder_colour(project), json({"#000000", "#FF8000"}));
    EXPECT_EQ(filament_settings(project)["filament_colour"], json({"#000000", "#FF8000"}));

    project = movable_project();
    // Both outputs take slot 0, so slot 1 becomes a second PLA slot at 215. The explicit colour
    // list then overrides the copied colours slot by slot.
    apply_palette(project, R"({"filament_source_slots": [0, 0], "filament_colour": ["#111111", "#222222"]})");
    EXPECT_EQ(container_of(project)["preset"]["materials"][1]["id"], "pla");
    EXPECT_EQ(filament_settings(project)["temperature"], json({215, 215}));
    EXPECT_EQ(tools(project)["1"]["slicer_material"], "pla-id");
    EXPECT_EQ(extruder_colour(project), json({"#111111", "#222222"}));

    project = movable_project();
    // A null source slot leaves that slot as it is, so the PLA type check is made against the
    // slot's own material.
    apply_palette(project, R"({"filament_source_slots": [null], "source_materials": [{"material_type": "PLA"}]})");
    EXPECT_EQ(filament_settings(project)["filament_type"], json({"PLA", "PETG"}));
}

TEST(MaterialPalette, SourceMaterialsCheckTypesAndApplyNativeSettings) {
    json project = movable_project();
    // PLA+ resolves through the alias to slot 0's PLA. The string "230" is converted to the Int
    // 230, and the native filament_colour becomes the slot colour. A null material_type skips the
    // type check, and slot 1 takes its palette colour.
    apply_palette(project, R"({"source_materials": [
        {"material_type": "PLA+", "native_settings": {"temperature": "230", "filament_colour": "#ABCDEF"}},
        {"colour": "#123456", "material_type": null}]})");
    EXPECT_EQ(filament_settings(project)["temperature"], json({230, 240}));
    EXPECT_EQ(extruder_colour(project), json({"#ABCDEF", "#123456"}));
    EXPECT_EQ(filament_settings(project)["filament_colour"], json({"#ABCDEF", "#123456"}));

    // The palette entry's colour wins over the colour list; an equal native
    // colour agrees with it.
    project = movable_project();
    apply_palette(project, R"({"filament_colour": ["#111111"], "source_materials": [
        {"colour": "#222222", "native_settings": {"filament_colour": "#222222", "filament_type": "PLA"}}]})");
    // Slot 1 keeps #000000 because neither colour list reaches it.
    EXPECT_EQ(extruder_colour(project), json({"#222222", "#000000"}));

    project = movable_project();
    // The type is checked after the move: slot 0 now holds slot 1's PETG, so a PETG request
    // passes.
    apply_palette(project, R"({"filament_source_slots": [1], "source_materials": [{"material_type": "PETG"}]})");
    EXPECT_EQ(filament_settings(project)["filament_type"], json({"PETG", "PETG"}));
}

TEST(MaterialPalette, SourceSlotColoursColourSlotsBeyondThePalette) {
    json project = movable_project();
    // Keys are source slots written as decimal strings, and they colour only slots the palette
    // does not. Slot 0 keeps #111111 from filament_colour, while slot 1 takes #aBcDeF with its
    // letter case kept.
    apply_palette(project, R"({"filament_colour": ["#111111"], "source_slot_colours": {"0": "#999999", "1": "#aBcDeF"}})");
    EXPECT_EQ(extruder_colour(project), json({"#111111", "#aBcDeF"}));
    EXPECT_EQ(filament_settings(project)["filament_colour"], json({"#111111", "#aBcDeF"}));

    project = movable_project();
    // Without a palette, source_slot_colours alone recolours slot 0.
    apply_palette(project, R"({"source_slot_colours": {"0": "#000001"}})");
    EXPECT_EQ(extruder_colour(project), json({"#000001", "#000000"}));
    // Keys that are not valid JSON numbers, such as "a" or the leading-zero "01", surface the
    // library's parse_error 101 instead of a ProjectSettingsError. The keys "-1", "1.5" and "true"
    // do parse and are refused later.
    EXPECT_THROW_PREFIX(apply_palette(project, R"({"source_slot_colours": {"a": "#000000"}})"), json::parse_error,
                        "[json.exception.parse_error.101]");
    EXPECT_THROW_PREFIX(apply_palette(project, R"({"source_slot_colours": {"01": "#000000"}})"), json::parse_error,
                        "[json.exception.parse_error.101]");
}

// Pairs a request text with the message expected after the common error prefix.
struct Refused {
    const char* request;
    const char* message;
};

// Where a request breaks more than one rule, its message shows which check comes first. For
// instance, two materials with three colours report the length mismatch, not the slot capacity.
TEST(MaterialPalette, RefusesRequestsInStepOrder) {
    // A slot mapping must match the material count, so [0] with no palette fails, and so does an
    // object. Slots must be nonnegative integers: 1.0, -1, true and "1" are refused, and both 2
    // and the largest 64-bit value are out of range for two slots. Colours are compared as exact
    // text, so #ff8800 conflicts with #FF8800 whether the palette colour comes from the entry or
    // from filament_colour. A seven-digit colour and the number 16777215 fail the #RRGGBB form,
    // while #12345G fails only on its digits.
    const Refused cases[] = {
        {R"({"source_materials": {}})", "material palette and colours must be arrays"},
        {R"({"filament_colour": "#000000"})", "material palette and colours must be arrays"},
        {R"({"source_materials": [{}, {}], "filament_colour": ["#000000", "#000000", "#000000"]})",
         "material palette and colour arrays differ in length"},
        {R"({"filament_colour": ["#000000", "#000000", "#000000"]})",
         "selected materials exceed this hardware's native material slots; select an MMU/multi-tool configuration"},
        {R"({"filament_colour": ["#000000"], "filament_source_slots": [0, 1]})",
         "source slot mapping must match requested material count"},
        {R"({"filament_source_slots": [0]})", "source slot mapping must match requested material count"},
        {R"({"filament_source_slots": {}})", "source slot mapping must match requested material count"},
        {R"({"filament_colour": ["#000000"], "filament_source_slots": [1.0]})",
         "source material slot must be a nonnegative integer"},
        {R"({"filament_colour": ["#000000"], "filament_source_slots": [-1]})",
         "source material slot must be a nonnegative integer"},
        {R"({"filament_colour": ["#000000"], "filament_source_slots": [true]})",
         "source material slot must be a nonnegative integer"},
        {R"({"filament_colour": ["#000000"], "filament_source_slots": ["1"]})",
         "source material slot must be a nonnegative integer"},
        {R"({"filament_colour": ["#000000"], "filament_source_slots": [2]})", "source material slot is out of range"},
        {R"({"filament_colour": ["#000000"], "filament_source_slots": [18446744073709551615]})",
         "source material slot is out of range"},
        {R"({"source_materials": ["PLA"]})", "each source material must be an object"},
        {R"({"source_materials": [{"material_type": "PETG"}]})",
         "material type differs from native preset; provide a config exported with that material"},
        {R"({"source_materials": [{"native_settings": []}]})", "per-slot native_settings must be an object"},
        {R"({"source_materials": [{"colour": "#ff8800", "native_settings": {"filament_colour": "#FF8800"}}]})",
         "conflicting native filament_colour and palette colour"},
        {R"({"filament_colour": ["#ff8800"], "source_materials": [{"native_settings": {"filament_colour": "#FF8800"}}]})",
         "conflicting native filament_colour and palette colour"},
        {R"({"source_materials": [{"native_settings": {"filament_type": "PETG"}}]})",
         "material type override differs from native preset; use an exported native config"},
        {R"({"source_materials": [{"native_settings": {"filament_multitool_ramming": false}}]})",
         "unsupported material override 'filament_multitool_ramming'"},
        {R"({"source_materials": [{"native_settings": {"bed_temperature": 60}}]})",
         "unsupported material override 'bed_temperature'"},
        {R"({"source_materials": [{"native_settings": {"temperature": 400}}]})",
         "override is outside native schema bounds"},
        {R"({"filament_colour": ["#12345G"]})", "material colour contains non-hex digits"},
        {R"({"filament_colour": ["#1234567"]})", "material colour must be #RRGGBB"},
        {R"({"filament_colour": ["123456"]})", "material colour must be #RRGGBB"},
        {R"({"filament_colour": [16777215]})", "material colour must be #RRGGBB"},
        {R"({"source_materials": [{"native_settings": {"filament_colour": "#GGGGGG"}}]})",
         "material colour contains non-hex digits"},
        {R"({"filament_colour": ["#000000"], "source_slot_colours": {"1": "#00000G"}})",
         "source colour must be #RRGGBB"},
        {R"({"filament_colour": ["#000000"], "source_slot_colours": {"1": "000000"}})",
         "source colour must be #RRGGBB"},
        {R"({"source_slot_colours": {"2": "#000000"}})", "source colour slot is out of range"},
        {R"({"source_slot_colours": {"-1": "#000000"}})", "source colour slot must be a nonnegative integer"},
        {R"({"source_slot_colours": {"1.5": "#000000"}})", "source colour slot must be a nonnegative integer"},
        {R"({"source_slot_colours": {"true": "#000000"}})", "source colour slot must be a nonnegative integer"},
    };
    for (const Refused& refused : cases) {
        SCOPED_TRACE(refused.request);
        // Each case starts from a fresh movable project, so no case depends on an earlier one.
        json project = movable_project();
        EXPECT_THROW_MESSAGE(apply_palette(project, refused.request), ProjectSettingsError,
                             std::string("PrusaSlicer 3: ") + refused.message);
    }
}

TEST(MaterialPalette, RefusesMovesThatTheHardwareCannotMake) {
    // The fixture's tools have unequal features, so swapping slots between them is refused. The
    // identity mapping [0, 1] moves nothing and passes.
    json project = normalized_project(vornix::test::native_container());
    // The fixture's tools have nozzles of different sizes.
    EXPECT_THROW_MESSAGE(apply_palette(project, R"({"filament_source_slots": [1, 0], "source_materials": [{}, {}]})"), ProjectSettingsError,
                         "PrusaSlicer 3: material remapping between different physical tool features requires a "
                         "native configuration export");
    project = normalized_project(vornix::test::native_container());
    apply_palette(project, R"({"filament_source_slots": [0, 1], "source_materials": [{}, {}]})");

    // Tool 0 carries a two-slot feeder, tool 1 none: three slots on two tools.
    project = movable_project();
    // The two sub-tools, a third materials entry, a third colour and a third value in every
    // filament_settings list make the three native slots agree with the three-slot capacity, so
    // only the remapping check can fail.
    json& hw_config = container_of(project)["preset"]["hw_config"];
    hw_config["tools"]["0"]["feeder"] = {{"slot_count", 2}};
    hw_config["tools"]["0.0"] = json::object();
    hw_config["tools"]["0.1"] = json::object();
    container_of(project)["preset"]["materials"].push_back({{"id", "third"}});
    extruder_colour(project).push_back("#FFFFFF");
    // Each filament_settings list gets one more entry, copied from slot 0, for the third slot.
    for (auto& [key, values] : filament_settings(project).items()) {
        values.push_back(values[0]);
    }
    // Even a plain recolour of slot 0 counts as a palette and is refused on this layout.
    EXPECT_THROW_MESSAGE(apply_palette(project, R"({"filament_colour": ["#000000"]})"), ProjectSettingsError,
                         "PrusaSlicer 3: combined multi-tool feeder slot remapping is not yet supported");
    // Without a palette no slot moves, so the feeder is no obstacle.
    apply_palette(project, "{}");

    project = movable_project();
    // A tool_count of 1 against two native slots fails the capacity check even for an empty
    // request, so that check runs on every call.
    container_of(project)["preset"]["hw_config"]["tool_count"] = 1;
    EXPECT_THROW_MESSAGE(apply_palette(project, "{}"), ProjectSettingsError,
                         "PrusaSlicer 3: native material slots differ from physical tool/feeder capacity");
}

// Malformed members of the request, project or target are not translated, and the library's own
// type_error and out_of_range exceptions propagate.
TEST(MaterialPalette, MalformedNativeMembersFailWithTheLibraryErrors) {
    json project = movable_project();
    // type_error 302 comes from a material_type of 1, and also from the "odd" alias, whose target
    // is the number 5 rather than a string.
    EXPECT_THROW_PREFIX(apply_palette(project, R"({"source_materials": [{"material_type": 1}]})"), json::type_error,
                        "[json.exception.type_error.302]");
    EXPECT_THROW_PREFIX(apply_palette(project, R"({"source_materials": [{"material_type": "odd"}]})"), json::type_error,
                        "[json.exception.type_error.302]");
    EXPECT_THROW_PREFIX(apply_palette(project, R"({"source_slot_colours": ["#000000"]})"), json::type_error,
                        "[json.exception.type_error.303]");
    // A scalar temperature where a per-slot list is expected gives type_error 304 once an override
    // targets it.
    filament_settings(project)["temperature"] = 215;
    EXPECT_THROW_PREFIX(apply_palette(project, R"({"source_materials": [{"native_settings": {"temperature": 200}}]})"),
                        json::type_error, "[json.exception.type_error.304]");
    project = movable_project();
    // An empty target has no material_settings_contract, so applying an override throws
    // out_of_range 403.
    EXPECT_THROW_PREFIX(apply_native_material_palette(project,
                                                      json::parse(R"({"source_materials": [{"native_settings":
                                                                      {"temperature": 200}}]})"),
                                                      json::object()),
                        json::out_of_range, "[json.exception.out_of_range.403]");
    // The slot list comes before the tools are read.
    project = movable_project();
    // Both members are removed, and the error names tool_count, so tool_count is read first.
    container_of(project)["preset"]["hw_config"].erase("tools");
    container_of(project)["preset"]["hw_config"].erase("tool_count");
    EXPECT_THROW_PREFIX(apply_palette(project, "{}"), json::out_of_range,
                        "[json.exception.out_of_range.403] key 'tool_count' not found");
}

}  // namespace
