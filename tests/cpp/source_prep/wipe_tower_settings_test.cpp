/*
 * Unit tests for the two parsers behind the patch. parse_wipe_tower_dialect turns a dialect object
 * into a WipeTowerDialect holding key names, the recording flag and the wall-type mapping.
 * parse_wipe_tower_settings turns a settings object plus caller-supplied NegativeZeroMarks into
 * WipeTowerSettings. The failure tables are ordered so each input breaks the first check it
 * reaches, and some inputs carry a second fault to show which check runs earlier.
 */
#include <string>

#include "source_prep/wipe_tower_error.hpp"
#include "source_prep/wipe_tower_settings.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::WipeTowerError;
using namespace vornix::detail;

// The six required key names, all distinct and nonempty; every case below copies and alters one
// field.
const json base_dialect = {{"enabled_key", "enable_prime_tower"},
                           {"x_key", "wipe_tower_x"},
                           {"y_key", "wipe_tower_y"},
                           {"width_key", "prime_tower_width"},
                           {"rotation_key", "wipe_tower_rotation_angle"},
                           {"process_difference_key", "different_settings_to_system"}};

// Copies base_dialect and sets or replaces one field.
json dialect_with(const char* key, json value) {
    json dialect = base_dialect;
    dialect[key] = std::move(value);
    return dialect;
}

// Copies base_dialect without one field to reach the missing-field check.
json dialect_without(const char* key) {
    json dialect = base_dialect;
    dialect.erase(key);
    return dialect;
}

// The optional parts default to recording on and an empty wall-type key and map. source_url is
// accepted inside wall_type, and the values map compares as a std::map ordered by key.
TEST(ParseWipeTowerDialect, ReadsKeysDefaultsAndWallTypes) {
    const WipeTowerDialect plain = parse_wipe_tower_dialect(base_dialect);
    EXPECT_EQ(plain.enabled_key, "enable_prime_tower");
    EXPECT_EQ(plain.process_difference_key, "different_settings_to_system");
    EXPECT_TRUE(plain.record_process_differences);
    EXPECT_TRUE(plain.wall_type_key.empty());
    EXPECT_TRUE(plain.wall_type_values.empty());

    json full = dialect_with("record_process_differences", false);
    full["wall_type"] = {{"key", "wipe_tower_wall_type"},
                         {"values", {{"rib", "rib"}, {"rectangle", "rectangle_wall"}}},
                         {"source_url", "https://example.invalid/wall"}};
    const WipeTowerDialect read = parse_wipe_tower_dialect(full);
    EXPECT_FALSE(read.record_process_differences);
    EXPECT_EQ(read.wall_type_key, "wipe_tower_wall_type");
    EXPECT_EQ(read.wall_type_values,
              (std::map<std::string, std::string>{{"rectangle", "rectangle_wall"}, {"rib", "rib"}}));
}

TEST(ParseWipeTowerDialect, RefusesEachFaultInOrder) {
    // Shared by empty names and repeated names; the wall_type key and each mapped value count
    // among the names checked.
    const std::string distinct = "wipe tower dialect requires six distinct nonempty field names";
    // Shared by every malformed wall_type: it must be an object with key and a nonempty values
    // object, and only source_url may appear beside them.
    const std::string wall_shape = "wipe tower wall_type requires a key and nonempty values mapping";
    const json good_values = {{"rib", "rib"}};
    struct Case {
        json dialect;
        std::string message;
    };
    // {"foo":1} lacks every required key yet reports foo, so unknown fields are checked before
    // missing ones. A wall_type key equal to another dialect key gets its own message, while an
    // empty key or mapped value falls under the distinct-names rule. Wall type names outside the
    // known set, such as solid, are refused.
    const Case cases[] = {
        {json::array(), "wipe tower dialect must be an object"},
        {json{{"foo", 1}}, "unknown wipe tower dialect field: foo"},
        {dialect_with("zzz", 1), "unknown wipe tower dialect field: zzz"},
        {dialect_without("rotation_key"), "missing wipe tower dialect field: rotation_key"},
        {dialect_with("rotation_key", 3), "wipe tower dialect field rotation_key must be text"},
        {dialect_with("width_key", ""), distinct},
        {dialect_with("y_key", "wipe_tower_x"), distinct},
        {dialect_with("record_process_differences", nullptr),
         "wipe tower dialect record_process_differences must be boolean"},
        {dialect_with("wall_type", "rib"), wall_shape},
        {dialect_with("wall_type", {{"key", "w"}, {"source_url", "u"}}), wall_shape},
        {dialect_with("wall_type", {{"key", "w"}, {"values", json::object()}}), wall_shape},
        {dialect_with("wall_type", {{"key", "w"}, {"values", good_values}, {"extra", "u"}}), wall_shape},
        {dialect_with("wall_type", {{"key", "w"}, {"values", good_values}, {"source_url", "u"}, {"x", 1}}),
         wall_shape},
        {dialect_with("wall_type", {{"key", ""}, {"values", good_values}}), distinct},
        {dialect_with("wall_type", {{"key", "w"}, {"values", good_values}, {"source_url", 1}}),
         "wipe tower dialect field wall_type.source_url must be text"},
        {dialect_with("wall_type", {{"key", "wipe_tower_rotation_angle"}, {"values", good_values}}),
         "wipe tower wall_type key must differ from the other dialect fields"},
        {dialect_with("wall_type", {{"key", "w"}, {"values", {{"solid", "s"}}}}), "unknown wipe tower wall type: solid"},
        {dialect_with("wall_type", {{"key", "w"}, {"values", {{"rib", ""}}}}), distinct},
        {dialect_with("wall_type", {{"key", "w"}, {"values", {{"rib", 2}}}}),
         "wipe tower dialect field wall_type.values must be text"},
    };
    for (const Case& c : cases) {
        EXPECT_THROW_MESSAGE(parse_wipe_tower_dialect(c.dialect), WipeTowerError, c.message);
    }
}

TEST(ParseWipeTowerSettings, ReadsValuesAndMarks) {
    // Absent fields and explicit nulls both leave every optional unset, and an empty object gives
    // no positions.
    EXPECT_TRUE(parse_wipe_tower_settings(json::object(), {}).positions.empty());
    const WipeTowerSettings nulls =
        parse_wipe_tower_settings(json{{"enabled", nullptr}, {"width_mm", nullptr}, {"wall_type", nullptr}}, {});
    EXPECT_FALSE(nulls.enabled || nulls.width_mm || nulls.wall_type || nulls.rotation_deg);

    // Marks come from the caller, not from the values: rotation -720.5 still reports a negative
    // zero because the mark says so.
    NegativeZeroMarks marks;
    marks.rotation_negative_zero = true;
    // Position marks pair by index as x then y. The second position has no pair, so both its flags
    // stay false.
    marks.position_marks = {{true, false}};
    // Both positions use plate_index 1; this parser accepts the repeat, because duplicates are
    // refused only by the patch.
    const json document = {{"enabled", true},
                           {"wall_type", "rib"},
                           {"width_mm", 35},
                           {"rotation_deg", -720.5},
                           {"positions",
                            {{{"plate_index", 1}, {"x_mm", 0}, {"y_mm", 2.5}},
                             {{"plate_index", 1}, {"x_mm", 3u}, {"y_mm", -4}}}}};
    const WipeTowerSettings settings = parse_wipe_tower_settings(document, marks);
    EXPECT_EQ(settings.enabled, true);
    EXPECT_EQ(settings.wall_type, "rib");
    EXPECT_EQ(settings.width_mm, 35.0);
    EXPECT_EQ(settings.rotation_deg, -720.5);
    EXPECT_TRUE(settings.rotation_negative_zero);
    ASSERT_EQ(settings.positions.size(), 2u);
    EXPECT_TRUE(settings.positions[0].x_negative_zero);
    EXPECT_FALSE(settings.positions[0].y_negative_zero);
    EXPECT_EQ(settings.positions[1].plate_index, 1u);
    EXPECT_EQ(settings.positions[1].y_mm, -4.0);
    EXPECT_FALSE(settings.positions[1].x_negative_zero);

    // A rotation mark without a rotation value is dropped.
    const WipeTowerSettings no_rotation = parse_wipe_tower_settings(json::object(), marks);
    EXPECT_FALSE(no_rotation.rotation_negative_zero);
}

TEST(ParseWipeTowerSettings, RefusesEachFaultInOrder) {
    // Whole-number types alone pass: 1.0, -1, "1" and null are all refused with this message.
    const std::string nonnegative = "wipe tower plate_index must be a nonnegative integer";
    // Reached only after unknown position fields are ruled out, so z_mm is reported before the
    // missing y_mm.
    const std::string requires_three = "wipe tower position requires plate_index, x_mm and y_mm";
    // Builds a settings object with a single position, so each case varies one field.
    const auto position = [](json plate_index, json x, json y) {
        return json{{"positions", {{{"plate_index", plate_index}, {"x_mm", x}, {"y_mm", y}}}}};
    };
    struct Case {
        json settings;
        std::string message;
    };
    // The first two real cases show order is fixed by the code, not by key order. Although enabled
    // sorts first, the unknown zzz is reported ahead of it, and an empty wall_type is reported
    // ahead of a bad enabled. An empty wall_type uses the dialect's blank-name message. width_mm
    // of 0 or below is refused as non-positive, while a string width is refused as non-numeric.
    const Case cases[] = {
        {json::array(), "wipe tower settings must be an object"},
        {json{{"zzz", 1}, {"enabled", 3}}, "unknown wipe tower settings field: zzz"},
        {json{{"wall_type", ""}, {"enabled", 3}}, "wipe tower dialect requires six distinct nonempty field names"},
        {json{{"wall_type", 3}}, "wipe tower dialect field wall_type must be text"},
        {json{{"enabled", "1"}}, "wipe tower enabled must be boolean"},
        {json{{"width_mm", 0}}, "wipe tower width_mm must be finite and positive"},
        {json{{"width_mm", -1.5}}, "wipe tower width_mm must be finite and positive"},
        {json{{"width_mm", "5"}}, "wipe tower width_mm must be numeric"},
        {json{{"rotation_deg", true}}, "wipe tower rotation_deg must be numeric"},
        {json{{"positions", nullptr}}, "wipe tower positions must be an array"},
        {json{{"positions", json::object()}}, "wipe tower positions must be an array"},
        {json{{"positions", {1}}}, "wipe tower position must be an object"},
        {json{{"positions", {{{"plate_index", 0}, {"z_mm", 1}}}}}, "unknown wipe tower position field: z_mm"},
        {json{{"positions", {{{"plate_index", 0}, {"x_mm", 1}}}}}, requires_three},
        {position(1.0, 0, 0), nonnegative},
        {position(-1, 0, 0), nonnegative},
        {position("1", 0, 0), nonnegative},
        {position(nullptr, 0, 0), nonnegative},
        {position(0, nullptr, 0), "wipe tower x_mm must be numeric"},
        {position(0, 0, "1"), "wipe tower y_mm must be numeric"},
    };
    for (const Case& c : cases) {
        EXPECT_THROW_MESSAGE(parse_wipe_tower_settings(c.settings, {}), WipeTowerError, c.message);
    }
}

}  // namespace
