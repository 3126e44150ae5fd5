/*
 * Tests the two request checks. validate_request_fields admits a fixed set of API keys, and also
 * process keys that the target's process_settings_contract allows; it refuses the first unknown
 * key in sorted order and limits the named palettes to 1024 slots. check_target_binding_request
 * runs its refusals in a set order and, on success, returns the machine, nozzle, build plate and
 * material mode as a TargetBindingSelection.
 */
#include <string>
#include <vector>

#include "composer/request.hpp"
#include "composer_fixtures.hpp"
#include "data/project_settings_error.hpp"
#include "test_support.hpp"

namespace vornix::test {
namespace {

using nlohmann::json;

// Every key gets the same array value, so this checks which names are admitted, not their value
// types; layer_height is among the keys that depend on the target's process contract (see the next
// tests).
TEST(ComposerRequest, AdmitsTheApiMembersAndTheTargetsProcessKeys) {
    json request = fixture_request();
    for (const char* key :
         {"material_uid", "material_uids", "enable_prime_tower", "prime_tower_width", "wipe_tower_rotation_angle",
          "wipe_tower_x", "wipe_tower_y", "wipe_tower_positions", "filament_colour", "filament_multi_colour",
          "filament_slot_mode", "default_filament_source_slot", "filament_source_slots", "disable_cut_retraction",
          "merge_sources", "merge_default_project", "hardware_mode", "source_materials", "process_settings",
          "preserve_source_material_settings", "source_profile", "project_preset_name", "consumer_type",
          "source_slot_colours", "layer_height", "layer_thickness", "ironing_angle"}) {
        request[key] = json::array({"any value"});
    }
    EXPECT_NO_THROW(detail::validate_request_fields(request, fixture_target()));
}

TEST(ComposerRequest, RefusesTheFirstForeignKeyInSortedOrder) {
    json request = fixture_request();
    // nlohmann objects iterate keys in sorted byte order, so "Layer_height" (uppercase L) comes
    // before "alpha_extra" and "zeta" and is the key reported.
    request["zeta"] = 1;
    request["alpha_extra"] = 1;
    request["Layer_height"] = "0.2";  // keys compare exactly
    EXPECT_THROW_MESSAGE(detail::validate_request_fields(request, fixture_target()), ProjectSettingsError,
                         "request contains unsupported field 'Layer_height' in Vornix's request API "
                         "[sdk_not_supported]; native compatibility has not been checked");
}

TEST(ComposerRequest, ConsultsTheProcessContractOnlyForForeignKeys) {
    json target = fixture_target();
    // With no contract, a request made only of API keys still passes, because the contract is read
    // only when a foreign key is present.
    target.erase("process_settings_contract");
    EXPECT_NO_THROW(detail::validate_request_fields(fixture_request(), target));
    json request = fixture_request();
    request["layer_height"] = "0.2";
    EXPECT_THROW_MESSAGE(detail::validate_request_fields(request, target), ProjectSettingsError,
                         "target data is missing required field 'process_settings_contract'");
}

// For each palette key, 1024 entries pass and the 1025th is refused, with the key named in the
// message.
TEST(ComposerRequest, BoundsThePalettesItNames) {
    for (const char* key : {"source_materials", "filament_colour"}) {
        json request = fixture_request();
        request[key] = json::array();
        for (std::size_t slot = 0; slot < 1024; ++slot) {
            request[key].push_back("#FF0000");
        }
        EXPECT_NO_THROW(detail::validate_request_fields(request, fixture_target())) << key;
        request[key].push_back("#FF0000");
        EXPECT_THROW_MESSAGE(detail::validate_request_fields(request, fixture_target()), ProjectSettingsError,
                             "request." + std::string(key) + " must contain at most 1024 slots");
    }
}

// Each case applies its changes to the fixture request, removes keys, and expects one message; the
// order of cases follows the order of the checks.
TEST(ComposerRequest, TargetBindingChecksInTheirOrder) {
    struct Case {
        json changes;
        std::vector<std::string> removed;
        std::string message;
    };
    // Second case: nozzle_uid is empty and material_mode is removed, yet the nozzle message wins,
    // so nozzle_uid is checked before material_mode is required. The last case works because the
    // fixture's mode is preserve_template, which refuses native selections.
    const std::vector<Case> cases = {
        {json::object(), {"material_mode"}, "request is missing required field 'material_mode'"},
        {{{"nozzle_uid", ""}}, {"material_mode"}, "request.nozzle_uid must be non-empty text"},
        {{{"material_mode", "native"}}, {}, "request.material_mode must be preserve_template or target_native_preset"},
        {{{"material_mode", "target_native_preset"}, {"merge_sources", json::array()}, {"filament_source_slots", 1}},
         {},
         "merged source projects must preserve already-composed materials"},
        {{{"merge_sources", json::array()}, {"filament_slot_mode", "compact"}, {"filament_source_slots", 1}},
         {},
         "merge_sources already contains the explicit source-to-output slot mapping"},
        {{{"material_uid", "material:pla"}, {"material_uids", json::array()}},
         {},
         "request.material_uid and request.material_uids are mutually exclusive"},
        {{{"material_uids", json::array()}},
         {},
         "preserve_template does not accept material_uid or material_uids native selections"},
    };
    for (const Case& test_case : cases) {
        json request = fixture_request();
        request.update(test_case.changes);
        for (const std::string& key : test_case.removed) {
            request.erase(key);
        }
        EXPECT_THROW_MESSAGE(detail::check_target_binding_request(request), ProjectSettingsError, test_case.message);
    }
    json native = fixture_request();
    native["material_mode"] = "target_native_preset";
    native["material_uid"] = "material:pla";
    // The returned uids come straight from the fixture request; material_mode reflects the
    // override.
    const detail::TargetBindingSelection selection = detail::check_target_binding_request(native);
    EXPECT_EQ(selection.machine_uid, "machine:x1c");
    EXPECT_EQ(selection.nozzle_uid, "nozzle:0.4");
    EXPECT_EQ(selection.build_plate_uid, "plate:pei");
    EXPECT_EQ(selection.material_mode, "target_native_preset");
}

}  // namespace
}  // namespace vornix::test
