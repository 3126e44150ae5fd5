/*
 * These tests cover validate_native_override and apply_native_process_overrides.
 * validate_native_override takes a raw value and a field schema. It reads the value by the
 * schema's type, checks any numeric bounds and returns the native JSON form, or throws a prefixed
 * settings error. apply_native_process_overrides resolves the request key through the contract's
 * aliases and maps enum values through enum_aliases. It then validates the value and writes it
 * into print_settings, and into per-tool arrays for fields overridable in "Tool". It records the
 * written field in the written object. The NativeProcessOverrides fixture keeps the target,
 * written and configuration objects as members, so each test can inspect them after a call.
 */
#include "prusa/native_overrides.hpp"

#include <locale>
#include <string>

#include <gtest/gtest.h>

#include "data/project_settings_error.hpp"
#include "test_support.hpp"

namespace vornix {
namespace {

using nlohmann::json;
using detail::prusa::apply_native_process_overrides;
using detail::prusa::NativeOverrideContext;
using detail::prusa::validate_native_override;

// Every settings error starts with this text, and failures in apply carry it twice.
const std::string prefix = "PrusaSlicer 3: ";

// One accepted case: a label for failure output, the field schema, the raw value and the native
// form it must become.
struct Accepted {
    const char* label;
    json field;
    json value;
    json expected;
};

// A null bound means no limit, so 1e15 passes and becomes the integer 1000000000000000. String
// ignores min, and OptInt lets null through despite min 5. Percentage always yields an object with
// is_percent true. FloatOrPercentage sets is_percent only when the text carries "%". Enum compares
// JSON values, so 3.0 matches 3 and stays a float.
TEST(NativeOverrideValidation, TurnsEachTypeIntoItsNativeForm) {
    const json percent = {{"type", "Percentage"}, {"min", 0}, {"max", 100}};
    const json either = {{"type", "FloatOrPercentage"}};
    const Accepted cases[] = {
        {"Int from text", {{"type", "Int"}}, "12", 12},
        {"Int from integral float", {{"type", "Int"}}, 3.0, 3},
        {"Int at its bounds", {{"type", "Int"}, {"min", 0}, {"max", 10}}, 10, 10},
        {"Int with a null bound", {{"type", "Int"}, {"min", 0}, {"max", nullptr}}, 1e15, 1000000000000000},
        {"Int from a wrapped value", {{"type", "Int"}}, {{"value", {"7"}}}, 7},
        {"OptInt null", {{"type", "OptInt"}, {"min", 5}}, nullptr, nullptr},
        {"OptInt as Int", {{"type", "OptInt"}}, "4", 4},
        {"Float from text", {{"type", "Float"}}, " 0.25 ", 0.25},
        {"Float at negative bound", {{"type", "Float"}, {"min", -1.5}}, -1.5, -1.5},
        {"Bool text true", {{"type", "Bool"}}, "true", true},
        {"Bool number 1", {{"type", "Bool"}}, 1, true},
        {"Bool number 1.0", {{"type", "Bool"}}, 1.0, true},
        {"Bool text 0", {{"type", "Bool"}}, "0", false},
        {"Bool boolean", {{"type", "Bool"}}, false, false},
        {"Percentage number", percent, 15, {{"value", 15.0}, {"is_percent", true}}},
        {"Percentage text with sign", percent, "15%", {{"value", 15.0}, {"is_percent", true}}},
        {"FloatOrPercentage number", either, 15, {{"value", 15.0}, {"is_percent", false}}},
        {"FloatOrPercentage text with sign", either, "15%", {{"value", 15.0}, {"is_percent", true}}},
        {"FloatOrPercentage object", either, {{"value", "0.3"}, {"is_percent", false}}, {{"value", 0.3}, {"is_percent", false}}},
        {"Enum text", {{"type", "Enum"}, {"enum_values", {"grid", 3}}}, "grid", "grid"},
        {"Enum number", {{"type", "Enum"}, {"enum_values", {"grid", 3}}}, 3.0, 3.0},
        {"String", {{"type", "String"}, {"min", 99}}, "PLA", "PLA"},
    };
    for (const auto& c : cases) {
        const json result = validate_native_override(c.value, c.field);
        EXPECT_EQ(result, c.expected) << c.label;
        // JSON equality treats 3 and 3.0 as equal, so the type is compared separately to pin
        // integer against float results.
        EXPECT_EQ(result.type(), c.expected.type()) << c.label;
    }
    // The same input 12 becomes an integer for Int and a float for Float.
    EXPECT_TRUE(validate_native_override(12, {{"type", "Int"}}).is_number_integer());
    EXPECT_TRUE(validate_native_override(12, {{"type", "Float"}}).is_number_float());
}

// One refused case: a label, the field schema, the raw value and the message without its prefix.
struct Refused {
    const char* label;
    json field;
    json value;
    std::string message;
};

// 9223372036854775808.0 is 2^63, one past the largest signed 64-bit value, so it is too large.
// -1e19 gets the same "too large" text. Bool accepts only true/false or 1/0, so 2 and "yes" fail.
// A percentage object must have exactly value and a boolean is_percent. Unknown enum values are
// dumped with sorted keys, as in {"a":2,"b":1}.
TEST(NativeOverrideValidation, RefusesWithTheMessageOfEachRule) {
    const json percent = {{"type", "Percentage"}, {"min", 0}, {"max", 100}};
    const Refused cases[] = {
        {"Int fractional", {{"type", "Int"}}, 12.5, "integer override is fractional"},
        {"Int too large", {{"type", "Int"}}, 1e19, "integer override is too large"},
        {"Int at 2^63", {{"type", "Int"}}, 9223372036854775808.0, "integer override is too large"},
        {"Int too small", {{"type", "Int"}}, -1e19, "integer override is too large"},
        {"Int boolean", {{"type", "Int"}}, true, "expected finite numeric value"},
        {"Int letters", {{"type", "Int"}}, "12 mm", "expected finite numeric value"},
        {"Int empty array", {{"type", "Int"}}, json::array(), "empty numeric array"},
        {"Int above max", {{"type", "Int"}, {"min", 0}, {"max", 10}}, 11, "override is outside native schema bounds"},
        {"Float below min", {{"type", "Float"}, {"min", 0}}, -0.1, "override is outside native schema bounds"},
        {"Float overflow text", {{"type", "Float"}}, "1e999", "expected finite numeric value"},
        {"Bool text", {{"type", "Bool"}}, "yes", "boolean override requires true/false or 1/0"},
        {"Bool two", {{"type", "Bool"}}, 2, "boolean override requires true/false or 1/0"},
        {"Percentage not percent", percent, {{"value", 5}, {"is_percent", false}}, "percentage requires is_percent=true"},
        {"Percentage third member", percent, {{"value", 5}, {"is_percent", true}, {"unit", "%"}},
         "percentage values require value and is_percent"},
        {"Percentage is_percent text", percent, {{"value", 5}, {"is_percent", "yes"}},
         "percentage values require value and is_percent"},
        {"Percentage above max", percent, "150%", "override is outside native schema bounds"},
        {"Percentage boolean", percent, false, "expected finite numeric value"},
        {"Enum unknown text", {{"type", "Enum"}, {"enum_values", {"grid"}}}, "gird", "unknown native enum value: \"gird\""},
        {"Enum unknown object", {{"type", "Enum"}, {"enum_values", {"grid"}}}, {{"b", 1}, {"a", 2}},
         "unknown native enum value: {\"a\":2,\"b\":1}"},
        {"String number", {{"type", "String"}}, 5, "string override requires text"},
        {"Unknown type", {{"type", "Floats"}}, 5, "this override type is not yet supported: Floats"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_THROW_MESSAGE(validate_native_override(c.value, c.field), ProjectSettingsError, prefix + c.message);
    }
    // Bounds must be JSON numbers: a boolean is not read as 0 or 1.
    EXPECT_THROW_MESSAGE(validate_native_override(0, {{"type", "Int"}, {"min", true}}), json::type_error,
                         "[json.exception.type_error.302] type must be number, but is boolean");
    // A type that is no string, a percentage text the library cannot parse and an Enum without
    // enum_values each raise a library exception, not a settings error.
    EXPECT_THROW(validate_native_override(1, {{"type", 1}}), json::type_error);
    EXPECT_THROW(validate_native_override("5 mm%", {{"type", "Percentage"}}), json::parse_error);
    EXPECT_THROW(validate_native_override("x", {{"type", "Enum"}}), json::out_of_range);
}

// A numeric facet that writes and reads a decimal comma, as some process locales do.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

// Number text must still be read with a dot after the global C++ locale switches to a decimal
// comma.
TEST(NativeOverrideValidation, ReadsNumberTextsTheSameInAnyProcessLocale) {
    // std::locale::global returns the old global locale, which is kept so it can be restored
    // before the checks run.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    const json float_value = validate_native_override("0.25", {{"type", "Float"}});
    const json percent_value = validate_native_override("12.5%", {{"type", "Percentage"}});
    std::locale::global(previous);
    EXPECT_EQ(float_value, 0.25);
    EXPECT_EQ(percent_value.at("value"), 12.5);
}

// Every apply() call works on the same target, written and configuration members, so effects build
// up within a test.
class NativeProcessOverrides : public ::testing::Test {
protected:
    void apply(const std::string& key, const json& value) {
        apply_native_process_overrides(NativeOverrideContext{target, written, configuration}, key, value);
    }

    // wall_loops is both a field and an alias target, and outer_walls points to it, so chains can
    // be tested. The fill_pattern entry in enum_aliases is no object, yet gyroid is still accepted
    // through it.
    json target = json::parse(R"({"process_settings_contract": {
        "fields": {
            "perimeters": {"type": "Int", "min": 0, "overrides_in": ["Print"]},
            "fill_pattern": {"type": "Enum", "enum_values": ["grid", "gyroid"], "overrides_in": ["Print"]},
            "extrusion_width": {"type": "FloatOrPercentage", "min": 0, "overrides_in": ["Print", "Tool"]},
            "seam_position": {"type": "Enum", "enum_values": ["rear"], "overrides_in": ["Print"]},
            "wall_loops": {"type": "Int", "overrides_in": ["Print"]}
        },
        "aliases": {"wall_loops": "perimeters", "sparse_infill_pattern": "fill_pattern", "outer_walls": "wall_loops"},
        "enum_aliases": {"seam_position": {"back": "rear"}, "fill_pattern": "not an object"}}})");
    json written = json::object();
    // toolprint_settings holds a three-element a_first and a one-element extrusion_width, so the
    // tests can see how many copies a per-tool write makes.
    json configuration = json::parse(R"({"print_settings": {"perimeters": 2},
        "toolprint_settings": {"a_first": [1, 2, 3], "extrusion_width": [0]}})");
};

// The alias wall_loops resolves to perimeters, and both configuration and written use the native
// name. A second key for the same field passes with an equal value (3.0 equals 3) and throws with
// a different one. seam_position maps "back" to "rear" through enum_aliases.
TEST_F(NativeProcessOverrides, WritesAliasedFieldsIntoThePrintSettings) {
    apply("wall_loops", "3");
    EXPECT_EQ(configuration.at("print_settings").at("perimeters"), 3);
    EXPECT_EQ(written, json({{"perimeters", 3}}));
    // Two keys of one native field must agree.
    apply("perimeters", 3.0);
    EXPECT_THROW_MESSAGE(apply("perimeters", 4), ProjectSettingsError,
                         prefix + "conflicting aliases for native field 'perimeters'");
    apply("seam_position", "back");
    EXPECT_EQ(configuration.at("print_settings").at("seam_position"), "rear");
    apply("sparse_infill_pattern", "gyroid");
    EXPECT_EQ(configuration.at("print_settings").at("fill_pattern"), "gyroid");
}

// After the write, the per-tool array holds three copies, matching a_first rather than the single
// element it had before. With toolprint_settings emptied, no key is added there.
TEST_F(NativeProcessOverrides, WritesPerToolFieldsOncePerTool) {
    apply("extrusion_width", "110%");
    const json expected = {{"value", 110.0}, {"is_percent", true}};
    EXPECT_EQ(configuration.at("print_settings").at("extrusion_width"), expected);
    EXPECT_EQ(configuration.at("toolprint_settings").at("extrusion_width"), json::array({expected, expected, expected}));
    configuration["toolprint_settings"] = json::object();
    apply("extrusion_width", "110%");
    EXPECT_EQ(configuration.at("toolprint_settings"), json::object());
}

// Validation errors are wrapped with the native field name, and keys missing from the contract are
// refused as sdk_not_supported. The check on written proves that failed calls record nothing.
TEST_F(NativeProcessOverrides, NamesTheFieldOfAFailedValidation) {
    EXPECT_THROW_MESSAGE(apply("wall_loops", 2.5), ProjectSettingsError,
                         prefix + "process field 'perimeters': " + prefix + "integer override is fractional");
    EXPECT_THROW_PREFIX(apply("fill_pattern", json::array()), ProjectSettingsError,
                        prefix + "process field 'fill_pattern': " + prefix + "unknown native enum value: []");
    EXPECT_THROW_PREFIX(apply("extrusion_width", "%"), ProjectSettingsError,
                        prefix + "process field 'extrusion_width': [json.exception.parse_error.101]");
    EXPECT_THROW_MESSAGE(apply("support_material", true), ProjectSettingsError,
                         prefix + "unsupported process override 'support_material' [sdk_not_supported]");
    EXPECT_EQ(written, json::object());
    // Looking the value up among the enum aliases is no part of the validation.
    EXPECT_THROW_PREFIX(apply("seam_position", json::array({"\xff"})), json::type_error,
                        "[json.exception.type_error.316]");
}

// written keeps the name after one alias step, wall_loops, while print_settings receives
// perimeters. Once perimeters is removed from the fields, the same call is refused and the message
// names wall_loops.
TEST_F(NativeProcessOverrides, FollowsAFieldThatIsItselfAnAliasOnce) {
    apply("outer_walls", 5);
    EXPECT_EQ(written, json({{"wall_loops", 5}}));
    EXPECT_EQ(configuration.at("print_settings").at("perimeters"), 5);
    EXPECT_FALSE(configuration.at("print_settings").contains("wall_loops"));
    target["process_settings_contract"]["fields"].erase("perimeters");
    EXPECT_THROW_MESSAGE(apply("outer_walls", 5), ProjectSettingsError,
                         prefix + "unsupported process override 'wall_loops' [sdk_not_supported]");
}

}  // namespace
}  // namespace vornix
