#include "native/prusa_material_selection.hpp"

#include <string>

#include "composer/slot_plan.hpp"
#include "data/data_files.hpp"
#include "data/project_settings_error.hpp"
#include "native/build_plate_options.hpp"
#include "native/material_selection.hpp"
#include "prusa/builtin_selection_check.hpp"
#include "prusa/native_options.hpp"

namespace vornix::detail {
namespace {

using nlohmann::json;

// Every profile is offered on the selected plate only, and is compatible with
// the machine exactly when the native configuration has it.
json profile_records(const json& filament_profiles, const std::string& plate_uid) {
    json records = json::array();
    for (const json& profile : filament_profiles) {
        json record = profile;
        record["vendor"] = "";
        record["machine_compatible"] = profile.at("available");
        record["supported_build_plate_uids"] = json::array({plate_uid});
        records.push_back(std::move(record));
    }
    return records;
}

// One given name serves every slot; more names than slots keep the first ones.
void fit_profile_names(json& request, std::size_t slot_count) {
    const auto names = request.find("native_filament_profile_names");
    if (names == request.end() || !names->is_array() || names->empty() || names->size() == slot_count) {
        return;
    }
    json fitted = json::array();
    for (std::size_t slot = 0; slot < slot_count; ++slot) {
        fitted.push_back(names->size() == 1 ? names->at(0) : names->at(slot));
    }
    *names = std::move(fitted);
}

}  // namespace

json resolve_prusa_material_selection(const json& request, const json& target,
                                      prusa::NativeCatalogScan& catalog_scan) {
    // No native configuration holds as many slots as the composer's bound, so
    // a longer palette is refused here, before the request and its palette are
    // copied, as the built-in source of the shared dialect refuses it.
    if (const auto materials = request.find("source_materials"); materials != request.end()) {
        check_filament_slot_bound(*materials, "source_materials");
    }
    json selection_request = request;
    prusa::validate_builtin_material_selection(selection_request, target, catalog_scan);
    const json options = prusa::options(selection_request, target, catalog_scan);
    const json source_materials = data_required_array(selection_request, "source_materials", "material selection");

    const json& build_plates = options.at("build_plates");
    const std::string plate_uid = selection_request.contains("build_plate_uid")
                                      ? selection_request.at("build_plate_uid").get<std::string>()
                                      : build_plates.at(0).at("build_plate_uid").get<std::string>();
    if (!plates_contain_uid(build_plates, plate_uid)) {
        throw_project_settings_error("build_plate_uid is not offered by this native configuration");
    }
    const json plate = {{"build_plate_uid", plate_uid}, {"project_value", plate_uid}};
    const json profiles = profile_records(options.at("filament_profiles"), plate_uid);
    fit_profile_names(selection_request, source_materials.size());
    return resolve_native_material_selection(selection_request, options, target, source_materials, plate, profiles,
                                             build_plates);
}

}  // namespace vornix::detail
