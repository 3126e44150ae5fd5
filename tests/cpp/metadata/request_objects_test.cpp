/*
 * Checks how a request is read into RequestObjects in its two forms, and how build items are made
 * from merged objects. A request with an objects array is read in merged mode, giving one record
 * per entry; otherwise it is read in single mode as one object with its parts array.
 * read_request_objects also takes the project slot count, 3 in most tests, which bounds
 * material_index, and a flag that makes source_slots required in merged mode. Refusals are checked
 * by exact message, each naming the first fault in reading order.
 */
#include <functional>
#include <string>
#include <vector>

#include "metadata/metadata_components_error.hpp"
#include "metadata/request_objects.hpp"
#include "test_support.hpp"

namespace vornix {
namespace {

using nlohmann::json;
using detail::read_request_objects;

const std::string identity_matrix = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1";

// Part 0's matrix has surrounding whitespace and its offset z is 2e1; both are accepted and stored
// as given.
json single_request() {
    return json::parse(R"({
      "assembly_id": 10, "instance_id": 0, "identify_id": "id-1", "source_file": "models/cube.stl",
      "parts": [
        {"part_id": 1, "name": "cube", "material_index": 2, "source_object_id": 0, "source_volume_id": 3,
         "matrix": " 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n", "source_offset_x": "0", "source_offset_y": "-1.5",
         "source_offset_z": "2e1"},
        {"part_id": 2, "name": "lid", "material_index": 0, "source_object_id": 1, "source_volume_id": 0,
         "matrix": "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1", "source_offset_x": "0", "source_offset_y": "0",
         "source_offset_z": "0"}
      ]})");
}

// Merged object whose model_index, assembly_id and single part id are chosen by the caller; every
// other field is the same in each copy, including source_part_id 4.
json merged_object(std::uint64_t model_index, std::uint64_t assembly_id, std::uint64_t part_id) {
    return {{"model_index", model_index},
            {"assembly_id", assembly_id},
            {"instance_id", 0},
            {"identify_id", "obj"},
            {"source_assembly_id", 3},
            {"source_model_settings_xml", "<config/>"},
            {"face_count", 12},
            {"parts", json::array({{{"part_id", part_id}, {"source_part_id", 4}}})},
            {"source_slot_output_indexes", json::array({1, 0, 1})},
            {"source_root_metadata", {{"Application", "Slicer-1"}}},
            {"transform", json::array({1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20.5, 0})},
            {"offset_mm", json::array({0, 0, 0})}};
}

// source_file ../ignored would be refused in single mode, so a successful read shows these members
// are skipped.
json merged_request() {
    // Single-mode members beside `objects` are not read.
    return {{"objects", json::array({merged_object(1, 20, 21), merged_object(2, 30, 31)})},
            {"source_file", "../ignored"},
            {"parts", "ignored"}};
}

// instance_id 0 is read as the text 0, model_index is 1 in single mode, and part labels follow the
// index in the parts array.
TEST(RequestObjects, SingleModeIsOneObjectWithItsCheckedParts) {
    const detail::RequestObjects result = read_request_objects(single_request(), 3, false);
    ASSERT_FALSE(result.merged);
    ASSERT_EQ(result.objects.size(), 1u);
    const detail::RequestObjectRecord& object = result.objects.front();
    EXPECT_EQ(object.label, "request");
    EXPECT_EQ(object.model_index, 1u);
    EXPECT_EQ(object.assembly_id, 10u);
    EXPECT_EQ(object.instance_id, "0");
    EXPECT_EQ(object.identify_id, "id-1");
    EXPECT_EQ(object.source_file, "models/cube.stl");
    ASSERT_EQ(object.parts.size(), 2u);
    const detail::RequestPartRecord& part = object.parts.front();
    EXPECT_EQ(part.label, "request.parts[0]");
    EXPECT_EQ(part.part_id, 1u);
    EXPECT_EQ(part.name, "cube");
    EXPECT_EQ(part.material_index, 2u);
    EXPECT_EQ(part.source_volume_id, 3u);
    EXPECT_EQ(part.matrix, " 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n");  // checked, kept as given
    EXPECT_EQ(part.source_offset_y, "-1.5");
    EXPECT_EQ(part.source_offset_z, "2e1");
    EXPECT_EQ(object.parts.back().label, "request.parts[1]");
}

// The second object gives source_model_index, default_slot_output_index and source_slots, while
// the first shows the defaults. Its source_model_index equals model_index, source_slots is empty,
// and default_slot_output_index is 1 for slot indexes 1 0 1. The transform and offset_mm arrays
// are joined into space-separated text, and source_file stays empty.
TEST(RequestObjects, MergedModeReadsEveryObjectInBuildOrder) {
    json request = merged_request();
    request["objects"][1]["source_model_index"] = 4;
    request["objects"][1]["default_slot_output_index"] = 2;
    request["objects"][1]["source_slots"] = json::array({{{"slot_id", 1}}});
    request["objects"][1]["source_layer_config_ranges_xml"] = "";
    const detail::RequestObjects result = read_request_objects(request, 2, false);
    ASSERT_TRUE(result.merged);
    ASSERT_EQ(result.objects.size(), 2u);

    const detail::RequestObjectRecord& first = result.objects.at(0);
    EXPECT_EQ(first.label, "request.objects[0]");
    EXPECT_EQ(first.model_index, 1u);
    EXPECT_EQ(first.source_model_index, 1u);
    EXPECT_EQ(first.source_assembly_id, 3u);
    EXPECT_EQ(first.source_model_settings_xml, "<config/>");
    EXPECT_EQ(first.face_count, 12u);
    EXPECT_EQ(first.source_slot_output_indexes, (std::vector<std::uint64_t>{1, 0, 1}));
    EXPECT_EQ(first.default_slot_output_index, 1u);
    EXPECT_EQ(first.source_slots, json::array());
    EXPECT_EQ(first.source_root_metadata, json({{"Application", "Slicer-1"}}));
    EXPECT_EQ(first.transform, "1 0 0 0 1 0 0 0 1 10 20.5 0");
    EXPECT_EQ(first.offset_mm, "0 0 0");
    EXPECT_TRUE(first.source_file.empty());
    ASSERT_EQ(first.parts.size(), 1u);
    EXPECT_EQ(first.parts.front().label, "request.objects[0].parts[0]");
    EXPECT_EQ(first.parts.front().part_id, 21u);
    EXPECT_EQ(first.parts.front().source_part_id, 4u);

    const detail::RequestObjectRecord& second = result.objects.at(1);
    EXPECT_EQ(second.model_index, 2u);
    EXPECT_EQ(second.source_model_index, 4u);
    EXPECT_EQ(second.default_slot_output_index, 2u);
    EXPECT_EQ(second.source_slots, json::array({{{"slot_id", 1}}}));
    EXPECT_EQ(second.source_layer_config_ranges_xml, "");
}

struct Refusal {
    const char* name;
    std::function<void(json&)> change;
    std::string message;
};

// Each refusal changes a fresh copy of base and must fail with exactly its message, using slot
// count 3; SCOPED_TRACE names the failing case.
void expect_refusals(const json& base, bool require_source_slots, const std::vector<Refusal>& refusals) {
    for (const Refusal& refusal : refusals) {
        json request = base;
        refusal.change(request);
        SCOPED_TRACE(refusal.name);
        EXPECT_THROW_MESSAGE(read_request_objects(request, 3, require_source_slots), MetadataComponentsError,
                             refusal.message);
    }
}

// Messages name the object by array index. When assembly_id and instance_id are both missing,
// assembly_id is reported, so it is checked first. A part entry that is not an object is reported
// as missing part_id. Slot indexes must be non-negative JSON integers, so 1.0 and text fail. Ids
// must lie in 1 to 2147483647, so 2147483648 is refused.
TEST(RequestObjects, MergedObjectsAreRefusedAtTheirFirstFault) {
    const std::string first = "request.objects[0]";
    const std::string range = " must be a 3MF resource ID from 1 to 2147483647";
    expect_refusals(
        merged_request(), false,
        {{"empty objects", [](json& r) { r["objects"] = json::array(); },
          "request.objects must be a non-empty array"},
         {"not an object", [](json& r) { r["objects"][1] = 5; }, "request.objects[1] must be an object"},
         {"build order", [](json& r) { std::swap(r["objects"][0], r["objects"][1]); },
          first + ".model_index must match final build order"},
         {"assembly before instance",
          [](json& r) {
              r["objects"][0].erase("assembly_id");
              r["objects"][0].erase("instance_id");
          },
          first + " is missing required field 'assembly_id'"},
         {"duplicate assembly", [](json& r) { r["objects"][1]["assembly_id"] = 20; },
          "request.objects contains duplicate assembly_id"},
         {"source model index 0", [](json& r) { r["objects"][0]["source_model_index"] = 0; },
          first + ".source_model_index must be a one-based build index"},
         {"fractional slot index", [](json& r) { r["objects"][0]["source_slot_output_indexes"][1] = 1.0; },
          first + ".source_slot_output_indexes must contain indexes"},
         {"negative slot index", [](json& r) { r["objects"][0]["source_slot_output_indexes"][0] = -1; },
          first + ".source_slot_output_indexes must contain indexes"},
         {"text slot index", [](json& r) { r["objects"][0]["source_slot_output_indexes"][0] = "1"; },
          first + ".source_slot_output_indexes must contain indexes"},
         {"part entry not an object", [](json& r) { r["objects"][0]["parts"][0] = 21; },
          first + ".parts[0] is missing required field 'part_id'"},
         {"part in two objects", [](json& r) { r["objects"][1]["parts"][0]["part_id"] = 21; },
          "request.objects contains duplicate part_id across models"},
         {"root metadata not text", [](json& r) { r["objects"][0]["source_root_metadata"]["Application"] = 5; },
          first + ".source_root_metadata values must be text"},
         {"root metadata name", [](json& r) { r["objects"][0]["source_root_metadata"]["a\x01"] = "x"; },
          first + ".source_root_metadata name contains an invalid XML 1.0 character at byte 1"},
         {"root metadata value", [](json& r) { r["objects"][0]["source_root_metadata"]["Application"] = "ab\x1f"; },
          first + ".source_root_metadata value contains an invalid XML 1.0 character at byte 2"},
         {"short transform", [](json& r) { r["objects"][0]["transform"].erase(0); },
          first + ".transform must contain exactly 12 numeric values"},
         {"missing offset", [](json& r) { r["objects"][0].erase("offset_mm"); },
          first + " is missing required field 'offset_mm'"},
         {"assembly id 0", [](json& r) { r["objects"][0]["assembly_id"] = 0; }, first + ".assembly_id" + range},
         {"assembly id beyond 3MF", [](json& r) { r["objects"][0]["assembly_id"] = 2147483648u; },
          first + ".assembly_id" + range},
         {"part id 0", [](json& r) { r["objects"][1]["parts"][0]["part_id"] = 0; },
          "request.objects[1].parts[0].part_id" + range},
         {"conflict found after every object",
          [](json& r) {
              // Object 1 now both clashes with object 0's part id and lacks transform, yet the
              // missing field is reported; clashes across objects are looked for only after every
              // object is read.
              r["objects"][1]["assembly_id"] = 21;
              r["objects"][1].erase("transform");
          },
          "request.objects[1] is missing required field 'transform'"},
         {"assembly id equals a part id of another object", [](json& r) { r["objects"][1]["assembly_id"] = 21; },
          "request.objects assembly_id conflicts with a part_id"}});
}

// The flag only makes source_slots required; an empty array is refused either way.
TEST(RequestObjects, MergedSourceSlotsAreRequiredOnlyWhenAsked) {
    EXPECT_THROW_MESSAGE(read_request_objects(merged_request(), 3, true), MetadataComponentsError,
                         "request.objects[0] is missing required field 'source_slots'");
    json request = merged_request();
    request["objects"][0]["source_slots"] = json::array();
    EXPECT_THROW_MESSAGE(read_request_objects(request, 3, false), MetadataComponentsError,
                         "request.objects[0].source_slots must be a non-empty array");

    // The largest 3MF resource id is accepted, repeated slot indexes too.
    request = merged_request();
    request["objects"][0]["assembly_id"] = 2147483647;
    request["objects"][0]["source_slot_output_indexes"] = json::array({5, 5});
    // With no explicit default, slot indexes 5 5 give default_slot_output_index 5.
    EXPECT_EQ(read_request_objects(request, 3, false).objects.front().default_slot_output_index, 5u);
}

// material_index must be below the slot count, so 3 is refused with 3 slots, and a part id equal
// to the assembly id is a conflict. The matrix needs exactly 16 numbers. An assembly id that fits
// in 64 bits but exceeds 2147483647 is still out of range.
TEST(RequestObjects, SingleModePartsAreRefusedAtTheirFirstFault) {
    const std::string range = " must be a 3MF resource ID from 1 to 2147483647";
    expect_refusals(
        single_request(), false,
        {{"not a relative source", [](json& r) { r["source_file"] = "../cube.stl"; },
          "request.source_file must not contain a parent directory segment"},
         {"no parts", [](json& r) { r.erase("parts"); }, "request is missing required field 'parts'"},
         {"part not an object", [](json& r) { r["parts"][1] = json::array(); },
          "request.parts entries must be objects"},
         {"fifteen numbers", [](json& r) { r["parts"][0]["matrix"] = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0"; },
          "request.parts[0].matrix must contain exactly 16 finite numeric values"},
         {"seventeen numbers", [](json& r) { r["parts"][0]["matrix"] = identity_matrix + " 1"; },
          "request.parts[0].matrix must contain exactly 16 finite numeric values"},
         {"offset not a number", [](json& r) { r["parts"][1]["source_offset_z"] = "1,5"; },
          "request.parts[1].source_offset_z contains an invalid finite numeric value at 0"},
         {"part id is the assembly id", [](json& r) { r["parts"][1]["part_id"] = 10; },
          "request assembly_id conflicts with a part_id"},
         {"duplicate part", [](json& r) { r["parts"][1]["part_id"] = 1; },
          "request.parts contains a duplicate part_id"},
         {"material at the slot count", [](json& r) { r["parts"][0]["material_index"] = 3; },
          "request.parts material_index is outside the project slot range"},
         {"assembly id above 64 bits", [](json& r) { r["assembly_id"] = 18446744073709551615u; },
          "request.assembly_id" + range},
         {"part id 0", [](json& r) { r["parts"][0]["part_id"] = 0; }, "request.parts[0].part_id" + range}});
}

// Each merged object gives one item. It holds the object's assembly_id and model_index, its part
// ids as object_ids, its offset and transform text, and the same copy of the target's
// build_item_properties.
TEST(BuildItems, OneItemPerObjectWithTheTargetProperties) {
    const detail::RequestObjects merged = read_request_objects(merged_request(), 3, false);
    const json components = {{"build_item_properties", {{"printable", "1"}, {"p:uuid", "u"}}}};
    const json items = detail::build_merged_build_items(merged.objects, components);
    const json properties = {{"p:uuid", "u"}, {"printable", "1"}};
    EXPECT_EQ(items, json::array({{{"assembly_id", 20},
                                   {"model_index", 1},
                                   {"object_ids", {21}},
                                   {"offset", "0 0 0"},
                                   {"properties", properties},
                                   {"transform", "1 0 0 0 1 0 0 0 1 10 20.5 0"}},
                                  {{"assembly_id", 30},
                                   {"model_index", 2},
                                   {"object_ids", {31}},
                                   {"offset", "0 0 0"},
                                   {"properties", properties},
                                   {"transform", "1 0 0 0 1 0 0 0 1 10 20.5 0"}}}));

    // Without build_item_properties, every item carries an empty properties object.
    EXPECT_EQ(detail::build_merged_build_items(merged.objects, json::object()).at(1).at("properties"),
              json::object());
    EXPECT_THROW_MESSAGE(detail::build_merged_build_items(merged.objects, {{"build_item_properties", "x"}}),
                         MetadataComponentsError,
                         "target metadata components.build_item_properties must be an object");
    EXPECT_THROW_MESSAGE(
        detail::build_merged_build_items(merged.objects, {{"build_item_properties", {{"a", "1"}, {"b", true}}}}),
        MetadataComponentsError, "target build_item_properties values must be text");
    // 0x7f is allowed in XML 1.0, so the fault is the 0x02 at byte 1, and the message names the
    // property key.
    EXPECT_THROW_MESSAGE(
        detail::build_merged_build_items(merged.objects, {{"build_item_properties", {{"a", "\x7f\x02"}}}}),
        MetadataComponentsError, "target build_item_properties.a contains an invalid XML 1.0 character at byte 1");
}

}  // namespace
}  // namespace vornix
