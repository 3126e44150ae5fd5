/*
 * Exercises patch_wipe_tower end to end: each test passes project settings text, wipe tower
 * settings text and dialect text, then either parses the returned JSON or checks the
 * WipeTowerError message prefix. The dialect maps abstract settings (enabled, width, rotation,
 * wall type, per-plate x/y) onto the project's own key names. When recording is on, each written
 * key is appended to the first entry of the process difference list. The cases pin down four
 * behaviours: numbers are written as text, negative zeros are taken from the raw settings text,
 * coordinate slots must already exist, and a project_format dialect is routed to a separate
 * native-project path whose failures surface as WipeTowerError.
 */
#include <string>

#include "data/json_text.hpp"
#include "prusa/native_project.hpp"
#include "prusa/native_project_fixture.hpp"
#include "source_prep/wipe_tower_error.hpp"
#include "source_prep/wipe_tower_patch.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::WipeTowerError;
using vornix::patch_wipe_tower;

// Full dialect: six key names plus a wall_type mapping whose only accepted setting is "rib".
// record_process_differences is absent, so recording stays on, which is the default shown in the
// settings tests.
const std::string dialect_text =
    R"({"enabled_key":"enable_prime_tower","x_key":"wipe_tower_x","y_key":"wipe_tower_y",)"
    R"("width_key":"prime_tower_width","rotation_key":"wipe_tower_rotation_angle",)"
    R"("process_difference_key":"different_settings_to_system",)"
    R"("wall_type":{"key":"wipe_tower_wall_type","values":{"rib":"Rib wall"}}})";

// Short key names, recording switched off and no wall_type mapping, so any wall_type setting is
// refused and the project needs no difference list.
const std::string no_record_dialect =
    R"({"enabled_key":"e","x_key":"wipe_tower_x","y_key":"wipe_tower_y","width_key":"w","rotation_key":"r",)"
    R"("process_difference_key":"d","record_process_differences":false})";

// Two plates of coordinates and a three-entry difference list; only the first entry "a;b" is
// edited, and "s0" and "" must come back unchanged.
const std::string project_text =
    R"({"wipe_tower_x":["10","20"],"wipe_tower_y":["30","40"],"different_settings_to_system":["a;b","s0",""]})";

// Parses the result so tests compare values rather than formatting; failure tests call
// patch_wipe_tower directly to see the thrown error.
json patch(const std::string& project, const std::string& settings, const std::string& dialect = dialect_text) {
    return json::parse(patch_wipe_tower(project, settings, dialect));
}

// Plate index 1 replaces only the second slot of each coordinate list, so x becomes ["10","5.5"]
// and y ["30","7"]. The six written keys come after "a;b" in alphabetical key order here.
TEST(PatchWipeTower, WritesEveryValueAsTextAndRecordsTheKeys) {
    const json patched = patch(project_text,
                               R"({"enabled":true,"width_mm":35,"rotation_deg":90,"wall_type":"rib",)"
                               R"("positions":[{"plate_index":1,"x_mm":5.5,"y_mm":7}]})");
    // true is written as the text "1", and the integral 35 stays "35" rather than gaining a
    // fraction.
    EXPECT_EQ(patched.at("enable_prime_tower"), "1");
    EXPECT_EQ(patched.at("prime_tower_width"), "35");
    EXPECT_EQ(patched.at("wipe_tower_rotation_angle"), "90");
    EXPECT_EQ(patched.at("wipe_tower_wall_type"), "Rib wall");
    EXPECT_EQ(patched.at("wipe_tower_x"), (json{"10", "5.5"}));
    EXPECT_EQ(patched.at("wipe_tower_y"), (json{"30", "7"}));
    EXPECT_EQ(patched.at("different_settings_to_system"),
              (json{"a;b;enable_prime_tower;prime_tower_width;wipe_tower_rotation_angle;wipe_tower_wall_type;"
                    "wipe_tower_x;wipe_tower_y",
                    "s0", ""}));
}

TEST(PatchWipeTower, KeepsNegativeZerosFromTheText) {
    struct Case {
        const char* settings;
        const char* key;
        json expected;
    };
    const Case cases[] = {
        {R"({"rotation_deg":-0})", "wipe_tower_rotation_angle", "-0"},
        {R"({"rotation_deg" : -0.0 })", "wipe_tower_rotation_angle", "-0"},
        {R"({"rotation_deg":0})", "wipe_tower_rotation_angle", "0"},
        {R"({"rotation_deg":-0.5})", "wipe_tower_rotation_angle", "-0.5"},
        {R"({"rotation_deg":-0e5})", "wipe_tower_rotation_angle", "-0"},
        {"\xEF\xBB\xBF{\"rotation_deg\":-0}", "wipe_tower_rotation_angle", "-0"},
        {R"({"positions":[{"y_mm":0,"plate_index":0,"x_mm":-0}]})", "wipe_tower_x", json{"-0", "20"}},
        {R"({"positions":[{"y_mm":0,"plate_index":0,"x_mm":-0}]})", "wipe_tower_y", json{"0", "40"}},
        {R"({"positions":[{"plate_index":1,"x_mm":1,"y_mm":-0E+00},{"plate_index":0,"x_mm":-0,"y_mm":1}]})",
         "wipe_tower_y", json{"1", "-0"}},
        {R"({"positions":[{"plate_index":1,"x_mm":1,"y_mm":-0E+00},{"plate_index":0,"x_mm":-0,"y_mm":1}]})",
         "wipe_tower_x", json{"-0", "1"}},
    };
    // Streaming c.settings names the failing case in the output.
    for (const Case& c : cases) {
        EXPECT_EQ(patch(project_text, c.settings).at(c.key), c.expected) << c.settings;
    }
}

// An enabled of false still records enable_prime_tower. Keys already present in the entry are not
// added again and the existing order is kept. In " a ;;b" the spaced token " a " is kept but the
// empty token is dropped. An empty entry gets the keys with no leading separator.
TEST(PatchWipeTower, EditsTheFirstDifferenceEntryAsItStands) {
    struct Case {
        const char* first_entry;
        const char* settings;
        const char* expected;
    };
    const Case cases[] = {
        {"a;b", R"({"width_mm":1,"enabled":false})", "a;b;enable_prime_tower;prime_tower_width"},
        {"prime_tower_width;enable_prime_tower", R"({"width_mm":1,"enabled":false})",
         "prime_tower_width;enable_prime_tower"},
        {" a ;;b", R"({"enabled":false})", " a ;b;enable_prime_tower"},
        {"", R"({"enabled":false,"width_mm":2})", "enable_prime_tower;prime_tower_width"},
    };
    for (const Case& c : cases) {
        // The project holds only the difference list, which is enough because none of these
        // settings write coordinates.
        const std::string project = json{{"different_settings_to_system", {c.first_entry, "kept"}}}.dump();
        EXPECT_EQ(patch(project, c.settings).at("different_settings_to_system"), (json{c.expected, "kept"}));
    }
}

TEST(PatchWipeTower, WritesNothingWithoutSettingsAndNeedsNoListWhenNotRecording) {
    // Empty settings still reserialize the project: whitespace is removed, keys come out sorted,
    // 1.50 becomes 1.5, and the repeated "b" keeps its last value 2. Duplicate keys in the project
    // are thus not refused, unlike duplicates in the settings or dialect text.
    EXPECT_EQ(patch_wipe_tower(R"({ "b" : 1, "a" : [ 1.50 ], "b" : 2 })", "{}", dialect_text), R"({"a":[1.5],"b":2})");
    // With recording off an empty project is accepted and gains only the enabled key.
    EXPECT_EQ(patch(R"({})", R"({"enabled":true})", no_record_dialect), (json{{"e", "1"}}));
}

// Plate 0 may be placed when neither coordinate list exists; each list is then created with one
// slot.
TEST(PatchWipeTower, PlacesPlateZeroInAProjectWithoutCoordinates) {
    const json patched = patch(R"({"different_settings_to_system":[""]})",
                               R"({"positions":[{"plate_index":0,"x_mm":1e22,"y_mm":1e-7}]})");
    // Numbers are written in plain decimal with no exponent: 1e22 becomes a 1 followed by 22
    // zeros, and 1e-7 becomes "0.0000001".
    EXPECT_EQ(patched.at("wipe_tower_x"), (json{"10000000000000000000000"}));
    EXPECT_EQ(patched.at("wipe_tower_y"), (json{"0.0000001"}));
}

TEST(PatchWipeTower, RefusesEachFaultWithItsMessage) {
    // Names plates 0 and 1, so the project needs two slots in each list; against an empty project
    // the error names plate 1, because plate 0 may be created there.
    const std::string positions_01 = R"({"positions":[{"plate_index":0,"x_mm":1,"y_mm":1},)"
                                     R"({"plate_index":1,"x_mm":1,"y_mm":1}]})";
    struct Case {
        std::string project;
        std::string settings;
        std::string dialect;
        std::string message;
    };
    // The order of checks matters here. A -0 plate_index is refused even with the empty dialect
    // "{}", which would otherwise fail as a dialect. It is refused even when nested under the
    // unknown field "bogus". So the negative-zero scan of the settings text runs before the
    // dialect and the settings fields are validated. A coordinate slot must be a numeric string:
    // 12, "12 mm" and "nan" all fail.
    const Case cases[] = {
        {"[]", "{}", dialect_text, "project settings must be an object"},
        {project_text, R"({"positions":[{"plate_index":-0,"x_mm":1,"y_mm":1}]})", "{}",
         "wipe tower plate_index must be a nonnegative integer"},
        {project_text, R"({"bogus":{"plate_index": -0.0e0 }})", dialect_text,
         "wipe tower plate_index must be a nonnegative integer"},
        {project_text, "\xEF\xBB\xBF{\"positions\":[{\"plate_index\":-0,\"x_mm\":1,\"y_mm\":1}]}", dialect_text,
         "wipe tower plate_index must be a nonnegative integer"},
        {R"({})", R"({"positions":[{"plate_index":1,"x_mm":1,"y_mm":1}]})", dialect_text,
         "wipe tower plate_index 1 has no existing coordinate slot"},
        {R"({})", positions_01, dialect_text, "wipe tower plate_index 1 has no existing coordinate slot"},
        {project_text, R"({"positions":[{"plate_index":2,"x_mm":1,"y_mm":1}]})", dialect_text,
         "wipe tower plate_index 2 has no existing coordinate slot"},
        {project_text,
         R"({"positions":[{"plate_index":0,"x_mm":1,"y_mm":1},{"plate_index":0,"x_mm":1,"y_mm":1}]})",
         dialect_text, "wipe tower plate_index occurs more than once"},
        {R"({"wipe_tower_x":["1","2"],"wipe_tower_y":["1","2","3"]})", positions_01, dialect_text,
         "wipe tower x/y plate counts differ"},
        {R"({"wipe_tower_x":[12],"wipe_tower_y":["1"]})", positions_01, dialect_text,
         "wipe_tower_x must be an array of finite numeric strings"},
        {R"({"wipe_tower_x":["12 mm"],"wipe_tower_y":["1"]})", positions_01, dialect_text,
         "wipe_tower_x must be an array of finite numeric strings"},
        {R"({"wipe_tower_x":["1"],"wipe_tower_y":"1"})", positions_01, dialect_text,
         "wipe_tower_y must be an array of finite numeric strings"},
        {R"({"wipe_tower_x":["1"],"wipe_tower_y":["nan"]})", positions_01, dialect_text,
         "wipe_tower_y must be an array of finite numeric strings"},
        {R"({})", R"({"enabled":true})", dialect_text,
         "wipe tower requires the existing process difference-list entry"},
        {R"({"different_settings_to_system":"a"})", R"({"enabled":true})", dialect_text,
         "wipe tower requires the existing process difference-list entry"},
        {R"({"different_settings_to_system":[]})", R"({"enabled":true})", dialect_text,
         "wipe tower process difference-list entry is missing"},
        {R"({"different_settings_to_system":[3]})", R"({"enabled":true})", dialect_text,
         "wipe tower process difference-list entry must be text"},
        {project_text, R"({"wall_type":"rectangle"})", dialect_text,
         "wipe tower dialect does not support wall_type 'rectangle'"},
        {project_text, R"({"wall_type":"rib"})", no_record_dialect,
         "wipe tower dialect does not support wall_type 'rib'"},
        {project_text, R"({"a":{"b":1,"b":2}})", dialect_text, "duplicate JSON field: b"},
        {project_text, "{}", R"({"x_key":"a","x_key":"b"})", "duplicate JSON field: x_key"},
        {project_text, "{} // comment", dialect_text, "invalid JSON: "},
        {project_text, "{} {}", dialect_text, "invalid JSON: "},
        {project_text, R"({"width_mm":1e999})", dialect_text, "invalid JSON: [json.exception.out_of_range.406]"},
        {"{", "{}", dialect_text, "invalid JSON: "},
    };
    // Prefix matching lets the "invalid JSON: " cases pass without depending on the parser's own
    // wording after the prefix.
    for (const Case& c : cases) {
        EXPECT_THROW_PREFIX(patch_wipe_tower(c.project, c.settings, c.dialect), WipeTowerError, c.message);
    }
}

TEST(PatchWipeTower, AcceptsExistingSlotsAsTheyStand) {
    // Slot text that passes the numeric check is kept verbatim: "1e3" and "007" survive beside the
    // new values, and no_record_dialect means no difference list is required.
    const json patched = patch(R"({"wipe_tower_x":["1e3","2"],"wipe_tower_y":["007","4"]})",
                               R"({"positions":[{"plate_index":1,"x_mm":0.5,"y_mm":-2.25}]})", no_record_dialect);
    EXPECT_EQ(patched.at("wipe_tower_x"), (json{"1e3", "0.5"}));
    EXPECT_EQ(patched.at("wipe_tower_y"), (json{"007", "-2.25"}));
}

TEST(PatchWipeTower, HandsPrusaSlicer3DialectsOnAndReportsTheirFailuresAsItsOwn) {
    // The other dialect fields are not validated on this path, since x_key holding a number is
    // accepted.
    const std::string prusa_dialect = R"({"project_format":"prusa3","x_key":7})";
    const json container = vornix::test::native_container();
    // The settings text is not scanned on this path: -0 reads as plate 0.
    const std::string patched = patch_wipe_tower(container.dump(), R"({"enabled":true,"width_mm":50,)"
                                                 R"("positions":[{"plate_index":-0,"x_mm":1,"y_mm":2}]})",
                                                 prusa_dialect);
    // Width is stored as the number 50.0 rather than text, and the bed entry gains rotation_angle
    // 0.0 even though no rotation was given.
    json expected = vornix::detail::prusa::normalized_project(container);
    json& native_container = expected["config_containers"][0];
    native_container["configuration"]["print_settings"]["wipe_tower"] = true;
    native_container["configuration"]["print_settings"]["wipe_tower_width"] = 50.0;
    native_container["beds"][0]["wipe_tower"] = {{"x", 1.0}, {"y", 2.0}, {"rotation_angle", 0.0}};
    EXPECT_EQ(patched, vornix::detail::dump_json(expected));

    // Failures on this path carry that path's own messages inside WipeTowerError. These include
    // the library's out_of_range text for a missing y_mm, and duplicate settings keys are still
    // refused.
    EXPECT_THROW_MESSAGE(patch_wipe_tower("{}", "[]", prusa_dialect), WipeTowerError,
                         "PrusaSlicer 3: requires one native FFF config container; multi-configuration projects are "
                         "not yet supported");
    EXPECT_THROW_MESSAGE(patch_wipe_tower(container.dump(), R"({"wall_type":"rib"})", prusa_dialect), WipeTowerError,
                         "PrusaSlicer 3: unknown wipe tower field 'wall_type'");
    EXPECT_THROW_MESSAGE(patch_wipe_tower(container.dump(), R"({"positions":[{"plate_index":0,"x_mm":1}]})",
                                          prusa_dialect),
                         WipeTowerError, "[json.exception.out_of_range.403] key 'y_mm' not found");
    EXPECT_THROW_MESSAGE(patch_wipe_tower(container.dump(), R"({"enabled":true,"enabled":false})", prusa_dialect),
                         WipeTowerError, "duplicate JSON field: enabled");
}

TEST(PatchWipeTower, LetsTheDispatchTypeErrorsPass) {
    // Reading project_format happens outside the error wrapping, so an array dialect or a numeric
    // project_format raises the library's type_error rather than WipeTowerError.
    EXPECT_THROW_MESSAGE(patch_wipe_tower("{}", "{}", "[]"), json::type_error,
                         "[json.exception.type_error.306] cannot use value() with array");
    EXPECT_THROW_MESSAGE(patch_wipe_tower("{}", "{}", R"({"project_format":1})"), json::type_error,
                         "[json.exception.type_error.302] type must be string, but is number");
}

}  // namespace
