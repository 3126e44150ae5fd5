/*
 * Tests convert_native_layer_ranges, which turns a request's list of min_z/max_z ranges, each with
 * optional overrides, into native object ranges and stores them in a record's "ranges" member.
 * ranges_target supplies the contract whose field types and bounds the overrides are checked
 * against. converted wraps one call around a fixed record. The cases cover the converted shape,
 * the refusals with their messages, and the library exceptions raised when required members are
 * absent. A refused conversion must leave the record untouched.
 */
#include <string>

#include "data/project_settings_error.hpp"
#include "prusa/layer_ranges.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::ProjectSettingsError;
using vornix::detail::prusa::convert_native_layer_ranges;

// Minimal process contract: layer_height is a Float in [0, 1] and fill_density is a Percentage in
// [0, 100], so a height override of 2 hits the bounds error.
json ranges_target() {
    return json::parse(R"({"process_settings_contract": {"fields": {
        "layer_height": {"type": "Float", "min": 0, "max": 1, "overrides_in": ["Print"]},
        "fill_density": {"type": "Percentage", "min": 0, "max": 100, "overrides_in": ["Print"]}}}})");
}

// Runs one conversion with model_index 1 and returns the new ranges. The name check shows that
// only the ranges member is replaced and the record's other members stay.
json converted(const std::string& ranges) {
    json record = {{"name", "cube"}, {"ranges", "previous"}};
    convert_native_layer_ranges(record, json::parse(R"({"model_index": 1, "ranges": )" + ranges + "}"),
                                ranges_target());
    EXPECT_EQ(record.at("name"), "cube");
    return record.at("ranges");
}

TEST(NativeLayerRanges, BecomeNativeObjectRanges) {
    // A range without overrides still gets an empty configuration object, and integer z values
    // come back as floats in a two-element zRange.
    EXPECT_EQ(converted(R"([{"min_z": 0, "max_z": 2}])"),
              json::parse(R"([{"configuration": {}, "zRange": [0.0, 2.0]}])"));
    // Shows the renames: use_default_extruder true becomes extruder 0, layer_height_mm becomes
    // layer_height, and "40%" becomes fill_density with is_percent true and value 40.0. The string
    // "2" is accepted as a z value.
    const json ranges = converted(R"([
        {"min_z": 0, "max_z": 2, "use_default_extruder": true, "layer_height_mm": 0.1},
        {"min_z": "2", "max_z": 5.5, "infill_density_percent": "40%"}])");
    EXPECT_EQ(ranges, json::parse(R"([
        {"configuration": {"extruder": 0, "layer_height": 0.1}, "zRange": [0.0, 2.0]},
        {"configuration": {"fill_density": {"is_percent": true, "value": 40.0}}, "zRange": [2.0, 5.5]}])"));
    // Equality alone would accept 0.0 for the extruder or 0 in zRange, so the number kinds are
    // checked here: the extruder must stay an integer and z values must be floats.
    EXPECT_TRUE(ranges[0]["configuration"]["extruder"].is_number_integer());
    EXPECT_TRUE(ranges[0]["zRange"][0].is_number_float());
}

TEST(NativeLayerRanges, RefusesBadRangesAndLeavesTheRecord) {
    struct Refused {
        const char* ranges;
        const char* message;
    };
    // A start of 1.5 overlaps the previous range ending at 2. A zero-length range counts as not
    // positive. The value 1 is refused for use_default_extruder rather than coerced to true. A
    // zero height is reported before an unsupported member in the same range. An unknown member
    // fails even in a later range after a valid one.
    const Refused cases[] = {
        {"[]", "layer ranges must not be empty"},
        {R"([{"min_z": 0, "max_z": 2}, {"min_z": 1.5, "max_z": 5}])",
         "layer ranges must be positive, ordered and nonoverlapping"},
        {R"([{"min_z": -1, "max_z": 2}])", "layer ranges must be positive, ordered and nonoverlapping"},
        {R"([{"min_z": 2, "max_z": 2}])", "layer ranges must be positive, ordered and nonoverlapping"},
        {R"([{"min_z": 0, "max_z": 2, "use_default_extruder": false}])", "layer range use_default_extruder must be true"},
        {R"([{"min_z": 0, "max_z": 2, "use_default_extruder": 1}])", "layer range use_default_extruder must be true"},
        {R"([{"min_z": 0, "max_z": 2, "layer_height_mm": 0}])", "layer-range height must be positive"},
        {R"([{"min_z": 0, "max_z": 2, "layer_height_mm": 0, "sparse_infill_density": 5}])",
         "layer-range height must be positive"},
        {R"([{"min_z": 0, "max_z": 2, "layer_height_mm": 2}])", "override is outside native schema bounds"},
        {R"([{"min_z": 0, "max_z": 2, "infill_density_percent": {"value": 5, "is_percent": false}}])",
         "percentage requires is_percent=true"},
        {R"([{"min_z": 0, "max_z": 2, "sparse_infill_density": 5}])",
         "unsupported layer range business field: sparse_infill_density"},
        {R"([{"min_z": true, "max_z": 2}])", "expected finite numeric value"},
        {R"([{"min_z": 0, "max_z": 2}, {"min_z": 3, "max_z": 4, "extra": 1}])",
         "unsupported layer range business field: extra"},
    };
    for (const Refused& refused : cases) {
        SCOPED_TRACE(refused.ranges);
        // Seeding ranges with a marker shows that a refused conversion writes nothing, even when
        // earlier ranges in the list were valid.
        json record = {{"ranges", "previous"}};
        EXPECT_THROW_MESSAGE(convert_native_layer_ranges(
                                 record, json::parse(std::string(R"({"ranges": )") + refused.ranges + "}"),
                                 ranges_target()),
                             ProjectSettingsError, std::string("PrusaSlicer 3: ") + refused.message);
        EXPECT_EQ(record, json({{"ranges", "previous"}}));
    }
}

// Missing required members are not wrapped in ProjectSettingsError; the library's at() throws
// out_of_range 403 naming the key. This holds whether the key is the request's ranges, a range's
// max_z, the target's contract or the contract's layer_height field.
TEST(NativeLayerRanges, MissingMembersFailWithTheLibraryErrors) {
    json record = json::object();
    const json range = json::parse(R"({"ranges": [{"min_z": 0, "max_z": 1, "layer_height_mm": 0.2}]})");
    EXPECT_THROW_PREFIX(convert_native_layer_ranges(record, json::object(), ranges_target()), json::out_of_range,
                        "[json.exception.out_of_range.403] key 'ranges' not found");
    EXPECT_THROW_PREFIX(convert_native_layer_ranges(record, json::parse(R"({"ranges": [{"min_z": 0}]})"),
                                                    ranges_target()),
                        json::out_of_range, "[json.exception.out_of_range.403] key 'max_z' not found");
    EXPECT_THROW_PREFIX(convert_native_layer_ranges(record, range, json::object()), json::out_of_range,
                        "[json.exception.out_of_range.403] key 'process_settings_contract' not found");
    // With an empty field table, a range that overrides layer_height cannot find that field's
    // rules.
    EXPECT_THROW_PREFIX(
        convert_native_layer_ranges(record, range, json::parse(R"({"process_settings_contract": {"fields": {}}})")),
        json::out_of_range, "[json.exception.out_of_range.403] key 'layer_height' not found");
    // None of these failures left anything in the record.
    EXPECT_EQ(record, json::object());
}

}  // namespace
