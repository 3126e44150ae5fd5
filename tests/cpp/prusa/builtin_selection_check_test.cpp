/*
 * Tests validate_builtin_material_selection against the packaged PrusaSlicer native configuration
 * for an MK4S with MMU3 and a 0.4 mm nozzle. A request passes when it names no presets, or names
 * the same process preset, material preset and material type as the native configuration. Each
 * other selection fails with its own message, prefixed by PrusaSlicer 3. The request's slicer and
 * version are compared with the target before any catalog is read.
 */
#include <string>
#include <utility>
#include <vector>

#include "data/project_settings_error.hpp"
#include "prusa/builtin_selection_check.hpp"
#include "prusa/composition_fixture.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::ProjectSettingsError;
using vornix::detail::prusa::NativeCatalogScan;
using vornix::detail::prusa::validate_builtin_material_selection;
using vornix::test::prusa_target;
using vornix::test::with;

// Starts from the PrusaSlicer 3.0.0-alpha12 request and fixes machine and nozzle, then lets
// members add or replace any of them, nozzle_uid included.
json mmu_request(const json& members) {
    return with(vornix::test::prusa_request(), with({{"machine_uid", "prusa:mk4s-mmu3"}, {"nozzle_uid", "nozzle:0.4mm"}},
                                                    members));
}

TEST(PrusaBuiltinSelectionCheck, PresetNamesAndPaletteOfThePackagedConfiguration) {
    NativeCatalogScan catalog{vornix::test::packaged_data_root() / "native_project_sources", std::nullopt};
    const std::vector<json> passing = {
        json::object(),
        {{"native_print_profile_name", "0.20mm SPEED @MK4S 0.4"}},
        {{"native_filament_profile_names", {"Prusament PLA @MK4S"}}},
        {{"source_materials", {{{"material_type", "PLA"}, {"colour", "#00AA00"}}}}},
    };
    for (const json& members : passing) {
        EXPECT_NO_THROW(validate_builtin_material_selection(mmu_request(members), prusa_target(), catalog)) << members;
    }
    // A null print profile name counts as a different preset, not as an absent one. An empty list
    // of filament names fails because it names neither one preset nor one per native slot.
    const std::vector<std::pair<json, std::string>> failing = {
        {{{"native_print_profile_name", nullptr}},
         "process preset differs from native configuration; select it in PrusaSlicer and export with --save"},
        {{{"native_filament_profile_names", json::array()}},
         "native material names must select one preset for all slots or match native capacity"},
        {{{"native_filament_profile_names", {"Prusament PETG @MK4S"}}},
         "material preset differs from native configuration; export the selected native material config"},
        {{{"source_materials", {{{"material_type", "PETG"}}}}},
         "material type differs from native preset; provide a config exported with that material"},
        {{{"nozzle_uid", "nozzle:0.8mm"}}, "no native configuration for selected machine/nozzle"},
    };
    for (const auto& [members, message] : failing) {
        EXPECT_THROW_MESSAGE(validate_builtin_material_selection(mmu_request(members), prusa_target(), catalog),
                             ProjectSettingsError, "PrusaSlicer 3: " + message);
    }
    // The identity is checked before the catalog is opened.
    NativeCatalogScan nowhere{"/nonexistent", std::nullopt};
    // Only the application version differs here, so the identity message shows the check ran
    // before the nonexistent catalog path was used.
    EXPECT_THROW_MESSAGE(validate_builtin_material_selection(mmu_request({{"application_version", "3.0.0"}}),
                                                             prusa_target(), nowhere),
                         ProjectSettingsError, "PrusaSlicer 3: request slicer/version differs from target");
}

}  // namespace
