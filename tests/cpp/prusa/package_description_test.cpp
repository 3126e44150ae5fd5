/*
 * Tests describe, which turns a native container, a merge request and a target into a package
 * description. The description holds the project-settings part with the normalised project and its
 * objects, plus build items, extra component parts, content types and root-model metadata. Request
 * assembly and part IDs become object and volume IDs, and material indexes become one-based
 * extruders. Objects copied from a source project keep their metadata, with their slots remapped.
 * The tests also check that compose_model_metadata returns the same result as describe, and that
 * malformed IDs, indexes, transforms and components are refused with ProjectSettingsError.
 */
#include <string>
#include <utility>
#include <vector>

#include "data/json_text.hpp"
#include "data/project_settings_error.hpp"
#include "metadata/metadata_components_error.hpp"
#include "metadata/model_metadata.hpp"
#include "prusa/composition_fixture.hpp"
#include "prusa/native_project.hpp"
#include "prusa/native_project_fixture.hpp"
#include "prusa/package_description.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::ProjectSettingsError;
using vornix::test::native_container;
using vornix::test::prusa_request;
using vornix::test::prusa_target;
using vornix::test::with;
using namespace vornix::detail::prusa;

// A request with one object, assembly 1, holding one part, 2, on material slot 0.
json single_object() {
    return with(prusa_request(), {{"assembly_id", 1}, {"parts", {{{"part_id", 2}, {"material_index", 0}}}}});
}

// In these results the project-settings part is last, after any component parts. Its content text
// is parsed back so that the project it carries can be compared.
json described_project(const json& result) {
    return vornix::detail::parse_json_text(result.at("parts").back().at("content").get<std::string>());
}

TEST(PrusaDescribe, SingleObjectRequest) {
    const json result = describe(native_container(), single_object(), prusa_target());
    json expected = normalized_project(native_container());
    // Assembly 1 becomes object 1 and part 2 becomes volume 2. Material index 0 becomes volume
    // extruder 1, while the object extruder stays 0.
    expected["objects"] = json::parse(R"([{"id": 1, "object_settings": {"extruder": 0, "wipe_into_objects": false},
        "volumes": [{"id": 2, "type": "ModelPart", "volume_settings": {"extruder": 1, "wipe_into_infill": false}}]}])");
    // Both settings roles point at the same project file and slice_info is empty; this
    // single-object request yields no build items.
    EXPECT_EQ(result, json({
                          {"parts", {{{"role", "project_settings"},
                                      {"path", "Metadata/PrusaSlicer3_project.json"},
                                      {"media_type", "application/json"},
                                      {"content", vornix::detail::dump_json(expected)}}}},
                          {"build_items", json::array()},
                          {"relationships", json::array()},
                          {"content_types", json::parse(R"([{"extension": "json", "media_type": "application/json"},
                              {"extension": "rels", "media_type": "application/vnd.openxmlformats-package.relationships+xml"},
                              {"extension": "model", "media_type": "application/vnd.ms-package.3dmanufacturing-3dmodel+xml"}])")},
                          {"root_model", json::parse(R"({"namespaces": [], "external_metadata": [],
                              "metadata": [{"name": "Application", "value": "PrusaSlicer-3.0.0-alpha12"}]})")},
                          {"settings_parts", {{"project_settings", "Metadata/PrusaSlicer3_project.json"},
                                              {"model_settings", "Metadata/PrusaSlicer3_project.json"},
                                              {"slice_info", ""}}},
                      }));
    const json project = described_project(result);
    // Equality treats signed and unsigned numbers alike, so the extruder's unsigned storage is
    // checked on its own.
    EXPECT_TRUE(project.at("objects").at(0).at("volumes").at(0).at("volume_settings").at("extruder").is_number_unsigned());
}

TEST(PrusaDescribe, TheModelMetadataComposerHandsOverRightAfterParsing) {
    // The target has no package dialect and the request no plate: the shared driver would refuse both.
    json target = prusa_target();
    // Target and request both carry application version 3.0.0. With them, the text entry point
    // must produce exactly the dump of describe's result.
    target["target_contract"]["application_version"] = "3.0.0";
    const json request = vornix::test::with(single_object(), {{"application_version", "3.0.0"}});
    EXPECT_EQ(vornix::compose_model_metadata(native_container().dump(), request.dump(), target.dump()),
              vornix::detail::dump_json(describe(native_container(), request, target)));
    // A JSON array as project settings is refused with MetadataComponentsError rather than
    // ProjectSettingsError.
    EXPECT_THROW_MESSAGE(vornix::compose_model_metadata("[]", request.dump(), target.dump()),
                         vornix::MetadataComponentsError, "project settings must be a JSON object");
}

TEST(PrusaDescribe, ObjectsGetBuildItemsAndComponents) {
    const json request = with(prusa_request(), json::parse(R"({
        "objects": [
            {"assembly_id": 1, "model_index": "a", "parts": [{"part_id": 2, "material_index": 1}]},
            {"assembly_id": 3, "model_index": 7, "parts": [{"part_id": 4, "material_index": 0}, {"part_id": 5, "material_index": 1}],
             "transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 12.5, "0.1234567", {"value": -3}]}],
        "component_inputs": {"wipe_tower_placement": {"x": 1}, "plate_summary": null,
            "layer_config_ranges": {"objects": [{"model_index": 2, "ranges": [{"min_z": 0, "max_z": 2, "layer_height_mm": 0.1}]}]}}})"));
    const json result = describe(native_container(), request, prusa_target());
    // The first object has no transform and gets the identity with zero translation. In the
    // second, the text "0.1234567" and the object {"value": -3} are read as numbers, and 0.1234567
    // is printed as 0.123457. model_index is copied through, whether text or number.
    EXPECT_EQ(result.at("build_items"), json::parse(R"([
        {"model_index": "a", "properties": {}, "transform": "1 0 0 0 1 0 0 0 1 0 0 0"},
        {"model_index": 7, "properties": {}, "transform": "1 0 0 0 1 0 0 0 1 12.5 0.123457 -3"}])"));
    // The null plate_summary adds no part, which leaves only the wipe-tower part and the project
    // part.
    ASSERT_EQ(result.at("parts").size(), 2u);
    // A component's value is written as compact JSON under its own Metadata path.
    EXPECT_EQ(result.at("parts").at(0), json({{"role", "wipe_tower_placement"},
                                              {"path", "Metadata/wipe_tower_placement.json"},
                                              {"media_type", "application/json"},
                                              {"content", "{\"x\":1}"}}));
    const json objects = described_project(result).at("objects");
    // Layer-range model_index 2 lands on the second object, though that object's model_index is 7
    // and its assembly is 3. So ranges count objects from one, which matches the refusal of both 0
    // and 2 for a single-object request below.
    EXPECT_FALSE(objects.at(0).contains("ranges"));
    // min_z and max_z become a float zRange, and layer_height_mm becomes layer_height.
    EXPECT_EQ(objects.at(1).at("ranges"),
              json::parse(R"([{"zRange": [0.0, 2.0], "configuration": {"layer_height": 0.1}}])"));
    // Part 5 on material index 1 becomes extruder 2.
    EXPECT_EQ(objects.at(1).at("volumes").at(1).at("volume_settings").at("extruder"), 2);
}

TEST(PrusaDescribe, RefusesBadIdsPartsTransformsAndComponents) {
    // two_part holds one part, 2, on slot 0, and serves as the body of the objects with bad
    // transforms.
    const json two_part = json::parse(R"({"parts": [{"part_id": 2, "material_index": 0}]})");
    // Part ID 1 is refused as not unique because assembly 1 already uses it, so assembly and part
    // IDs share one space. Assembly IDs of 2^63 and above are refused like 0 and negatives, and an
    // integral float such as 2.0 still counts as a non-integer. Material index 2 is beyond the
    // fixture's two slots. A source that is a bare container has no object for assembly 1.
    const std::vector<std::pair<json, std::string>> cases = {
        {{{"parts", {{{"part_id", 1}, {"material_index", 0}}}}}, "part ID must be positive and unique"},
        {{{"parts", {{{"part_id", 2}, {"material_index", 2}}}}}, "part material index is outside native slots"},
        {{{"parts", {{{"part_id", 2.0}, {"material_index", 0}}}}}, "part ID must be an integer"},
        {{{"parts", {{{"part_id", 2}, {"material_index", -1}}}}}, "slot index must be a nonnegative integer"},
        {{{"parts", json::array()}}, "model requires at least one part"},
        {{{"assembly_id", 0}}, "assembly ID must be positive and unique"},
        {{{"assembly_id", -3}}, "assembly ID must be positive and unique"},
        {{{"assembly_id", 18446744073709551615u}}, "assembly ID must be positive and unique"},
        {{{"assembly_id", 9223372036854775808u}}, "assembly ID must be positive and unique"},
        {{{"assembly_id", 1.5}}, "assembly ID must be an integer"},
        {{{"assembly_id", "1"}}, "assembly ID must be an integer"},
        {{{"component_inputs", {{"plate_summary", {{"plates", 1}}}}}}, "unsupported model component 'plate_summary'"},
        {{{"component_inputs", {{"layer_config_ranges", {{"model_index", 0}, {"ranges", json::array()}}}}}},
         "layer range model index is absent"},
        {{{"component_inputs", {{"layer_config_ranges", {{"model_index", 2}, {"ranges", json::array()}}}}}},
         "layer range model index is absent"},
        {{{"source_model_settings_xml", native_container().dump()}, {"source_assembly_id", 1}},
         "source assembly metadata is missing"},
    };
    for (const auto& [members, message] : cases) {
        EXPECT_THROW_MESSAGE(describe(native_container(), with(single_object(), members), prusa_target()),
                             ProjectSettingsError, "PrusaSlicer 3: " + message);
    }
    // Eleven numbers, a text and null all fail with the same message.
    for (const json& transform : {json::array({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}), json("1 0 0"), json(nullptr)}) {
        json object = with(two_part, {{"assembly_id", 1}, {"model_index", 0}, {"transform", transform}});
        EXPECT_THROW_MESSAGE(describe(native_container(), with(prusa_request(), {{"objects", {object}}}), prusa_target()),
                             ProjectSettingsError, "PrusaSlicer 3: build transform requires twelve numeric values");
    }
    // Source text that is not valid JSON escapes as the library's parse_error, not as a
    // ProjectSettingsError.
    EXPECT_THROW(describe(native_container(), with(single_object(), {{"source_model_settings_xml", "{\"a\":"}}),
                          prusa_target()),
                 json::parse_error);
}

// A source project whose object 7 carries its own settings, a range and two volumes.
json source_project() {
    json project = normalized_project(native_container());
    // Perimeters 4 differs from the fixture's print settings, so it counts as a process difference
    // of this source.
    project["config_containers"][0]["configuration"]["print_settings"]["perimeters"] = 4;
    project["objects"] = json::parse(R"([{"id": 7, "name": "cube", "instances": [{"x": 1}], "object_uuid": "u",
        "object_settings": {"extruder": 2, "layer_height": 0.1},
        "ranges": [{"zRange": [0, 1], "configuration": {"extruder": 1}}],
        "volumes": [{"id": 3, "name": "body", "volume_settings": {"extruder": 2}},
                    {"id": 4, "name": "lid", "volume_settings": {"extruder": 1}}]}])");
    return project;
}

// Source slot 0 maps to output slot 1 and source slot 1 to output slot 0. The single part 2 is
// copied from source volume 3, which leaves volume 4 out.
json sourced_object(const json& source) {
    return with(prusa_request(), {{"assembly_id", 1},
                                  {"source_model_settings_xml", source.dump()},
                                  {"source_assembly_id", 7},
                                  {"source_slot_output_indexes", {1, 0}},
                                  {"output_slot_count", 2},
                                  {"parts", {{{"part_id", 2}, {"source_part_id", 3}}}}});
}

TEST(PrusaDescribe, SourceObjectsKeepTheirMetadataWithRemappedSlots) {
    const json result = describe(native_container(), sourced_object(source_project()), prusa_target());
    // Object extruder 2 is source slot 1, which maps to output slot 0, so it becomes extruder 1.
    // Range extruder 1 becomes 2, and volume 3's extruder 2 becomes 1. The IDs become assembly 1
    // and part 2. The name is kept, instances and object_uuid are dropped, and the differing
    // perimeters joins object_settings.
    EXPECT_EQ(described_project(result).at("objects"), json::parse(R"([{"id": 1, "name": "cube",
        "object_settings": {"extruder": 1, "layer_height": 0.1, "perimeters": 4},
        "ranges": [{"zRange": [0, 1], "configuration": {"extruder": 2}}],
        "volumes": [{"id": 2, "name": "body", "volume_settings": {"extruder": 1}}]}])"));

    json cut = source_project();
    // A cut marker on the source object refuses the whole merge.
    cut["objects"][0]["cutId"] = {{"id", 1}};
    EXPECT_THROW_MESSAGE(describe(native_container(), sourced_object(cut), prusa_target()), ProjectSettingsError,
                         "PrusaSlicer 3: cut/SLA geometry metadata is unsupported for FFF merge");
    json missing_volume = sourced_object(source_project());
    // The text "3" matches no volume whose id is the number 3.
    missing_volume["parts"][0]["source_part_id"] = "3";
    EXPECT_THROW_MESSAGE(describe(native_container(), missing_volume, prusa_target()), ProjectSettingsError,
                         "PrusaSlicer 3: source volume metadata is missing");
    json project_wide = source_project();
    // A wipe_tower difference cannot move into object settings, so it is refused and the key is
    // named.
    project_wide["config_containers"][0]["configuration"]["print_settings"]["wipe_tower"] = true;
    EXPECT_THROW_MESSAGE(describe(native_container(), sourced_object(project_wide), prusa_target()),
                         ProjectSettingsError, "PrusaSlicer 3: merged process difference is project-wide: wipe_tower");
}

}  // namespace
