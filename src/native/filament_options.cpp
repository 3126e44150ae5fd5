/*
 * Lists filament profile options as records that say whether each one can be selected, from either
 * a native source or a retained project. For native options, each profile file is resolved through
 * the shared context and checked in turn against the machine, its material type and the selected
 * plate, and the first failing check becomes the unavailable reason. For retained projects, one
 * record is built per distinct material identity, from a one-slot profile assembled out of the
 * project's per-slot arrays. Both paths judge plate support by walking the target's build plate
 * bindings.
 */
#include "native/filament_options.hpp"

#include <set>

#include "data/data_files.hpp"
#include "data/project_settings_error.hpp"
#include "native/build_plate_options.hpp"
#include "native/filament_profile_facts.hpp"

namespace vornix::detail {
namespace {

// The offered build plates, in target binding order, that the profile can print on.
nlohmann::json supported_build_plate_uids(const nlohmann::json& profile, const nlohmann::json& target,
                                          const nlohmann::json& build_plates) {
    // The result follows the target's binding order, not the order of build_plates. A plate is
    // listed only if it is offered and the profile supports its binding.
    nlohmann::json uids = nlohmann::json::array();
    for (const auto& binding : target.at("build_plate_bindings")) {
        const nlohmann::json& uid = binding.at("build_plate_uid");
        if (plates_contain_uid(build_plates, uid) && material_supports_plate(profile, binding)) {
            uids.push_back(uid);
        }
    }
    return uids;
}

// Returns an empty string when filament_vendor is missing, not an array, empty, or starts with a
// non-string.
std::string first_vendor(const nlohmann::json& profile) {
    const auto vendor = profile.find("filament_vendor");
    if (vendor != profile.end() && vendor->is_array() && !vendor->empty() && vendor->front().is_string()) {
        return vendor->front().get<std::string>();
    }
    return {};
}

}  // namespace

nlohmann::json collect_filament_options(const nlohmann::json& native_source, const nlohmann::json& target,
                                        const nlohmann::json& build_plates,
                                        const nlohmann::json& selected_build_plate, NativeDataContext& context,
                                        const std::string& machine_profile_name) {
    // Records keep the source's option order, and unavailable options still get a record.
    nlohmann::json records = nlohmann::json::array();
    for (const auto& option : data_required_array(native_source, "filament_profile_options", "native source")) {
        const std::string name = data_required_text(option, "name", "native material");
        nlohmann::json record = {{"name", name}, {"available", false}};
        // An option without a path gets no profile facts, only its name, available false and
        // either its own reason or the default one.
        if (!option.contains("path")) {
            const auto reason = option.find("unavailable_reason");
            record["unavailable_reason"] = reason == option.end() ? nlohmann::json("native profile file is unavailable")
                                                                  : nlohmann::json(reason->get<std::string>());
            records.push_back(std::move(record));
            continue;
        }
        const nlohmann::json& profile =
            resolve_native_profile(context, data_required_text(option, "path", "native material"));
        const std::string material_type = native_profile_material_type(profile, name);
        const bool suits_machine = material_compatible_with_machine(profile, machine_profile_name);
        record["material_type"] = material_type;
        record["vendor"] = first_vendor(profile);
        // machine_compatible also needs a non-empty material type, so a profile fit for the
        // machine but with no type reports false.
        record["machine_compatible"] = suits_machine && !material_type.empty();
        record["supported_build_plate_uids"] = supported_build_plate_uids(profile, target, build_plates);
        // The checks run in a fixed order, and only the first failure is reported. A profile that
        // suits the machine and has a type, but does not support the selected plate, gets the
        // plate reason while still listing the plates it supports. A null selected plate skips the
        // plate check.
        if (!suits_machine) {
            record["unavailable_reason"] = "native profile is incompatible with the selected machine";
        } else if (material_type.empty()) {
            record["unavailable_reason"] = "native profile has no material type";
        } else if (!selected_build_plate.is_null() && !material_supports_plate(profile, selected_build_plate)) {
            record["unavailable_reason"] = "native profile does not support the selected build plate";
        } else {
            record["available"] = true;
        }
        records.push_back(std::move(record));
    }
    return records;
}

nlohmann::json collect_retained_filament_options(const nlohmann::json& project, const nlohmann::json& target,
                                                 const nlohmann::json& build_plates) {
    const nlohmann::json& identities = data_required_array(project, "filament_settings_id", "retained source");
    const nlohmann::json& types = data_required_array(project, "filament_type", "retained source");
    // Identities and types are read slot by slot together, so their lengths must match.
    if (identities.size() != types.size()) {
        throw_project_settings_error("retained material identities and types differ");
    }
    nlohmann::json records = nlohmann::json::array();
    std::set<std::string> seen;
    for (std::size_t slot = 0; slot < identities.size(); ++slot) {
        const std::string name = identities[slot].get<std::string>();
        // Only the first slot of each identity is kept. A later slot with the same name is skipped
        // even if its type differs.
        if (!seen.insert(name).second) {
            continue;
        }
        // For each binding, "<sidecar_value>_temp" is copied only when the project has it as an
        // array with one value per slot. It is reduced to this slot's value, so plate support is
        // judged on the slot's own temperature.
        nlohmann::json slot_profile = {{"filament_type", nlohmann::json::array({types[slot]})}};
        for (const auto& binding : target.at("build_plate_bindings")) {
            const std::string member = binding.at("sidecar_value").get<std::string>() + "_temp";
            const auto temperatures = project.find(member);
            if (temperatures != project.end() && temperatures->is_array() &&
                temperatures->size() == identities.size()) {
                slot_profile[member] = nlohmann::json::array({(*temperatures)[slot]});
            }
        }
        const std::string material_type = native_profile_material_type(slot_profile, name);
        // Retained materials are always reported as available and machine compatible, with an
        // empty vendor.
        records.push_back({{"name", name},
                           {"material_type", material_type},
                           {"vendor", ""},
                           {"available", true},
                           {"machine_compatible", true},
                           {"supported_build_plate_uids", supported_build_plate_uids(slot_profile, target, build_plates)}});
    }
    return records;
}

}  // namespace vornix::detail
