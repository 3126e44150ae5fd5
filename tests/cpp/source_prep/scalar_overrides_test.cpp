/*
 * Tests three request-to-project helpers against a small BambuStudio-shaped contract from
 * scalar_target. apply_scalar_overrides writes resolved texts into a project and appends the
 * changed keys. apply_colour_overrides replaces leading colour slots up to a given slot count.
 * request_decimal_value turns a numeric string into a floating JSON number. Both apply functions
 * edit the project in place and append to a changed-keys vector without clearing what it already
 * holds.
 */
#include <cmath>
#include <string>
#include <vector>

#include "data/project_settings_error.hpp"
#include "source_prep/scalar_overrides.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::ProjectSettingsError;
using vornix::detail::apply_colour_overrides;
using vornix::detail::apply_scalar_overrides;
using vornix::detail::request_decimal_value;

// nozzle_offset is marked as an array field, so it is written as a list of texts, while
// layer_height and wall_loops are written as single texts.
json scalar_target() {
    return json::parse(R"({
      "target_contract": {"slicer_id": "BambuStudio", "application_version": "02.08.02.61"},
      "process_settings_contract": {
        "fields": {
          "layer_height": {"type": "float"},
          "wall_loops": {"type": "int"},
          "nozzle_offset": {"type": "float", "array": true}
        },
        "aliases": {}, "unsupported_fields": {}, "value_aliases": {}, "source": {}
      }
    })");
}

TEST(ScalarOverrides, ArraySettingsKeepTheirLengthOrFollowTheNozzles) {
    struct Case {
        const char* project;
        const char* written;
    };
    // An array field keeps the length of an existing non-empty array. Otherwise it follows a
    // non-empty nozzle_diameter array, and failing that it gets one entry. Two nozzles with no
    // nozzle_offset give ["1.5","1.5"], and an existing three-entry nozzle_offset beats a single
    // nozzle.
    const std::vector<Case> cases{
        {R"({"nozzle_diameter": ["0.4", "0.4"]})", R"(["1.5", "1.5"])"},
        {R"({})", R"(["1.5"])"},
        {R"({"nozzle_diameter": []})", R"(["1.5"])"},
        {R"({"nozzle_diameter": "0.4"})", R"(["1.5"])"},
        {R"({"nozzle_diameter": ["0.4"], "nozzle_offset": ["0", "0", "0"]})", R"(["1.5", "1.5", "1.5"])"},
        {R"({"nozzle_diameter": ["0.4", "0.4"], "nozzle_offset": []})", R"(["1.5", "1.5"])"},
        {R"({"nozzle_diameter": ["0.4", "0.4"], "nozzle_offset": "0"})", R"(["1.5", "1.5"])"},
    };
    for (const Case& c : cases) {
        json project = json::parse(c.project);
        std::vector<std::string> changed;
        apply_scalar_overrides(project, json::parse(R"({"nozzle_offset": 1.5})"), scalar_target(), changed);
        EXPECT_EQ(project.at("nozzle_offset"), json::parse(c.written)) << c.project;
        EXPECT_EQ(changed, std::vector<std::string>{"nozzle_offset"});
    }
}

TEST(ScalarOverrides, WritesTextsAndAppendsKeysInKeyOrder) {
    json project = json::parse(R"({"layer_height": ["0.1", "0.1"], "wall_loops": "2"})");
    std::vector<std::string> changed{"enable_prime_tower"};
    apply_scalar_overrides(project,
                           json::parse(R"({"wall_loops": 4, "process_settings": {"layer_height": "0.28"}})"),
                           scalar_target(), changed);
    // A plain field replaces any existing value, even a two-entry array, with one text. The
    // earlier changed entry is kept, and the new keys follow in key order.
    EXPECT_EQ(project, json::parse(R"({"layer_height": "0.28", "wall_loops": "4"})"));
    EXPECT_EQ(changed, (std::vector<std::string>{"enable_prime_tower", "layer_height", "wall_loops"}));

    std::vector<std::string> untouched;
    // A request with no override keys writes nothing and appends nothing.
    apply_scalar_overrides(project, json::parse(R"({"slicer_id": "BambuStudio"})"), scalar_target(), untouched);
    EXPECT_TRUE(untouched.empty());
    // Nothing is written when one override is refused.
    json before = project;
    // wall_loops "2.5" is refused while layer_height "0.3" is valid. The project still equals
    // before, so no override is written until all of them resolve.
    EXPECT_THROW(apply_scalar_overrides(project, json::parse(R"({"layer_height": "0.3", "wall_loops": "2.5"})"),
                                        scalar_target(), untouched),
                 ProjectSettingsError);
    EXPECT_EQ(project, before);
}

TEST(ColourOverrides, ReplacesLeadingSlotsAndChecksCounts) {
    json project = json::parse(R"({"filament_colour": ["#111111", "#222222", "#333333"]})");
    std::vector<std::string> changed;
    // With 3 slots, two colours replace slots 0 and 1 and slot 2 keeps its value. A
    // filament_multi_colour the project lacks is created, with empty strings for the slots not
    // given.
    apply_colour_overrides(project, json::parse(R"({"filament_colour": ["#AA0000", "#00AA00"],
                                                    "filament_multi_colour": ["#0000AA"]})"),
                           3, changed);
    EXPECT_EQ(project.at("filament_colour"), json::parse(R"(["#AA0000", "#00AA00", "#333333"])"));
    EXPECT_EQ(project.at("filament_multi_colour"), json::parse(R"(["#0000AA", "", ""])"));
    EXPECT_EQ(changed, (std::vector<std::string>{"filament_colour", "filament_multi_colour"}));

    struct Case {
        const char* project;
        const char* request;
        const char* message;
    };
    // Request shape is checked first: it must be an array, have at least one slot, hold non-empty
    // text entries and have no more entries than the slot count. Then the project's array must
    // exist and match the slot count, and a non-array filament_multi_colour counts as a mismatch.
    // An empty project with a bad request reports the request error, which shows the order.
    const std::vector<Case> cases{
        {R"({})", R"({"filament_colour": ["#1", "#2"]})",
         "project.filament_colour is missing; provide all material slots"},
        {R"({"filament_colour": ["#1", "#2"]})", R"({"filament_colour": ["#1", "#2", "#3"]})",
         "project.filament_colour slots must match filament_settings_id"},
        {R"({"filament_multi_colour": "#1"})", R"({"filament_multi_colour": ["#1"]})",
         "project.filament_multi_colour slots must match filament_settings_id"},
        {R"({})", R"({"filament_colour": ["#1", ""]})", "request.filament_colour must contain text values"},
        {R"({})", R"({"filament_multi_colour": [1]})", "request.filament_multi_colour must contain text values"},
        {R"({})", R"({"filament_colour": "#1"})", "request.filament_colour must be an array"},
        {R"({})", R"({"filament_colour": []})", "request.filament_colour must contain at least one slot"},
        {R"({})", R"({"filament_colour": ["#1", "#2", "#3", "#4"]})",
         "request.filament_colour has more slots than filament_settings_id"},
    };
    for (const Case& c : cases) {
        json target = json::parse(c.project);
        std::vector<std::string> keys;
        EXPECT_THROW_MESSAGE(apply_colour_overrides(target, json::parse(c.request), 3, keys), ProjectSettingsError,
                             c.message);
    }

    // A request that is not an object, or that has no colour members, leaves both the project and
    // the changed keys alone.
    json unchanged = json::parse(R"({"filament_colour": ["#1"]})");
    std::vector<std::string> none;
    apply_colour_overrides(unchanged, json::array({"#2"}), 1, none);
    apply_colour_overrides(unchanged, json::parse(R"({"slicer_id": "x"})"), 1, none);
    EXPECT_EQ(unchanged, json::parse(R"({"filament_colour": ["#1"]})"));
    EXPECT_TRUE(none.empty());
}

TEST(RequestNumbers, DecimalTextsBecomeFloatingPointNumbers) {
    // Integer, decimal, exponent and signed forms all become the double 12.0, which dumps with a
    // decimal point.
    for (const char* text : {"12", "12.0", "1.2e1", "+12"}) {
        const json value = request_decimal_value(text, "wipe_tower_x");
        EXPECT_TRUE(value.is_number_float()) << text;
        EXPECT_EQ(value.get<double>(), 12.0) << text;
        EXPECT_EQ(value.dump(), "12.0");
    }
    // "-0" keeps its negative sign bit and dumps as -0.0, while "0" stays positive.
    const json negative_zero = request_decimal_value("-0", "wipe_tower_x");
    EXPECT_TRUE(std::signbit(negative_zero.get<double>()));
    EXPECT_EQ(negative_zero.dump(), "-0.0");
    EXPECT_FALSE(std::signbit(request_decimal_value("0", "wipe_tower_x").get<double>()));
    // A comma decimal, empty text, a leading space, inf and a value that overflows a double are
    // all refused. The message names the field passed as the second argument.
    for (const char* text : {"1,5", "", " 1", "inf", "1e400"}) {
        EXPECT_THROW_MESSAGE(request_decimal_value(text, "wipe_tower_y"), ProjectSettingsError,
                             "request.wipe_tower_y must be a finite numeric string");
    }
}

}  // namespace
