/*
 * Tests merge_layer_config_ranges, which parses each request object's source layer-range XML and
 * copies the ranges of the source object whose id matches its source model index. The copies go
 * under an object whose id is the record's model index, with extruder options rewritten through
 * the record's slot table. It returns the whole document as text, or an empty string when nothing
 * is copied, and reports faulty copied text or extruders using the object's label.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include "metadata/layer_config_ranges.hpp"
#include "metadata/metadata_components_error.hpp"
#include "test_support.hpp"

namespace vornix::detail {
namespace {

using vornix::MetadataComponentsError;

// Only the extruder fields are read in merged mode.
const nlohmann::json component = {
    {"option_fields", {{"default_extruder_key", "extruder"}, {"default_extruder_value", "0"}}}};

// The slot table {1, 2} drives extruder mapping: in these tests extruder 1 becomes 2, while
// extruder 2 is refused with two final slots but becomes 3 with three.
RequestObjectRecord record(std::string xml, std::uint64_t model_index = 1, std::uint64_t source_model_index = 1) {
    RequestObjectRecord object;
    object.label = "request.objects[0]";
    object.model_index = model_index;
    object.source_model_index = source_model_index;
    object.source_layer_config_ranges_xml = std::move(xml);
    object.source_slot_output_indexes = {1, 2};
    return object;
}

std::string source_with_extruder(const std::string& extruder) {
    return "<objects><object id=\"1\"><range min_z=\"0\" max_z=\"1\"><option opt_key=\"extruder\">" + extruder +
           "</option></range></object></objects>";
}

// Merges a single record whose model and source indexes are both 1, so only source object 1 is
// copied.
std::string merge_one(const std::string& xml, std::uint64_t slot_count = 2) {
    return merge_layer_config_ranges({record(xml)}, component, slot_count);
}

TEST(MergeLayerConfigRanges, CopiesTheSourceObjectsRangesAndMapsTheirExtruders) {
    const std::string source = R"(<?xml version="1.0" encoding="UTF-8"?>
<objects>
  <object id="1"><range min_z="0" max_z="9"><option opt_key="extruder">2</option></range></object>
  <object id="2">
    <range min_z="0" max_z="1.5" note="a&#9;b">
      <option opt_key="extruder">1</option>
      <option opt_key="layer_height">0.1</option>
    </range>
  </object>
  <object id="2"><range min_z="1.5" max_z="3"><option opt_key="extruder">0</option></range></object>
</objects>)";
    // The first record copies both source objects with id 2, in document order, into object 3. The
    // second record has no source text and adds nothing.
    std::vector<RequestObjectRecord> objects = {record(source, 3, 2), record("", 4, 2)};
    // Extruder 1 is mapped to 2, while 0, the default extruder value, is kept. The tab in the
    // attribute comes back as a hexadecimal character reference, and the output uses four-space
    // indentation.
    EXPECT_EQ(merge_layer_config_ranges(objects, component, 2),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<objects>\n"
              "    <object id=\"3\">\n"
              "        <range min_z=\"0\" max_z=\"1.5\" note=\"a&#x9;b\">\n"
              "            <option opt_key=\"extruder\">2</option>\n"
              "            <option opt_key=\"layer_height\">0.1</option>\n"
              "        </range>\n"
              "        <range min_z=\"1.5\" max_z=\"3\">\n"
              "            <option opt_key=\"extruder\">0</option>\n"
              "        </range>\n"
              "    </object>\n"
              "</objects>\n");
}

TEST(MergeLayerConfigRanges, ObjectsWithoutRangesWriteNothing) {
    const std::string other_object = "<objects><object id=\"2\"><range min_z=\"0\" max_z=\"1\"/></object></objects>";
    // No matching object, a different root element, an object without ranges and an empty record
    // list all give an empty string rather than an empty document.
    EXPECT_EQ(merge_one(other_object), "");
    EXPECT_EQ(merge_one("<config/>"), "");
    EXPECT_EQ(merge_one("<objects><object id=\"1\"/></objects>"), "");
    EXPECT_EQ(merge_layer_config_ranges({}, component, 2), "");
    // An object without ranges leaves no empty element beside one that has them.
    const std::string merged = merge_layer_config_ranges(
        {record(other_object, 1), record(source_with_extruder("1"), 2)}, component, 2);
    EXPECT_EQ(merged.find("<object id=\"1\""), std::string::npos);
    EXPECT_NE(merged.find("<object id=\"2\">"), std::string::npos);
}

TEST(MergeLayerConfigRanges, MapsOnlyExtrudersThatNameAFinalSlot) {
    // Leading zeros are read as a number, so 01 maps the same way as 1.
    EXPECT_NE(merge_one(source_with_extruder("01")).find(">2</option>"), std::string::npos);
    EXPECT_NE(merge_one(source_with_extruder("2"), 3).find(">3</option>"), std::string::npos);
    const std::string label = "request.objects[0]";
    const std::string huge = "184467440737095516170000000001";
    // An extruder must be plain decimal text naming a listed slot whose final position fits the
    // slot count. 00 does not match the default text 0, and the message quotes the text as
    // written, spaces included. A value too large to hold is reported as unmapped rather than
    // wrapped, and element content counts as empty text.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2", label + " layer range references an excluded source slot"},
        {"3", label + " has an unmapped layer-range extruder 3"},
        {"00", label + " has an unmapped layer-range extruder 00"},
        {"-1", label + " has an unmapped layer-range extruder -1"},
        {" 1", label + " has an unmapped layer-range extruder  1"},
        {"1.0", label + " has an unmapped layer-range extruder 1.0"},
        {huge, label + " has an unmapped layer-range extruder " + huge},
        {"", label + " has an empty layer-range extruder"},
        {"<x/>", label + " has an empty layer-range extruder"},
    };
    for (const auto& [extruder, message] : cases) {
        EXPECT_THROW_MESSAGE(merge_one(source_with_extruder(extruder)), MetadataComponentsError, message);
    }
}

TEST(MergeLayerConfigRanges, RefusesSourceTextThatWouldNotGiveSoundXml) {
    std::string deep;
    // Twice the parser's element depth limit, so the nesting is refused.
    for (int level = 0; level < 2 * TINYXML2_MAX_ELEMENT_DEPTH; ++level) {
        deep += "<x>";
    }
    const std::string range_open = "<objects><object id=\"1\"><range min_z=\"0\" max_z=\"1\"";
    // The cases cover unclosed elements, text after an embedded NUL, references to characters XML
    // 1.0 forbids, a raw control byte, stray high bytes in an attribute, a comment and an element
    // name, and nesting that is too deep. The length-taking std::string constructor keeps the NUL,
    // which a plain C string would end at.
    const std::string sources[] = {
        "<objects><object>",
        source_with_extruder("1") + std::string("\0<tail", 6),
        source_with_extruder("1&#0;"),
        source_with_extruder("&#1;"),
        source_with_extruder("&#xD800;"),
        source_with_extruder("1\x01"),
        range_open + " note=\"\xFF\"/></object></objects>",
        range_open + "><!-- \xC0\x80 --></range></object></objects>",
        range_open + "><\xC3 x=\"1\"/></range></object></objects>",
        range_open + ">" + deep + "</range></object></objects>",
    };
    for (const std::string& source : sources) {
        EXPECT_THROW_MESSAGE(merge_one(source), MetadataComponentsError,
                             "request.objects[0] has invalid Metadata/layer_config_ranges.xml");
    }
    // What is not copied is not judged.
    EXPECT_EQ(merge_one("<objects><object id=\"2\"><range note=\"&#1;\"/></object></objects>"), "");
}

TEST(MergeLayerConfigRanges, ReadsOnlyTheExtruderOptionFields) {
    // The option fields are required even when there are no records to merge.
    EXPECT_THROW_MESSAGE(merge_layer_config_ranges({}, nlohmann::json::object(), 2), MetadataComponentsError,
                         "target layer config ranges is missing required field 'option_fields'");
    const nlohmann::json no_value = {{"option_fields", {{"default_extruder_key", "extruder"}}}};
    // Both extruder fields must be present, and no other option field is read in merged mode.
    EXPECT_THROW_MESSAGE(merge_layer_config_ranges({}, no_value, 2), MetadataComponentsError,
                         "target layer range option fields is missing required field 'default_extruder_value'");
}

}  // namespace
}  // namespace vornix::detail
