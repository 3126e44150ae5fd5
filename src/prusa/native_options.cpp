/*
 * Describes the native choices of the request's catalog source and checks a request's preset names
 * against a config container. options reads the catalog through the caller's scan and copies the
 * selected source entry without its patch and parent. It then adds the build plate from the
 * composed configuration's sheet, the default print and material presets, and the target's two
 * settings contracts. The two checks are also called by compose.
 */
#include "prusa/native_options.hpp"

#include <cstddef>
#include <string>
#include <unordered_set>

#include "prusa/dialect.hpp"
#include "prusa/native_catalog.hpp"

namespace vornix::detail::prusa {
namespace {

using nlohmann::json;

json build_plate(const json& sheet) {
    const std::string type = sheet.at("type").get<std::string>();
    // The uid has the same "prusa-sheet:" form that check_sheet_selection compares against, while
    // project_value keeps the bare type.
    return {{"build_plate_uid", "prusa-sheet:" + type}, {"display_name", sheet.at("name")}, {"project_value", type}};
}

json filament_profiles(const json& names) {
    json profiles = json::array();
    std::unordered_set<std::string> seen;
    for (const auto& entry : names) {
        std::string name = entry.get<std::string>();
        // Names are kept once, in first-seen order: ["A", "B", "A"] gives A then B. A non-text
        // entry throws in get.
        if (seen.insert(name).second) {
            profiles.push_back({{"name", std::move(name)}, {"available", true}, {"material_type", "PLA"}});
        }
    }
    return profiles;
}

}  // namespace

void check_request_matches_target(const json& request, const json& target) {
    const json& contract = target.at("target_contract");
    if (request.at("slicer_id") != contract.at("slicer_id") ||
        request.at("application_version") != contract.at("application_version")) {
        throw_prusa_settings_error("request slicer/version differs from target");
    }
}

void check_native_preset_selection(const json& container, const json& request) {
    if (!request.is_object()) {
        return;
    }
    const json& preset = container.at("preset");
    if (request.contains("native_print_profile_name") &&
        request.at("native_print_profile_name") != preset.at("print").at("name")) {
        throw_prusa_settings_error(
            "process preset differs from native configuration; select it in PrusaSlicer and export with --save");
    }
    if (!request.contains("native_filament_profile_names")) {
        return;
    }
    const json& names = request.at("native_filament_profile_names");
    const json& materials = preset.at("materials");
    // One name applies to every slot; otherwise there must be exactly one per material. With three
    // materials, ["X"] compares each with X and ["X", "Y"] fails.
    if (!names.is_array() || names.empty() || (names.size() != 1 && names.size() != materials.size())) {
        throw_prusa_settings_error("native material names must select one preset for all slots or match native capacity");
    }
    for (std::size_t slot = 0; slot < materials.size(); ++slot) {
        const json& expected = names.size() == 1 ? names.at(0) : names.at(slot);
        if (materials.at(slot).at("name") != expected) {
            throw_prusa_settings_error(
                "material preset differs from native configuration; export the selected native material config");
        }
    }
}

json options(const json& request, const json& target, NativeCatalogScan& catalog_scan) {
    check_request_matches_target(request, target);
    const json& catalog = scanned_native_catalog(catalog_scan);
    const json& source = select_native_source(catalog, request);

    // A copy, so erasing the patch and parent leaves the catalog document untouched.
    json result = source;
    result.erase("config_patch");
    result.erase("config_parent");
    result["slicer_id"] = "PrusaSlicer";
    result["application_version"] = "3.0.0-alpha12";
    // The sheet is taken from the fully patched configuration, so it reflects the source's whole
    // config_parent chain.
    const json configuration = native_source_configuration(catalog, source);
    result["build_plates"] = json::array({build_plate(configuration.at("preset").at("hw_config").at("sheet"))});
    result["print_profiles"] =
        json::array({{{"name", source.at("default_print_profile_name")}, {"available", true}}});
    result["filament_profiles"] = filament_profiles(source.at("default_filament_profile_names"));
    result["process_settings_contract"] = target.at("process_settings_contract");
    result["material_settings_contract"] = target.at("material_settings_contract");
    return result;
}

}  // namespace vornix::detail::prusa
