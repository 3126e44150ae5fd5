/*
 * Checks how layer config ranges become an XML document of objects and ranges.
 * serialize_layer_config_ranges takes JSON text and a project layer height and writes default
 * option keys. write_layer_config_ranges takes parsed request JSON, the final project settings and
 * a target component whose option_fields name the keys to write. The helpers below build a
 * component with short keys and wrap a single range as model 1, so each case changes only one
 * input. The cases pin the printed layout, empty output when nothing has ranges, and the exact
 * error text for every refused input.
 */
#include "metadata/layer_config_ranges.hpp"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "metadata/metadata_components_error.hpp"
#include "test_support.hpp"

namespace vornix::detail {
namespace {

using vornix::MetadataComponentsError;

// Label prefix that errors use for the single-model form of the request.
constexpr const char* one_model = "request.component_inputs.layer_config_ranges";
// Label prefix that errors use for the first range of the single-model form.
constexpr const char* first_range = "request.component_inputs.layer_config_ranges.ranges[0]";

// Wraps option fields in the component shape that write_layer_config_ranges reads from its third
// argument.
nlohmann::json component_with(nlohmann::json option_fields) { return {{"option_fields", std::move(option_fields)}}; }

// Short target keys (ext, lh, fill, no infill suffix) make the output easy to tell apart from the
// default keys that serialize_layer_config_ranges writes.
nlohmann::json short_keys() {
    // The default extruder value "-1" is written verbatim as the text of the ext option when a
    // range sets use_default_extruder.
    return component_with({{"default_extruder_key", "ext"},
                           {"default_extruder_value", "-1"},
                           {"layer_height_key", "lh"},
                           {"infill_density_key", "fill"},
                           {"infill_density_suffix", ""}});
}

// Single-model form with model_index 1, which the build-order check accepts as the first object.
nlohmann::json one_range(nlohmann::json range) { return {{"model_index", 1}, {"ranges", {std::move(range)}}}; }

// The default project height of 0.2 keeps ranges without their own layer_height_mm from failing on
// the project lookup.
std::string write_one(const nlohmann::json& range, const nlohmann::json& project = {{"layer_height", 0.2}}) {
    return write_layer_config_ranges(one_range(range), project, short_keys());
}

// With the default keys, use_default_extruder writes extruder 0 and infill 15 gains a "%" suffix.
// The range has no own height, so 0.2 is printed with enough digits to round-trip the double:
// 0.20000000000000001.
TEST(SerializeLayerConfigRanges, PrintsOneRangeWithTheDefaultOptionKeys) {
    const std::string xml = serialize_layer_config_ranges(
        R"({"model_index":1,"ranges":[{"min_z":0,"max_z":2.5,"use_default_extruder":true,"infill_density_percent":15}]})",
        0.2);
    // The options come out in a fixed order: extruder, layer height, infill density. The z bounds
    // print in their shortest form ("0", "2.5").
    EXPECT_EQ(xml,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<objects>\n"
              "    <object id=\"1\">\n"
              "        <range min_z=\"0\" max_z=\"2.5\">\n"
              "            <option opt_key=\"extruder\">0</option>\n"
              "            <option opt_key=\"layer_height\">0.20000000000000001</option>\n"
              "            <option opt_key=\"sparse_infill_density\">15%</option>\n"
              "        </range>\n"
              "    </object>\n"
              "</objects>\n");
}

// Ranges that are empty in either request form give no text at all, not a document with an empty
// objects element.
TEST(SerializeLayerConfigRanges, NothingToWriteGivesEmptyText) {
    EXPECT_EQ(serialize_layer_config_ranges(R"({"model_index":1,"ranges":[]})", 0.2), "");
    EXPECT_EQ(serialize_layer_config_ranges(R"({"objects":[]})", 0.2), "");
    EXPECT_EQ(serialize_layer_config_ranges(R"({"objects":[{"model_index":1,"ranges":[]}]})", 0.2), "");
}

// Truncated text, an invalid UTF-8 byte, a NUL after the object, a number too large for a double
// and very deep nesting all share one message prefix. Duplicate keys and a non-object top level
// get their own messages.
TEST(SerializeLayerConfigRanges, RefusesTextThatIsNotOneJsonObject) {
    // 600 opening brackets followed by 600 closing ones: balanced, but far deeper than any real
    // range data.
    const std::string nested = std::string(600, '[') + std::string(600, ']');
    for (const std::string& text : {std::string("{\"model_index\":1,"), std::string("{\"a\":\"\xff\"}"),
                                    std::string("{\"a\":1}\0", 8), std::string(R"({"ranges":[{"min_z":1e400}]})"),
                                    R"({"x":)" + nested + "}"}) {
        EXPECT_THROW_PREFIX(serialize_layer_config_ranges(text, 0.2), MetadataComponentsError,
                            "invalid layer range data JSON: ");
    }
    EXPECT_THROW_MESSAGE(serialize_layer_config_ranges(R"({"ranges":[],"ranges":[]})", 0.2), MetadataComponentsError,
                         "duplicate JSON field in layer range data: ranges");
    EXPECT_THROW_MESSAGE(serialize_layer_config_ranges("[]", 0.2), MetadataComponentsError,
                         "layer range data must be a JSON object");
}

// A bad project height is only an error when some range has to fall back to it. A range with its
// own height ignores the argument.
TEST(SerializeLayerConfigRanges, LayerHeightArgumentIsReadOnlyByRangesWithoutTheirOwn) {
    const std::string own = R"({"model_index":1,"ranges":[{"min_z":0,"max_z":1,"layer_height_mm":0.1}]})";
    const std::string project = R"({"model_index":1,"ranges":[{"min_z":0,"max_z":1}]})";
    for (const double bad : {0.0, -0.2, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()}) {
        EXPECT_NE(serialize_layer_config_ranges(own, bad), "");
        EXPECT_THROW_MESSAGE(serialize_layer_config_ranges(project, bad), MetadataComponentsError,
                             "final project settings.layer_height must be a positive number");
    }
    // A model index beyond 64 bits parses as a floating-point number.
    EXPECT_THROW_MESSAGE(serialize_layer_config_ranges(R"({"model_index":18446744073709551616,"ranges":[]})", 0.2),
                         MetadataComponentsError, std::string(one_model) + ".model_index must be a non-negative integer ID");
}

// Object 1 has no ranges and is left out. For object 2, use_default_extruder false writes no
// extruder option, and the string height "0.08" fills the second range. 2^64-1 goes through a
// double and prints as 1.8446744073709552e+19. Infill 0 prints as "0", with the empty suffix.
TEST(WriteLayerConfigRanges, SeveralObjectsWriteOnlyThoseWithRangesUnderTheTargetKeys) {
    const nlohmann::json input = {
        {"objects",
         {{{"model_index", 1}, {"ranges", nlohmann::json::array()}},
          {{"model_index", 2},
           {"ranges",
            {{{"min_z", 0.0}, {"max_z", 1}, {"use_default_extruder", false}, {"layer_height_mm", 0.1}},
             {{"min_z", 1}, {"max_z", 18446744073709551615ULL}, {"use_default_extruder", true},
              {"infill_density_percent", 0}}}}}}}};
    EXPECT_EQ(write_layer_config_ranges(input, {{"layer_height", "0.08"}}, short_keys()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<objects>\n"
              "    <object id=\"2\">\n"
              "        <range min_z=\"0\" max_z=\"1\">\n"
              "            <option opt_key=\"lh\">0.10000000000000001</option>\n"
              "        </range>\n"
              "        <range min_z=\"1\" max_z=\"1.8446744073709552e+19\">\n"
              "            <option opt_key=\"ext\">-1</option>\n"
              "            <option opt_key=\"lh\">0.080000000000000002</option>\n"
              "            <option opt_key=\"fill\">0</option>\n"
              "        </range>\n"
              "    </object>\n"
              "</objects>\n");
}

// Each input is passed through the same call. The list checks the order of shape checks and the
// label each message carries, such as objects[1] for the second entry.
TEST(WriteLayerConfigRanges, RefusesInputsOfTheWrongShape) {
    // Entries of the objects form are labelled under the single-model prefix plus ".objects".
    const std::string objects = std::string(one_model) + ".objects";
    const nlohmann::json empty = nlohmann::json::array();
    const std::vector<std::pair<nlohmann::json, std::string>> cases = {
        {empty, std::string(one_model) + " must be an object"},
        {{{"objects", empty}, {"model_index", 1}}, std::string(one_model) + " must use either objects or one model"},
        {{{"objects", empty}, {"ranges", empty}}, std::string(one_model) + " must use either objects or one model"},
        {{{"objects", {{{"model_index", 1}, {"ranges", empty}}, 7}}}, objects + "[1] must be an object"},
        {{{"objects", {{{"model_index", 1}, {"ranges", empty}}, {{"model_index", 3}, {"ranges", empty}}}}},
         objects + "[1].model_index must match final build order"},
        {{{"objects", {{{"model_index", 0}, {"ranges", empty}}}}},
         objects + "[0].model_index must match final build order"},
        {{{"objects", {{{"model_index", 1}}}}}, objects + "[0] is missing required field 'ranges'"},
        {{{"objects", "none"}}, objects + " must be a non-empty array"},
        {{{"ranges", empty}}, std::string(one_model) + " is missing required field 'model_index'"},
        {{{"model_index", -1}, {"ranges", empty}}, std::string(one_model) + ".model_index must be a non-negative integer ID"},
        {{{"model_index", 1}, {"ranges", nlohmann::json::object()}}, std::string(one_model) + ".ranges must be a non-empty array"},
    };
    for (const auto& [input, message] : cases) {
        EXPECT_THROW_MESSAGE(write_layer_config_ranges(input, {{"layer_height", 0.2}}, short_keys()),
                             MetadataComponentsError, message);
    }
}

// Range fields are checked one at a time against a valid base range, so each case fails on exactly
// the field it changes.
TEST(WriteLayerConfigRanges, RefusesRangesThatAreNotSoundBusinessFields) {
    const std::string range = first_range;
    const nlohmann::json base = {{"min_z", 0}, {"max_z", 1}};
    // Copies the base range and replaces or adds one key, leaving the other fields valid.
    auto with = [&](const char* key, nlohmann::json value) {
        nlohmann::json changed = base;
        changed[key] = std::move(value);
        return changed;
    };
    const std::vector<std::pair<nlohmann::json, std::string>> cases = {
        {nlohmann::json::array(), range + " must be an object"},
        {{{"max_z", 1}}, range + " is missing required field 'min_z'"},
        {with("min_z", "0"), range + " min_z and max_z must be numbers"},
        {with("max_z", true), range + " min_z and max_z must be numbers"},
        {with("min_z", 1), range + " must have finite min_z < max_z"},
        {with("min_z", 2), range + " must have finite min_z < max_z"},
        {with("max_z", std::numeric_limits<double>::infinity()), range + " must have finite min_z < max_z"},
        {with("options", nlohmann::json::object()), range + " must use numeric business fields, not target options"},
        {with("use_default_extruder", 1), range + ".use_default_extruder must be a boolean"},
        {with("layer_height_mm", 0), range + ".layer_height_mm must be a positive number"},
        {with("layer_height_mm", -0.1), range + ".layer_height_mm must be a positive number"},
        {with("layer_height_mm", "0.2"), range + ".layer_height_mm must be a positive number"},
        {with("infill_density_percent", 100.5), range + ".infill_density_percent must be a number from 0 to 100"},
        {with("infill_density_percent", -1), range + ".infill_density_percent must be a number from 0 to 100"},
        {with("infill_density_percent", "15"), range + ".infill_density_percent must be a number from 0 to 100"},
    };
    for (const auto& [bad_range, message] : cases) {
        EXPECT_THROW_MESSAGE(write_one(bad_range), MetadataComponentsError, message);
    }
    // 100 is inside the inclusive 0 to 100 range, unlike 100.5.
    EXPECT_NE(write_one(with("infill_density_percent", 100)), "");
}

// Both accepted spellings give the same double, printed as 0.080000000000000002. Blanks around the
// text are trimmed, and a sign and an exponent are allowed.
TEST(WriteLayerConfigRanges, ProjectLayerHeightTextIsOneClassicDecimalWithBlanksAround) {
    const nlohmann::json range = {{"min_z", 0}, {"max_z", 1}};
    EXPECT_NE(write_one(range, {{"layer_height", " \t0.08\n"}}).find(">0.080000000000000002<"), std::string::npos);
    EXPECT_NE(write_one(range, {{"layer_height", "+8e-2"}}).find(">0.080000000000000002<"), std::string::npos);
    // Refused strings include trailing units, hex floats, inf, nan, overflow, empty text and an
    // embedded NUL. Refused non-strings are zero, negative, boolean and null values.
    for (const nlohmann::json& bad : {nlohmann::json("0.08 mm"), nlohmann::json("abc"), nlohmann::json(""),
                                      nlohmann::json("0x1p-3"), nlohmann::json("inf"), nlohmann::json("nan"),
                                      nlohmann::json("1e999"), nlohmann::json(std::string("0.2\0", 4)),
                                      nlohmann::json(0), nlohmann::json(-0.2), nlohmann::json(true),
                                      nlohmann::json(nullptr)}) {
        EXPECT_THROW_MESSAGE(write_one(range, {{"layer_height", bad}}), MetadataComponentsError,
                             "final project settings.layer_height must be a positive number");
    }
    EXPECT_THROW_MESSAGE(write_one(range, nlohmann::json::object()), MetadataComponentsError,
                         "final project settings is missing required field 'layer_height'");
    // A range with its own height never looks at the project.
    EXPECT_NE(write_one({{"min_z", 0}, {"max_z", 1}, {"layer_height_mm", 0.1}}, nlohmann::json::object()), "");
}

// With an empty ranges list, any error can only come from validating the component's option
// fields.
TEST(WriteLayerConfigRanges, TargetOptionFieldsAreCheckedBeforeAnyRange) {
    const nlohmann::json no_ranges = {{"model_index", 1}, {"ranges", nlohmann::json::array()}};
    // Copies the short keys and overrides one option field, so the other fields stay valid.
    auto fields_with = [](const char* key, nlohmann::json value) {
        nlohmann::json component = short_keys();
        component["option_fields"][key] = std::move(value);
        return component;
    };
    const std::vector<std::pair<nlohmann::json, std::string>> cases = {
        {nlohmann::json::object(), "target layer config ranges is missing required field 'option_fields'"},
        {component_with("fields"), "target layer config ranges.option_fields must be an object"},
        {fields_with("infill_density_key", "ext"), "target layer range option fields must use distinct keys"},
        {fields_with("layer_height_key", "fill"), "target layer range option fields must use distinct keys"},
        {fields_with("default_extruder_value", ""), "target layer range option fields.default_extruder_value must be non-empty text"},
        {fields_with("infill_density_suffix", 5), "target layer range option fields.infill_density_suffix must be non-empty text"},
        {fields_with("default_extruder_key", "e\x01"), "target default extruder option key contains an invalid XML 1.0 character at byte 1"},
        {fields_with("default_extruder_value", "\xC0\x80"), "target default extruder option value contains an invalid XML 1.0 character at byte 0"},
        {fields_with("layer_height_key", "l\xEF\xBF\xBE"), "target layer height option key contains an invalid XML 1.0 character at byte 1"},
        {fields_with("infill_density_key", "f\xE2"), "target infill density option key contains an invalid XML 1.0 character at byte 1"},
        {fields_with("infill_density_suffix", "%\x1F"), "target infill density suffix contains an invalid XML 1.0 character at byte 1"},
    };
    for (const auto& [component, message] : cases) {
        EXPECT_THROW_MESSAGE(write_layer_config_ranges(no_ranges, {{"layer_height", 0.2}}, component),
                             MetadataComponentsError, message);
    }
}

}  // namespace
}  // namespace vornix::detail
