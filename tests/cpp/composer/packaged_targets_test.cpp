#include <string>

#include "composer/bindings.hpp"
#include "composer/compose.hpp"
#include "data/data_files.hpp"
#include "data/json_text.hpp"
#include "data/target_catalog.hpp"
#include "test_support.hpp"

namespace vornix::test {
namespace {

using nlohmann::json;

// The first canonical plate of the machine that the target binds and the binding supports.
std::string bound_plate(const json& canonical_machine, const json& machine_binding, const json& target) {
    for (const json& uid : canonical_machine.at("supported_build_plate_uids")) {
        const std::string plate = uid.get<std::string>();
        const bool supported = !machine_binding.contains("supported_build_plate_uids") ||
                               detail::contains_text(machine_binding.at("supported_build_plate_uids"), plate);
        bool bound = false;
        for (const json& binding : target.at("build_plate_bindings")) {
            bound = bound || binding.at("build_plate_uid") == plate;
        }
        if (supported && bound) {
            return plate;
        }
    }
    return "";
}

TEST(ComposerPackagedTargets, EveryBoundMaterialComposesWithNativePresets) {
    const auto root = packaged_data_root();
    const std::string canonical_text = detail::read_data_file(detail::resolve_data_path(root, "translations/canonical.json"));
    const json canonical = detail::parse_json_text(canonical_text);
    const json catalog = detail::parse_json_text(metadata_target_catalog(root));
    for (const json& entry : catalog.at("targets")) {
        const std::string slicer = entry.at("slicer_id");
        const std::string version = entry.at("application_version");
        const std::string target_text = metadata_target_data(slicer, version, root);
        const json target = detail::parse_json_text(target_text);
        if (target.value("project_format", std::string()) == "prusa3") {
            continue;
        }
        std::size_t composed = 0;
        for (const json& machine : target.at("machine_bindings")) {
            const json& canonical_machine =
                detail::find_target_binding(canonical, "machines", "machine_uid", machine.at("machine_uid"), {}, false);
            const std::string plate = bound_plate(canonical_machine, machine, target);
            ASSERT_FALSE(plate.empty()) << slicer << " " << machine.at("machine_uid");
            const json& plate_binding =
                detail::find_target_binding(target, "build_plate_bindings", "build_plate_uid", plate, {}, false);
            const json project = {{"printer_model", machine.at("printer_model")},
                                  {"nozzle_diameter", machine.at("nozzle_diameter")},
                                  {"printer_settings_id", machine.at("source_profile_name")},
                                  {"curr_bed_type", plate_binding.at("project_value")},
                                  {"filament_settings_id", {"Source PLA"}},
                                  {"filament_type", {"PLA"}},
                                  {"filament_colour", {"#FF0000"}},
                                  {"different_settings_to_system", {"", "", ""}}};
            for (const json& material : target.at("material_bindings")) {
                if (material.at("machine_uid") != machine.at("machine_uid") ||
                    material.at("nozzle_uid") != machine.at("nozzle_uid")) {
                    continue;
                }
                const json request = {{"slicer_id", slicer},
                                      {"application_version", version},
                                      {"machine_uid", machine.at("machine_uid")},
                                      {"nozzle_uid", machine.at("nozzle_uid")},
                                      {"build_plate_uid", plate},
                                      {"material_mode", "target_native_preset"},
                                      {"material_uid", material.at("material_uid")}};
                SCOPED_TRACE(request.dump());
                json result;
                ASSERT_NO_THROW(result = detail::parse_json_text(
                                    compose_project_settings(project.dump(), request.dump(), canonical_text, target_text)));
                const json settings = detail::parse_json_text(result.at("project_settings_json").get<std::string>());
                EXPECT_EQ(settings.at("filament_settings_id"), json::array({material.at("native_profile_id")}));
                EXPECT_EQ(result.at("effective_settings").at("build_plate_uid"), plate);
                ++composed;
            }
        }
        EXPECT_GT(composed, 0u) << slicer;
    }
}

}  // namespace
}  // namespace vornix::test
