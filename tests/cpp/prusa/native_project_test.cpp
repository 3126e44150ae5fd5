/*
 * Tests normalized_project, which accepts either a bare PrusaSlicer 3 config container or an
 * already wrapped project and returns one project object. A bare container is wrapped with an
 * empty object list, a project header and a single default bed, while a full project passes
 * through unchanged. Refusals arrive as ProjectSettingsError with a fixed prefix. Absent required
 * members surface as the JSON library's own out_of_range errors instead.
 */
#include <functional>
#include <string>

#include "data/project_settings_error.hpp"
#include "prusa/native_project.hpp"
#include "prusa/native_project_fixture.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::ProjectSettingsError;
using vornix::detail::prusa::normalized_project;
using vornix::test::native_container;

// Normalising the fixture gives a valid full project, which the tests below change in one place
// each.
json full_project() { return normalized_project(native_container()); }

TEST(NormalizedProject, WrapsASingleContainerWithOneDefaultBed) {
    json container = native_container();
    // Two placeholder beds go in, yet the expected container holds exactly one default bed, so
    // beds on a bare container are replaced, not kept.
    container["beds"] = json::array({json::object(), json::object()});
    const json project = normalized_project(container);

    json expected_container = container;
    expected_container["beds"] = json::parse(
        R"([{"position_x": 0.0, "position_y": 0.0, "wipe_tower": null, "custom_gcode": null}])");
    EXPECT_EQ(project, (json{{"config_containers", json::array({expected_container})},
                             {"objects", json::array()},
                             {"project", {{"id", "hw-1"}, {"version", 1}}}}));
    // nlohmann compares 1 and 1.0 as equal, so this separate check is what pins the version to an
    // integer.
    EXPECT_TRUE(project.at("project").at("version").is_number_integer());
}

TEST(NormalizedProject, LeavesAFullProjectUnchanged) {
    json project = full_project();
    // Together these show that a full project is not given a default bed, loses no unknown member,
    // and keeps a float version equal to 1 as written.
    project["config_containers"][0].erase("beds");
    project["extra"] = "kept";
    project["project"]["version"] = 1.0;
    EXPECT_EQ(normalized_project(project), project);
}

TEST(NormalizedProject, ChecksInOrder) {
    const std::string prefix = "PrusaSlicer 3: ";
    const std::string one_container =
        "requires one native FFF config container; multi-configuration projects are not yet supported";
    // Each case makes a single change to a valid full project, so the expected message also shows
    // which check catches that input.
    struct Case {
        const char* description;
        std::function<void(json&)> change;
        std::string message;
    };
    // A wrong type gets the same message as a wrong value. Technology 1 is refused like "sla",
    // version "1" or true like 2, and an empty object or a bare array like a second container.
    const Case cases[] = {
        {"two containers", [](json& p) { p["config_containers"].push_back(p["config_containers"][0]); },
         one_container},
        {"no containers", [](json& p) { p.erase("config_containers"); }, one_container},
        {"containers not an array", [](json& p) { p["config_containers"] = json::object(); }, one_container},
        {"empty object", [](json& p) { p = json::object(); }, one_container},
        {"array", [](json& p) { p = json::array({1}); }, one_container},
        {"version 2", [](json& p) { p["project"]["version"] = 2; }, "unsupported native project JSON version"},
        {"version text", [](json& p) { p["project"]["version"] = "1"; }, "unsupported native project JSON version"},
        {"version true", [](json& p) { p["project"]["version"] = true; }, "unsupported native project JSON version"},
        {"SLA hardware", [](json& p) { p["config_containers"][0]["preset"]["hw_config"]["technology"] = "sla"; },
         "only FFF hardware is supported"},
        {"technology number", [](json& p) { p["config_containers"][0]["preset"]["hw_config"]["technology"] = 1; },
         "only FFF hardware is supported"},
        {"no materials", [](json& p) { p["config_containers"][0]["preset"]["materials"] = json::array(); },
         "native material presets are missing"},
        {"materials object", [](json& p) { p["config_containers"][0]["preset"]["materials"] = json::object(); },
         "native material presets are missing"},
        {"group not an object", [](json& p) { p["config_containers"][0]["configuration"]["printer_settings"] = 1; },
         "native config group is invalid: printer_settings"},
        {"short colours",
         [](json& p) { p["config_containers"][0]["configuration"]["filament_settings"]["filament_colour"].erase(1); },
         "material arrays differ from native preset slot count"},
        {"temperature scalar",
         [](json& p) { p["config_containers"][0]["configuration"]["filament_settings"]["temperature"] = 215; },
         "material arrays differ from native preset slot count"},
    };
    for (const Case& c : cases) {
        // Names the failing case in the output, since every case runs in one test.
        SCOPED_TRACE(c.description);
        json project = full_project();
        c.change(project);
        EXPECT_THROW_MESSAGE(normalized_project(project), ProjectSettingsError, prefix + c.message);
    }
}

TEST(NormalizedProject, LooksAtNoOtherPerSlotMember) {
    json project = full_project();
    // A per-slot member outside the checked set may even be a scalar; the project still passes
    // unchanged.
    project["config_containers"][0]["configuration"]["filament_settings"]["filament_minimal_purge_on_wipe_tower"] = 1;
    EXPECT_EQ(normalized_project(project), project);
}

TEST(NormalizedProject, MissingMembersFailWithTheLibraryErrors) {
    json container = native_container();
    // The erased members below are a bare container's config_id, the project header, the
    // project_settings group and filament_type. Each one escapes as the library's out_of_range 403
    // (key not found), not as a ProjectSettingsError.
    container["preset"]["hw_config"].erase("config_id");
    EXPECT_THROW_PREFIX(normalized_project(container), json::out_of_range, "[json.exception.out_of_range.403]");
    json project = full_project();
    project.erase("project");
    EXPECT_THROW_PREFIX(normalized_project(project), json::out_of_range, "[json.exception.out_of_range.403]");
    project = full_project();
    project["config_containers"][0]["configuration"].erase("project_settings");
    EXPECT_THROW_PREFIX(normalized_project(project), json::out_of_range, "[json.exception.out_of_range.403]");
    project = full_project();
    project["config_containers"][0]["configuration"]["filament_settings"].erase("filament_type");
    EXPECT_THROW_PREFIX(normalized_project(project), json::out_of_range, "[json.exception.out_of_range.403]");
}

}  // namespace
