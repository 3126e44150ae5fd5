/*
 * Checks the model settings XML writer and its keyed-metadata helpers against fixed request JSON
 * and part records. Each test builds a request with request_fixture and parts with part_fixture,
 * then renders them through write, which fixes the bed-type label. Results are checked either as
 * whole expected text or by reading single values back with metadata_value. Refusals are checked
 * by the exact MetadataComponentsError message, whose prefix is the label of the offending field.
 * A component with the wrong JSON type is checked instead by the json library's own type_error
 * prefix.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <tinyxml2.h>

#include "metadata/metadata_components_error.hpp"
#include "metadata/metadata_text.hpp"
#include "metadata/model_settings.hpp"
#include "test_support.hpp"

namespace vornix {
namespace {

using nlohmann::json;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

// Valid request that each test copies and then changes one member of; active_material_count 3 is
// what the filament map modes expand against, so sequential gives 1 2 3.
json request_fixture() {
    return json::parse(R"({
      "assembly_id": 10, "instance_id": 7, "identify_id": "A-7", "source_file": "models/cube.stl",
      "active_material_count": 3,
      "plate": {"plater_id": "1", "plater_name": "", "locked": false}})");
}

// Builds a part whose label has the form request reading gives, so part_id 1 becomes
// request.parts[0] and refusal messages name the right entry; source_volume_id is likewise part_id
// minus one.
detail::RequestPartRecord part_fixture(std::uint64_t part_id, std::uint64_t material_index) {
    detail::RequestPartRecord part;
    part.label = "request.parts[" + std::to_string(part_id - 1) + "]";
    part.part_id = part_id;
    part.name = "cube";
    part.material_index = material_index;
    part.source_object_id = 0;
    part.source_volume_id = part_id - 1;
    part.matrix = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1";
    part.source_offset_x = "0";
    part.source_offset_y = "-1.5";
    part.source_offset_z = "2";
    return part;
}

// Passes request.plate.bed_type as the label that bed-type refusals carry; a test that needs
// another label calls write_model_settings_config directly.
std::string write(const json& request, const std::vector<detail::RequestPartRecord>& parts,
                  const json& components = json::object(), bool qidi_studio = false,
                  const json& model_fields = json::object(), const std::string& bed_type = "Textured PEI Plate") {
    return detail::write_model_settings_config(request, parts, bed_type, "request.plate.bed_type", model_fields,
                                               components, qidi_studio);
}

// The `value` of the first <metadata key=...> child of the element at `path`
// (a chain of child element names below `config`).
std::optional<std::string> metadata_value(const std::string& text, const std::vector<const char*>& path,
                                          const std::string& key) {
    XMLDocument document;
    // EXPECT rather than ASSERT: a parse failure is recorded, and the lookup below then finds no
    // config and returns nullopt.
    EXPECT_EQ(document.Parse(text.c_str(), text.size()), tinyxml2::XML_SUCCESS);
    const XMLElement* element = document.FirstChildElement("config");
    for (const char* name : path) {
        // A missing step makes element null for the rest of the path, so an absent path yields
        // nullopt instead of a null dereference.
        element = element == nullptr ? nullptr : element->FirstChildElement(name);
    }
    for (const XMLElement* child = element == nullptr ? nullptr : element->FirstChildElement("metadata");
         child != nullptr; child = child->NextSiblingElement("metadata")) {
        // The two-argument tinyxml2 Attribute returns non-null only when key equals the given
        // text, so the match is exact and case-sensitive, and metadata without a key is skipped.
        if (child->Attribute("key", key.c_str()) != nullptr) {
            return std::string(child->Attribute("value"));
        }
    }
    return std::nullopt;
}

// Whole-document check: material_index 2 becomes extruder 3 (one-based) on both object and part,
// and the newline in the name is written as a character reference. The filament modes expand
// against active_material_count 3 into 1 2 3 and 0 0 0, and filament_map_mode is copied as given.
TEST(ModelSettings, PrintsTheWholeMemberOfOneObject) {
    detail::RequestPartRecord part = part_fixture(1, 2);
    part.name = "cube\nlid";
    const json components = {{"filament_map_mode", "Auto For Flush"}, {"filament_maps", "sequential"},
                             {"filament_volume_maps", "constant_zero"}};
    // Listed with top_file first, yet the expected text puts pick_file before top_file, which is
    // the sorted key order nlohmann json keeps for objects.
    const json model_fields = {{"top_file", "Metadata/top_1.png"}, {"pick_file", "Metadata/pick_1.png"}};
    EXPECT_EQ(write(request_fixture(), {part}, components, false, model_fields),
              R"(<?xml version="1.0" encoding="UTF-8"?>
<config>
    <object id="10">
        <metadata key="extruder" value="3"/>
        <part id="1" subtype="normal_part">
            <metadata key="name" value="cube&#xA;lid"/>
            <metadata key="matrix" value="1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"/>
            <metadata key="source_file" value="models/cube.stl"/>
            <metadata key="source_object_id" value="0"/>
            <metadata key="source_volume_id" value="0"/>
            <metadata key="source_offset_x" value="0"/>
            <metadata key="source_offset_y" value="-1.5"/>
            <metadata key="source_offset_z" value="2"/>
            <metadata key="extruder" value="3"/>
            <mesh_stat edges_fixed="0" degenerate_facets="0" facets_removed="0" facets_reversed="0" backwards_edges="0"/>
        </part>
    </object>
    <plate>
        <metadata key="plater_id" value="1"/>
        <metadata key="plater_name" value=""/>
        <metadata key="locked" value="false"/>
        <metadata key="bed_type" value="Textured PEI Plate"/>
        <metadata key="filament_map_mode" value="Auto For Flush"/>
        <metadata key="filament_maps" value="1 2 3"/>
        <metadata key="filament_volume_maps" value="0 0 0"/>
        <metadata key="pick_file" value="Metadata/pick_1.png"/>
        <metadata key="top_file" value="Metadata/top_1.png"/>
        <model_instance>
            <metadata key="object_id" value="10"/>
            <metadata key="instance_id" value="7"/>
            <metadata key="identify_id" value="A-7"/>
        </model_instance>
    </plate>
</config>
)");
}

// With material indexes 2 and 0, the object-level extruder is 1 while each part keeps its own, 3
// and then 1; metadata_value on object/part reads only the first part.
TEST(ModelSettings, ObjectExtruderFollowsItsOnlyPart) {
    const std::string two_parts = write(request_fixture(), {part_fixture(1, 2), part_fixture(2, 0)});
    EXPECT_EQ(metadata_value(two_parts, {"object"}, "extruder"), "1");
    XMLDocument document;
    document.Parse(two_parts.c_str());
    const XMLElement* second_part = document.FirstChildElement("config")
                                        ->FirstChildElement("object")
                                        ->FirstChildElement("part")
                                        ->NextSiblingElement("part");
    ASSERT_NE(second_part, nullptr);
    EXPECT_STREQ(second_part->Attribute("id"), "2");
    // The part's extruder is its last metadata entry, written after the source offsets.
    const XMLElement* last_metadata = second_part->LastChildElement("metadata");
    EXPECT_STREQ(last_metadata->Attribute("key"), "extruder");
    EXPECT_STREQ(last_metadata->Attribute("value"), "1");
    EXPECT_EQ(metadata_value(two_parts, {"object", "part"}, "extruder"), "3");
}

// Without the fourth write argument, the name is written only when object_name_from_source_file is
// true. The name is then the source path cut at its first dot with the directory kept, so
// part.b/cube gives part and .stl gives the empty text. With that argument true, the name is
// written whatever the component holds, even a non-boolean.
TEST(ModelSettings, ObjectNameComesFromTheSourceFileWhenAsked) {
    struct Case {
        json components;
        bool qidi_studio;
        std::string source_file;
        std::optional<std::string> name;
    };
    const std::vector<Case> cases = {
        {json::object(), false, "models/cube.stl", std::nullopt},
        {{{"object_name_from_source_file", false}}, false, "cube.stl", std::nullopt},
        {{{"object_name_from_source_file", true}}, false, "models/cube.stl", "models/cube"},
        {{{"object_name_from_source_file", true}}, false, "part.b/cube", "part"},
        {{{"object_name_from_source_file", true}}, false, "cube", "cube"},
        {{{"object_name_from_source_file", true}}, false, ".stl", ""},
        {{{"object_name_from_source_file", false}}, true, "cube.stl", "cube"},
        {{{"object_name_from_source_file", "no"}}, true, "cube.stl", "cube"},
    };
    for (const Case& entry : cases) {
        json request = request_fixture();
        request["source_file"] = entry.source_file;
        EXPECT_EQ(metadata_value(write(request, {part_fixture(1, 0)}, entry.components, entry.qidi_studio),
                                 {"object"}, "name"),
                  entry.name)
            << entry.components.dump() << " " << entry.source_file;
    }
    // When the fourth argument is false the component is read as a JSON boolean, so text fails as
    // a json type_error rather than a MetadataComponentsError.
    EXPECT_THROW_PREFIX(write(request_fixture(), {part_fixture(1, 0)}, {{"object_name_from_source_file", "no"}}),
                        json::type_error, "[json.exception.type_error.302] type must be boolean, but is string");
}

// Only JSON booleans and the exact lowercase texts are accepted; uppercase text, numbers and null
// are refused.
TEST(ModelSettings, PlateLockedIsABooleanOrItsText) {
    for (const auto& [locked, text] : std::vector<std::pair<json, std::string>>{
             {true, "true"}, {false, "false"}, {"true", "true"}, {"false", "false"}}) {
        json request = request_fixture();
        request["plate"]["locked"] = locked;
        EXPECT_EQ(metadata_value(write(request, {part_fixture(1, 0)}), {"plate"}, "locked"), text);
    }
    for (const json& locked : {json("TRUE"), json(1), json(nullptr)}) {
        json request = request_fixture();
        request["plate"]["locked"] = locked;
        EXPECT_THROW_MESSAGE(write(request, {part_fixture(1, 0)}), MetadataComponentsError,
                             "request.plate.locked must be boolean or the text true/false");
    }
}

// Mode names must match exactly: a different case, a trailing space or a suffix leaves the entry
// out with no error. In those cases active_material_count is not read at all, which is why they
// drop it. A count of 0 gives values that are present but empty.
TEST(ModelSettings, FilamentMapsFollowTheTargetModes) {
    struct Case {
        json components;
        json count;
        std::optional<std::string> maps;
        std::optional<std::string> volume_maps;
    };
    const std::vector<Case> cases = {
        {{{"filament_maps", "sequential"}}, 4, "1 2 3 4", std::nullopt},
        {{{"filament_maps", "constant_one"}}, 3, "1 1 1", std::nullopt},
        {{{"filament_volume_maps", "constant_zero"}}, 2, std::nullopt, "0 0"},
        {{{"filament_maps", "sequential"}, {"filament_volume_maps", "constant_zero"}}, 0, "", ""},
        {{{"filament_maps", "Constant_one"}, {"filament_volume_maps", "constant_zero "}}, nullptr, std::nullopt,
         std::nullopt},
        {{{"filament_maps", "sequential1"}}, nullptr, std::nullopt, std::nullopt},
    };
    for (const Case& entry : cases) {
        json request = request_fixture();
        request.erase("active_material_count");
        if (!entry.count.is_null()) {
            request["active_material_count"] = entry.count;
        }
        const std::string text = write(request, {part_fixture(1, 0)}, entry.components);
        EXPECT_EQ(metadata_value(text, {"plate"}, "filament_maps"), entry.maps) << entry.components.dump();
        EXPECT_EQ(metadata_value(text, {"plate"}, "filament_volume_maps"), entry.volume_maps)
            << entry.components.dump();
        // filament_map_mode appears only when components supply it; it is never derived from the
        // map modes.
        EXPECT_EQ(metadata_value(text, {"plate"}, "filament_map_mode"), std::nullopt);
    }

    json request = request_fixture();
    request.erase("active_material_count");
    // Once a known mode is asked for, the count becomes required and must be a non-negative
    // integer.
    EXPECT_THROW_MESSAGE(write(request, {part_fixture(1, 0)}, {{"filament_volume_maps", "constant_zero"}}),
                         MetadataComponentsError, "request is missing required field 'active_material_count'");
    request["active_material_count"] = -1;
    EXPECT_THROW_MESSAGE(write(request, {part_fixture(1, 0)}, {{"filament_maps", "sequential"}}),
                         MetadataComponentsError, "request.active_material_count must be a non-negative integer ID");
    EXPECT_THROW_MESSAGE(write(request_fixture(), {part_fixture(1, 0)}, {{"filament_map_mode", ""}}),
                         MetadataComponentsError, "target metadata components.filament_map_mode must be non-empty text");
    // A non-text mode fails inside the json library before any name is compared.
    EXPECT_THROW_PREFIX(write(request_fixture(), {part_fixture(1, 0)}, {{"filament_maps", 1}}), json::type_error,
                        "[json.exception.type_error.302] type must be string, but is number");
}

// Each case breaks one field in a fresh copy of the fixture. Messages name the field by its path,
// and control characters are reported by zero-based byte offset, so ab followed by 0x01 is at byte
// 2.
TEST(ModelSettings, RequestAndTextChecksRefuseTheMember) {
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no assembly id", [](json& r) { r.erase("assembly_id"); }, "request is missing required field 'assembly_id'"},
        {"assembly id 0", [](json& r) { r["assembly_id"] = 0; },
         "request.assembly_id must be a 3MF resource ID from 1 to 2147483647"},
        {"empty plater id", [](json& r) { r["plate"]["plater_id"] = ""; },
         "request.plate.plater_id must be non-empty text"},
        {"parent directory", [](json& r) { r["source_file"] = "../cube.stl"; },
         "request.source_file must not contain a parent directory segment"},
        {"fractional instance id", [](json& r) { r["instance_id"] = 7.5; },
         "request.instance_id must be text or a non-negative integer identifier"},
        {"control character in the plater name", [](json& r) { r["plate"]["plater_name"] = "ab\x01"; },
         "request.plate.plater_name contains an invalid XML 1.0 character at byte 2"},
    };
    for (const Case& entry : cases) {
        json request = request_fixture();
        entry.change(request);
        SCOPED_TRACE(entry.name);
        EXPECT_THROW_MESSAGE(write(request, {part_fixture(1, 0)}), MetadataComponentsError, entry.message);
    }

    detail::RequestPartRecord part = part_fixture(2, 0);
    part.name = "cube\x02";
    // The message names request.parts[1], the label part_fixture gave part 2; the offset is 4
    // because cube fills bytes 0 to 3.
    EXPECT_THROW_MESSAGE(write(request_fixture(), {part_fixture(1, 0), part}), MetadataComponentsError,
                         "request.parts[1].name contains an invalid XML 1.0 character at byte 4");
    // The label argument is used verbatim, so a caller-chosen label such as project.curr_bed_type
    // appears in the message.
    EXPECT_THROW_MESSAGE(detail::write_model_settings_config(request_fixture(), {part_fixture(1, 0)}, "\x0b",
                                                             "project.curr_bed_type", json::object(), json::object(),
                                                             false),
                         MetadataComponentsError,
                         "project.curr_bed_type contains an invalid XML 1.0 character at byte 0");
    // model_fields keys are checked as well as values; the message marks the key and counts bytes
    // within it, so 0x01 after top is at byte 3.
    EXPECT_THROW_MESSAGE(write(request_fixture(), {part_fixture(1, 0)}, json::object(), false,
                               {{"top\x01", "Metadata/top_1.png"}}),
                         MetadataComponentsError,
                         "target metadata resources.top\x01 key contains an invalid XML 1.0 character at byte 3");
}

// start_model_settings_document returns the config root that the other helpers work on.
TEST(ModelSettingsMetadata, FindAppendAndSetWorkOnKeyedMetadata) {
    XMLDocument document;
    XMLElement& config = detail::start_model_settings_document(document);
    config.InsertEndChild(document.NewElement("metadata"));  // no key: passed over
    detail::append_metadata_element(document, config, "extruder", "2", "");
    detail::append_metadata_element(document, config, "extruder", "5", "");
    // Lookup returns the first entry with the key, so the duplicate holding 5 is passed over.
    ASSERT_NE(detail::find_extruder_metadata(config), nullptr);
    EXPECT_STREQ(detail::find_extruder_metadata(config)->Attribute("value"), "2");
    EXPECT_EQ(detail::find_metadata_element(config, "Extruder"), nullptr);
    // Keys compare over their full length: an embedded NUL makes a different key rather than a
    // prefix match.
    EXPECT_EQ(detail::find_metadata_element(config, std::string_view("extruder\0", 9)), nullptr);

    // set replaces the value of the first match only, and appends when no entry has the key, as
    // the printed text shows.
    detail::set_metadata_element(document, config, "extruder", "3", "");
    detail::set_metadata_element(document, config, "bed_type", "Cool Plate", "");
    EXPECT_EQ(detail::print_xml_document(document), R"(<?xml version="1.0" encoding="UTF-8"?>
<config>
    <metadata/>
    <metadata key="extruder" value="3"/>
    <metadata key="extruder" value="5"/>
    <metadata key="bed_type" value="Cool Plate"/>
</config>
)");

    // A refused value leaves the document as it was, replaced or appended.
    EXPECT_THROW_MESSAGE(detail::append_metadata_element(document, config, "name", "a\x1b", ""),
                         MetadataComponentsError, "name contains an invalid XML 1.0 character at byte 1");
    // With a non-empty label the message uses that label; with an empty label, as in the call
    // before, it uses the key.
    EXPECT_THROW_MESSAGE(detail::set_metadata_element(document, config, "bed_type", "\xff", "request.plate.bed_type"),
                         MetadataComponentsError,
                         "request.plate.bed_type contains an invalid XML 1.0 character at byte 0");
    // The refused set left Cool Plate in place and the refused append added nothing.
    EXPECT_STREQ(detail::find_metadata_element(config, "bed_type")->Attribute("value"), "Cool Plate");
    EXPECT_EQ(detail::find_metadata_element(config, "name"), nullptr);
}

}  // namespace
}  // namespace vornix
