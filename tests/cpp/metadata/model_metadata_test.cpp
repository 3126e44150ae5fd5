/*
 * Tests compose_model_metadata end to end. Its three JSON text inputs come from project and
 * request fixtures plus a target description read from the packaged test data. Inputs holds a
 * fresh copy of the three documents for each case. A test changes them, and compose() serializes
 * them, so the composer parses every input itself. The second test's expected messages show the
 * order in which the composer validates its inputs.
 */
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "metadata/metadata_components_error.hpp"
#include "metadata/model_metadata.hpp"
#include "test_support.hpp"

namespace vornix {
namespace {

using nlohmann::json;

// The target data is read from the packaged test data root each time. If the file is missing or
// malformed, json::parse throws and every test fails at setup.
json bambu_target() {
    std::ifstream file(test::packaged_data_root() / "translations/targets/bambu-studio-02.08.02.61.json");
    return json::parse(std::string(std::istreambuf_iterator<char>(file), {}));
}

json project_fixture() {
    return {{"filament_settings_id", {"PLA", "PETG"}}, {"curr_bed_type", "Textured PEI Plate"}, {"layer_height", 0.2}};
}

// source_volume_id is derived as part_id - 2, so the request's parts 2 and 3 map to source volumes
// 0 and 1.
json part_fixture(std::uint64_t part_id, std::uint64_t material_index) {
    return {{"part_id", part_id},
            {"name", "part"},
            {"material_index", material_index},
            {"source_object_id", 1},
            {"source_volume_id", part_id - 2},
            {"matrix", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"},
            {"source_offset_x", "0"},
            {"source_offset_y", "0"},
            {"source_offset_z", "0"}};
}

// The slicer and version here match the packaged target file, which is why changing either one
// below leads to a mismatch error.
json request_fixture() {
    return {{"slicer_id", "BambuStudio"},
            {"application_version", "02.08.02.61"},
            {"plate", {{"plater_id", "1"}, {"plater_name", "Plate 1"}, {"locked", false}}},
            {"assembly_id", 1},
            {"instance_id", 0},
            {"identify_id", 101},
            {"source_file", "models/cube.stl"},
            {"parts", {part_fixture(2, 0), part_fixture(3, 1)}},
            {"active_material_count", 2},
            {"component_inputs", json::object()}};
}

// The default member initializers rebuild all three documents for every Inputs object, so changes
// made in one case never reach another.
struct Inputs {
    json project = project_fixture();
    json request = request_fixture();
    json target = bambu_target();

    // nlohmann::json operator[] inserts a missing key as null, so these accessors are only called
    // where the member exists or is about to be assigned or erased.
    json& dialect() { return target["package_dialect"]; }
    json& components() { return dialect()["metadata_components"]; }
    std::string compose() const { return compose_model_metadata(project.dump(), request.dump(), target.dump()); }
};

TEST(ComposeModelMetadata, SingleModeResultHoldsExactlyItsSevenMembers) {
    Inputs inputs;
    // A single-object package needs no source identity.
    inputs.dialect().erase("source_identity");
    // Spacing and member order differ from what dump() would produce, so the check at the end can
    // only pass if the composer copies the original text rather than re-serializing the parsed
    // object.
    const std::string project_text = "{ \"layer_height\": 0.2,\n\"filament_settings_id\": [\"PLA\", \"PETG\"] ,"
                                     "\"curr_bed_type\": \"Textured PEI Plate\"}";
    const json result =
        json::parse(compose_model_metadata(project_text, inputs.request.dump(), inputs.target.dump()));
    std::vector<std::string> members;
    // nlohmann::json stores object members sorted by key, so the expected list of names is
    // alphabetical rather than in order of insertion.
    for (const auto& [name, value] : result.items()) {
        members.push_back(name);
    }
    EXPECT_EQ(members, (std::vector<std::string>{"content_types", "model_settings_bed_type", "parts",
                                                 "project_bed_type", "relationships", "root_model",
                                                 "settings_parts"}));
    EXPECT_EQ(result.at("project_bed_type"), "Textured PEI Plate");
    EXPECT_EQ(result.at("model_settings_bed_type"), "Textured PEI Plate");
    // Index 1 of the planned parts is the project settings part in this configuration.
    const json& planned = result.at("parts").at(1);
    EXPECT_EQ(planned.at("role"), "project_settings");
    EXPECT_EQ(planned.at("content"), project_text);  // byte for byte, not re-written
}

TEST(ComposeModelMetadata, TheFirstFaultInStepOrderIsReported) {
    struct Case {
        std::function<void(Inputs&)> change;
        std::string message;
    };
    // Most cases inject the fault under test together with the next case's fault. Each expected
    // message therefore shows which check runs first, so reordering the composer's checks changes
    // which message appears.
    const std::vector<Case> cases = {
        {[](Inputs& in) {
             in.project.erase("filament_settings_id");
             in.target.erase("package_dialect");
         },
         "project settings is missing required field 'filament_settings_id'"},
        {[](Inputs& in) {
             in.target.erase("package_dialect");
             in.target.erase("target_contract");
         },
         "target data is missing required field 'package_dialect'"},
        {[](Inputs& in) { in.target["target_contract"].erase("slicer_id"); },
         "target contract is missing required field 'slicer_id'"},
        {[](Inputs& in) {
             // The target's own version is checked against supported targets before the request is
             // compared with it, so the message reports the target's values.
             in.target["target_contract"]["application_version"] = "02.08.02.60";
             in.request["slicer_id"] = "OrcaSlicer";
         },
         "unsupported metadata target slicer/version: BambuStudio/02.08.02.60"},
        // The version of a request for another slicer is not read at all.
        {[](Inputs& in) {
             in.request["slicer_id"] = "OrcaSlicer";
             in.request["application_version"] = 5;
         },
         "request slicer/version does not match the target data"},
        {[](Inputs& in) { in.request["application_version"] = "02.08.02.60"; },
         "request slicer/version does not match the target data"},
        {[](Inputs& in) { in.request["application_version"] = ""; },
         "metadata request.application_version must be non-empty text"},
        {[](Inputs& in) {
             // slice_info is made to share model_settings' path while project_settings becomes
             // absolute, and the duplicate is reported. Distinct paths are checked before the form
             // of each path.
             in.dialect()["settings_parts"]["slice_info"] = in.dialect()["settings_parts"]["model_settings"];
             in.dialect()["settings_parts"]["project_settings"] = "/absolute";
         },
         "package dialect settings-part paths must be distinct"},
        {[](Inputs& in) {
             // An absolute settings-part path is refused before the missing metadata_components
             // member is noticed.
             in.dialect()["settings_parts"]["model_settings"] = "/Metadata/model_settings.config";
             in.dialect().erase("metadata_components");
         },
         "target settings parts.model_settings must be a non-empty relative resource path"},
        {[](Inputs& in) {
             in.dialect().erase("metadata_components");
             // The string "yes" as an output option is not reported, because the missing
             // components are found first. The next case shows that true is accepted.
             in.request["output_options"] = {{"emit_quessa_merged_slots_json", "yes"}};
         },
         "package dialect is missing required field 'metadata_components'"},
        {[](Inputs& in) {
             in.request["output_options"] = {{"emit_quessa_merged_slots_json", true}};
             in.request["parts"] = json::array();
         },
         "request.parts must be a non-empty array"},
        {[](Inputs& in) {
             // An unknown resource role is reported before the missing content_types component.
             in.request["resource_roles"] = {"no such role"};
             in.components().erase("content_types");
         },
         "request.resource_roles contains an unknown target resource role"},
        {[](Inputs& in) {
             in.components().erase("content_types");
             // The plate's "Cool Plate" differs from the project's curr_bed_type "Textured PEI
             // Plate". This conflict is checked after content_types but before namespaces.
             in.request["plate"]["bed_type"] = "Cool Plate";
         },
         "target metadata components is missing required field 'content_types'"},
        {[](Inputs& in) {
             in.request["plate"]["bed_type"] = "Cool Plate";
             in.dialect().erase("namespaces");
         },
         "project and model metadata bed_type values conflict"},
        {[](Inputs& in) {
             in.dialect().erase("namespaces");
             in.components().erase("settings_media_type");
         },
         "package dialect is missing required field 'namespaces'"},
        {[](Inputs& in) {
             in.components().erase("settings_media_type");
             in.request.erase("component_inputs");
         },
         "target metadata components is missing required field 'settings_media_type'"},
        {[](Inputs& in) {
             in.request.erase("component_inputs");
             in.components().erase("model_relationships");
         },
         "metadata request is missing required field 'component_inputs'"},
        // Required even though this package places no wipe tower.
        {[](Inputs& in) { in.components().erase("wipe_tower_placement"); },
         "target metadata components is missing required field 'wipe_tower_placement'"},
        {[](Inputs& in) { in.components()["resources"][0]["path"] = "Metadata/slice_info.config"; },
         "metadata component plan contains a duplicate part role or path"},
        {[](Inputs& in) { in.components().erase("model_relationships"); },
         "target metadata components is missing required field 'model_relationships'"},
    };
    // Each case starts from new Inputs, and SCOPED_TRACE adds the case index to any failure
    // message.
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE("case " + std::to_string(index));
        Inputs inputs;
        cases[index].change(inputs);
        EXPECT_THROW_MESSAGE(inputs.compose(), MetadataComponentsError, cases[index].message);
    }
}

}  // namespace
}  // namespace vornix
