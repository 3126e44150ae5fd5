/*
 * Checks read_source_metadata, which merges a project settings text, a model settings XML text and
 * a target document, plus optional source model, slice info and placement texts, into one JSON
 * text of layout, slots, settings, source identity and warnings. The helpers give it a minimal
 * target (bare_target), an installed target file (packaged_target) or a shortcut that fixes the
 * target and parses the output (read). The tests pin the defaults for minimal input and where each
 * output member comes from. They also pin which input is reported when several are bad, including
 * for a target whose project is a native document.
 */
#include <fstream>
#include <optional>
#include <string>

#include "prusa/native_project_fixture.hpp"
#include "readers/reader_checks.hpp"
#include "readers/source_slots.hpp"
#include "readers/source_material_slots_error.hpp"
#include "readers/source_metadata.hpp"
#include "templates/template_import_error.hpp"
#include "test_support.hpp"

namespace vornix {
namespace {

using nlohmann::json;

// A shared target with only what the readers require of it.
const std::string bare_target = R"({"target_contract": {"slicer_id": "OrcaSlicer", "application_version": "2.4.2"},
  "package_dialect": {"settings_parts": {"model_settings": "Metadata/model_settings.config",
                                         "project_settings": "Metadata/project_settings.config"}}})";

// The installed target document of the given file name.
std::string packaged_target(const std::string& name) {
    // The file is parsed and dumped again so the reader always gets JSON text; a missing file
    // leaves the stream empty and fails here with a parse error, before any reader runs.
    std::ifstream stream(test::packaged_data_root() / "translations" / "targets" / name);
    return json::parse(stream).dump();
}

// Fixes bare_target so a test varies only the project, the model settings and the three optional
// texts, and parses the output so results compare as JSON values.
json read(const std::string& project, const std::string& model_settings,
          std::optional<std::string_view> source_model = std::nullopt,
          std::optional<std::string_view> slice_info = std::nullopt,
          std::optional<std::string_view> placement = std::nullopt) {
    return json::parse(read_source_metadata(project, model_settings, bare_target, source_model, slice_info, placement));
}

// Minimal input: an empty project object and a config root with no children.
TEST(SourceMetadata, EmptyProjectWithOnlyTheRequiredTexts) {
    const std::string text = read_source_metadata("{}", "<config/>", bare_target, std::nullopt, std::nullopt,
                                                  std::nullopt);
    // JSON equality ignores member order, so the serialized text is checked directly: rfind at
    // position 0 tests that it begins with the layout member, and it must end with an empty
    // warnings array.
    EXPECT_EQ(text.rfind("{\"layout\":{", 0), 0u);
    EXPECT_NE(text.find(",\"warnings\":[]}"), std::string::npos);
    // Every member the reader emits for minimal input: one fallback slot, a layout of one extruder
    // with a zero nozzle diameter, and identity members null or false because no source model
    // names an application.
    const json expected = json::parse(R"({
      "layout": {
        "bed_exclusions": [], "bed_type": null, "extruder_count": 1, "extruder_printable_areas": [],
        "filament_change_volume": 0.0, "initial_layer_height": null, "layer_height": 0.08, "max_layer_height": null,
        "min_layer_height": null, "model_brim": 0.0, "nozzle_diameters": [0.0], "printable_area": [],
        "printer_model": null, "printer_settings_id": null, "purge_volume": 45.0, "tower_brim_auto": false,
        "tower_brim_width": 0.0, "tower_cyclic_toolchanges": false, "tower_extra_rib_length": 0.0,
        "tower_infill_spacing_ratio": 1.0, "tower_preview_x_guard_enabled": false, "tower_preview_x_guard_margin": 0.0,
        "tower_rib_width": 0.0, "tower_rotation": 0.0, "tower_square_rib_body": null, "tower_wall_types": [],
        "tower_width": 35.0, "tower_x": 15.0, "tower_y": 220.0, "uses_rib_wall": false},
      "matches_selected_target_identity": false,
      "model_settings": {"objects": [], "plates": []},
      "project_filament_count": 1,
      "project_settings": {},
      "slice_headers": [],
      "slots": [{"material_id": "GFA00", "preview_color": "#CCCCCC", "slot_id": 0, "slot_name": "Slot 1"}],
      "source_root_metadata": {},
      "source_slicer": null,
      "source_version": null,
      "warnings": []})");
    // Whole-document equality, so any member added to the output must also be added to the
    // expected document.
    EXPECT_EQ(json::parse(text), expected);
}

// One call with every text present, using an installed target file instead of bare_target.
TEST(SourceMetadata, MembersOfEveryGivenText) {
    const json result = json::parse(read_source_metadata(
        R"({"filament_colour": ["#112233", "#445566", "#778899"], "nozzle_diameter": ["0.4", "0.6"]})",
        R"(<config><object id="3"><part id="1"><metadata key="name" value="Body"/><metadata key="extruder" value="2"/>
           </part></object><plate><metadata key="plater_id" value="1"/></plate></config>)",
        packaged_target("orca-slicer-2.4.2.json"),
        std::string_view(R"(<model xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">
           <metadata name="Application">OrcaSlicer-2.4.2</metadata><metadata name="Title">Cube</metadata></model>)"),
        std::string_view(R"(<config><header><header_item key="X-BBL-Client-Type" value="slicer"/></header></config>)"),
        std::string_view(R"({"requires_manual_adjustment": 1, "warning_code": "moved"})")));
    // Three colour entries give three filaments even though only two nozzles are listed.
    EXPECT_EQ(result.at("project_filament_count"), 3);
    // The part's extruder value is one-based: extruder 2 names slot index 1, which takes the part
    // name Body.
    EXPECT_EQ(result.at("slots").at(1).at("slot_name"), "Body");
    EXPECT_EQ(result.at("source_root_metadata"), json::parse(R"({"Application": "OrcaSlicer-2.4.2", "Title": "Cube"})"));
    // Slicer name and version both come from the Application metadata value; in the minimal test,
    // with no source model, both stay null and the identity flag stays false.
    EXPECT_EQ(result.at("source_slicer"), "OrcaSlicer");
    EXPECT_EQ(result.at("matches_selected_target_identity"), true);
    EXPECT_EQ(result.at("source_version"), "2.4.2");
    // Part ids stay text as written in the XML.
    EXPECT_EQ(result.at("model_settings").at("objects").at(0).at("parts").at(0).at("id"), "1");
    // Each plate metadata element becomes one key/value member.
    EXPECT_EQ(result.at("model_settings").at("plates").at(0).at("metadata"), json::parse(R"({"plater_id": "1"})"));
    // Header items are kept as a list of key/value pairs in document order.
    EXPECT_EQ(result.at("slice_headers"), json::parse(R"([{"key": "X-BBL-Client-Type", "value": "slicer"}])"));
    // Nozzle texts become numbers, and the extruder count matches the two nozzles, not the three
    // slots.
    EXPECT_EQ(result.at("layout").at("nozzle_diameters"), json::parse("[0.4, 0.6]"));
    EXPECT_EQ(result.at("layout").at("extruder_count"), 2);
    // The placement text's warning_code becomes the one warning.
    EXPECT_EQ(result.at("warnings"), json::parse(R"(["moved"])"));
    // The layout reads a copy: the project comes back as it was given.
    EXPECT_EQ(result.at("project_settings").size(), 2u);
}

// Bad inputs in the reader's checking order: target JSON, the target's settings parts, the project
// object, the model settings XML, then the source model and slice info XML.
TEST(SourceMetadata, FailuresInTheirOrder) {
    // Only a prefix is compared because the parser's own detail follows it.
    EXPECT_THROW_PREFIX(read_source_metadata("{}", "<config/>", "{", std::nullopt, std::nullopt, std::nullopt),
                        SourceMaterialSlotsError, "target data is invalid JSON: ");
    EXPECT_THROW_MESSAGE(read_source_metadata("{}", "<config/>", R"({"package_dialect": {}})", std::nullopt,
                                              std::nullopt, std::nullopt),
                         SourceMaterialSlotsError, "target.package_dialect.settings_parts must be an object");
    // The message names the part by the path bare_target gives it.
    EXPECT_THROW_MESSAGE(read("[]", "<config/>"), SourceMaterialSlotsError,
                         "Metadata/project_settings.config must be a JSON object");
    // Both the model settings and the source model are empty, and the model settings error is the
    // one raised, so they are checked first.
    EXPECT_THROW_MESSAGE(read("{}", "", std::string_view("")), SourceMaterialSlotsError,
                         "Metadata/model_settings.config is malformed");
    // Empty text, an unclosed root, a declaration with no root, and a NUL inside the document; the
    // explicit length 16 keeps the NUL, where the literal alone would end the string.
    for (const std::string bad : {std::string(), std::string("<model>"), std::string("<?xml version=\"1.0\"?>"),
                                  std::string("<model>\0</model>", 16)}) {
        // Source model and slice info failures raise TemplateImportError, unlike the
        // SourceMaterialSlotsError of the model settings.
        EXPECT_THROW_MESSAGE(read("{}", "<config/>", bad), TemplateImportError, "The 3MF project contains invalid XML");
        EXPECT_THROW_MESSAGE(read("{}", "<config/>", std::nullopt, bad), TemplateImportError,
                             "The 3MF project contains invalid XML");
    }
    // A placement text never fails the call.
    EXPECT_EQ(read("{}", "<config/>", std::nullopt, std::nullopt, std::string_view("\xff{")).at("warnings"),
              json::array());
}

// Target identity is checked after the XML texts are read: this target fails on its missing
// target_contract only while the source model text is absent or well formed.
TEST(SourceMetadata, LayoutFailuresAfterTheXmlMembers) {
    // Settings parts are present and non-empty, so that check passes and target_contract is the
    // first missing member.
    const std::string target = R"({"package_dialect": {"settings_parts": {"model_settings": "m",
      "project_settings": "p"}}})";
    EXPECT_THROW_MESSAGE(read_source_metadata("{}", "<config/>", target, std::nullopt, std::nullopt, std::nullopt),
                         SourceMaterialSlotsError, "target.target_contract must be an object");
    EXPECT_THROW_MESSAGE(read_source_metadata("{}", "<config/>", target, std::string_view("<model"), std::nullopt,
                                              std::nullopt),
                         TemplateImportError, "The 3MF project contains invalid XML");
}

// A target whose two settings parts name the same native document, with the fixture's native
// container as the project.
TEST(SourceMetadata, PrusaSlicerProjectsReadTheirNativeDocument) {
    json target = json::parse(packaged_target("prusa-slicer-3.0.0-alpha12.json"));
    // Both parts are set to the same file name on a copy of the installed target.
    target["package_dialect"]["settings_parts"] = {{"model_settings", "Metadata/PrusaSlicer3_project.json"},
                                                   {"project_settings", "Metadata/PrusaSlicer3_project.json"}};
    const std::string prusa_target = target.dump();
    const std::string project = test::native_container().dump();
    // Ids, colours and names here come from the native document, not from the GFA defaults or Slot
    // N names.
    const json expected_slots = json::parse(R"([
      {"material_id": "pla", "preview_color": "#FF8000", "slot_id": 0, "slot_name": "Prusament PLA"},
      {"material_id": "petg", "preview_color": "#000000", "slot_id": 1, "slot_name": "Prusament PETG"}])");
    // Neither model settings nor slice information are read for a native project.
    EXPECT_EQ(json::parse(extract_source_material_slots(project, "not xml", prusa_target)), expected_slots);
    // The model settings text "not xml" and the slice info "<broken" raise nothing, while the
    // source model is still parsed for its root metadata.
    const json result = json::parse(read_source_metadata(project, "not xml", prusa_target,
                                                         std::string_view(R"(<model><metadata name="Application">)"
                                                                          "PrusaSlicer-3.0.0-alpha12</metadata></model>"),
                                                         std::string_view("<broken"), std::nullopt));
    EXPECT_EQ(result.at("slots"), expected_slots);
    EXPECT_EQ(result.at("project_filament_count"), 2);
    // project_settings holds the native document itself, including its project version member.
    EXPECT_EQ(result.at("project_settings").at("project").at("version"), 1);
    // Model settings and slice headers stay empty even though texts were given.
    EXPECT_EQ(result.at("model_settings"), json::parse(R"({"objects": [], "plates": []})"));
    EXPECT_EQ(result.at("slice_headers"), json::array());
    EXPECT_EQ(result.at("source_root_metadata"), json::parse(R"({"Application": "PrusaSlicer-3.0.0-alpha12"})"));
    // The layout is read from the native document: printer model, two nozzles, and a 250 by 210
    // bed given as four corners.
    EXPECT_EQ(result.at("layout").at("printer_model"), "CORE One");
    EXPECT_EQ(result.at("layout").at("nozzle_diameters"), json::parse("[0.4, 0.6]"));
    EXPECT_EQ(result.at("layout").at("printable_area"), json::parse("[[0.0, 0.0], [250.0, 0.0], [250.0, 210.0], [0.0, 210.0]]"));
    EXPECT_EQ(result.at("warnings"), json::array());

    // The source model is still parsed for this target, so an empty one fails as invalid XML.
    EXPECT_THROW_MESSAGE(read_source_metadata(project, "", prusa_target, std::string_view(""), std::nullopt,
                                              std::nullopt),
                         TemplateImportError, "The 3MF project contains invalid XML");
    // Takes the native document as a valid call returns it and drops its objects member, to feed
    // it back as the project.
    json without_objects = json::parse(
        read_source_metadata(project, "", prusa_target, std::nullopt, std::nullopt, std::nullopt)).at("project_settings");
    without_objects.erase("objects");
    // This input ends with the library's out_of_range from a checked lookup, not with the reader's
    // own error type.
    EXPECT_THROW(read_source_metadata(without_objects.dump(), "", prusa_target, std::nullopt, std::nullopt,
                                      std::nullopt),
                 json::out_of_range);
}

}  // namespace
}  // namespace vornix
