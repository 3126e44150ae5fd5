/*
 * Tests detail::apply_native_project_defaults, which edits a project settings JSON in place from a
 * machine binding, a material mode and request members. Under target_native_preset, a registry
 * machine template is turned into a project: type, instantiation, inherits and setting_id are
 * dropped, one filament_settings_id per slot is filled from the first default profile, project
 * identity fields are added, and different_settings_to_system is padded. Other modes, and projects
 * not marked as registry, come back unchanged. Each refusal is matched on its exact
 * ProjectSettingsError text.
 */
#include <string>

#include "composer/native_project_defaults.hpp"
#include "composer_fixtures.hpp"
#include "data/project_settings_error.hpp"
#include "test_support.hpp"

namespace vornix::test {
namespace {

using nlohmann::json;

// First machine binding of the shared fixture target; the Refusals test copies it to vary its
// native_project_defaults member.
json machine_binding() { return fixture_target()["machine_bindings"][0]; }

// Built fresh on each call, so a test can mutate one copy and still compare against an untouched
// template.
json registry_template() {
    return detail::parse_json_text(R"json({
      "type": "machine", "instantiation": "true", "inherits": "fdm_machine_common", "setting_id": "GM001",
      "printer_model": "X1C", "nozzle_diameter": ["0.4"], "layer_height": "0.2",
      "filament_type": ["PLA", "PETG"], "default_filament_profile": ["Bambu PLA Basic"],
      "different_settings_to_system": ["layer_height"]
    })json");
}

// Worked case: filament_type has two entries, so filament_settings_id gets two copies of "Bambu
// PLA Basic", and different_settings_to_system grows from one entry to four ("layer_height" plus
// three empty strings).
TEST(ComposerNativeProjectDefaults, NormalisesARegistryMachineTemplate) {
    json project = registry_template();
    detail::apply_native_project_defaults(project, machine_binding(), "target_native_preset", json::object());
    const json expected = detail::parse_json_text(R"json({
      "printer_model": "X1C", "nozzle_diameter": ["0.4"], "layer_height": "0.2",
      "filament_type": ["PLA", "PETG"], "default_filament_profile": ["Bambu PLA Basic"],
      "filament_settings_id": ["Bambu PLA Basic", "Bambu PLA Basic"],
      "name": "project_settings", "from": "project", "version": "2.0.0.0", "print_sequence": "by layer",
      "different_settings_to_system": ["layer_height", "", "", ""]
    })json");
    EXPECT_EQ(project, expected);

    json versioned = registry_template();
    versioned["version"] = "1.0.0.1";
    detail::apply_native_project_defaults(versioned, machine_binding(), "target_native_preset", json::object());
    EXPECT_EQ(versioned["version"], "1.0.0.1");
}

TEST(ComposerNativeProjectDefaults, LeavesOtherProjectsAndModesAlone) {
    json untouched = registry_template();
    // preserve_template leaves even a registry template byte-for-byte equal to a fresh one.
    detail::apply_native_project_defaults(untouched, machine_binding(), "preserve_template", json::object());
    EXPECT_EQ(untouched, registry_template());

    json project = fixture_project();
    project["different_settings_to_system"] = json::array({"layer_height"});
    json plain = project;
    // The fixture project is not a registry template and carries no registry flag, so
    // target_native_preset leaves it equal to its copy.
    detail::apply_native_project_defaults(plain, machine_binding(), "target_native_preset", json::object());
    EXPECT_EQ(plain, project);

    json registry = project;
    // A request whose source_profile.registry is true is enough to pad
    // different_settings_to_system on the same project.
    detail::apply_native_project_defaults(registry, machine_binding(), "target_native_preset",
                                          {{"source_profile", {{"registry", true}}}});
    EXPECT_EQ(registry["different_settings_to_system"], json::array({"layer_height", "", "", ""}));
}

// Each input differs from a valid one in a single member, so each message pins one check.
TEST(ComposerNativeProjectDefaults, Refusals) {
    json no_slots = registry_template();
    no_slots["filament_type"] = json::array();
    json no_identity = registry_template();
    // A plain string instead of an array counts as having no default material identity.
    no_identity["default_filament_profile"] = "Bambu PLA Basic";
    json numeric_default = machine_binding();
    numeric_default["native_project_defaults"]["wall_loops"] = 2;
    json listed_defaults = machine_binding();
    // An array instead of an object is refused before any member is read.
    listed_defaults["native_project_defaults"] = json::array();
    json not_registry = registry_template();
    not_registry["type"] = "process";

    // An empty source_materials list in the request does not stop the empty filament_type from
    // being refused.
    json project = no_slots;
    EXPECT_THROW_MESSAGE(detail::apply_native_project_defaults(project, machine_binding(), "target_native_preset",
                                                               {{"source_materials", json::array()}}),
        ProjectSettingsError, "registry machine template has no filament slots");
    project = no_identity;
    EXPECT_THROW_MESSAGE(
        detail::apply_native_project_defaults(project, machine_binding(), "target_native_preset", json::object()),
        ProjectSettingsError, "registry machine template has no default material identity");
    project = registry_template();
    EXPECT_THROW_MESSAGE(
        detail::apply_native_project_defaults(project, numeric_default, "target_native_preset", json::object()),
        ProjectSettingsError, "native project default must be a string: wall_loops");
    project = registry_template();
    EXPECT_THROW_MESSAGE(
        detail::apply_native_project_defaults(project, listed_defaults, "target_native_preset", json::object()),
        ProjectSettingsError, "native project defaults must be a source-bound object");
    project = not_registry;
    // With type "process" and registry false, the project is neither an existing project with
    // filament_settings_id nor a registry machine template.
    EXPECT_THROW_MESSAGE(detail::apply_native_project_defaults(project, machine_binding(), "target_native_preset",
                                                               {{"source_profile", {{"registry", false}}}}),
                         ProjectSettingsError,
                         "native source without filament_settings_id must be a registry machine template");
}

}  // namespace
}  // namespace vornix::test
