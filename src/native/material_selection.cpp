/*
 * Chooses one native filament profile per source material slot for a machine, nozzle and build
 * plate, and records why a slot cannot be served. Explicit choices come from at most one route:
 * the request's profile names, the target's bindings for the request's material uid(s), or
 * per-slot names on the source materials. A slot without an explicit choice uses its requested
 * type and default name to pick among the profiles that fit and support the plate.
 * resolve_native_material_selection returns the per-slot materials, the issues and a ready flag,
 * and marks each listed build plate compatible only when every slot's profile list supports it.
 * throw_selection_not_ready turns the first issue of that result into a project settings error.
 */
#include "native/material_selection.hpp"

#include <algorithm>
#include <optional>

#include "data/json_text.hpp"
#include "data/project_settings_error.hpp"
#include "native/material_matching.hpp"
#include "source_prep/source_identity.hpp"

namespace vornix::detail {
namespace {

// material_type here is the requested type after any fill-in from the preferred profile.
nlohmann::json add_material_selection_issue(const std::string& code, std::size_t material_index,
                                            const std::string& material_name, const std::string& material_type,
                                            const nlohmann::json& build_plate_uid, const std::string& message) {
    return {{"code", code},
            {"message", message},
            {"material_index", material_index},
            {"material_name", material_name},
            {"material_type", material_type},
            {"build_plate_uid", build_plate_uid}};
}

// value() refuses a holder that is not an object and a member of another type.
std::string text_or_empty(const nlohmann::json& holder, const char* key) {
    return holder.value(key, std::string());
}

// An absent `machine_compatible` falls back to `available`.
bool machine_compatible(const nlohmann::json& profile) {
    // A profile with neither member counts as incompatible.
    return profile.value("machine_compatible", profile.value("available", false));
}

// The default profile names: `default_filament_profile_names`, or the one
// `default_filament_profile_name` when that list is empty.
nlohmann::json default_profile_names(const nlohmann::json& options) {
    nlohmann::json defaults = options.value("default_filament_profile_names", nlohmann::json::array());
    if (defaults.empty() && options.contains("default_filament_profile_name")) {
        defaults = nlohmann::json::array({options.at("default_filament_profile_name")});
    }
    return defaults;
}

std::string slot_default_name(const nlohmann::json& defaults, std::size_t slot) {
    if (defaults.empty()) {
        return {};
    }
    // Slots beyond the list reuse the first name, so defaults ["A", "B"] give slot 2 the name "A".
    // A non-text entry throws the library's type error.
    return defaults.at(slot < defaults.size() ? slot : 0).get<std::string>();
}

std::string plate_text(const nlohmann::json& build_plate) {
    // Messages show the plate's project_value when present, else its uid, and either one must be
    // text.
    const auto project_value = build_plate.find("project_value");
    return project_value != build_plate.end() ? project_value->get<std::string>()
                                              : build_plate.at("build_plate_uid").get<std::string>();
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += text.empty() ? name : ", " + name;
    }
    return text;
}

void name_slots_from_profile_names(std::vector<std::string>& names, const nlohmann::json& profile_names) {
    // The list must give one non-empty name per slot, in slot order.
    if (!profile_names.is_array() || profile_names.size() != names.size()) {
        throw_project_settings_error("native_filament_profile_names must match source_materials slots");
    }
    for (std::size_t slot = 0; slot < names.size(); ++slot) {
        const nlohmann::json& name = profile_names[slot];
        if (!name.is_string() || name.get_ref<const std::string&>().empty()) {
            throw_project_settings_error("native_filament_profile_names must contain non-empty preset names");
        }
        names[slot] = name.get<std::string>();
    }
}

void name_slots_from_material_uids(std::vector<std::string>& names, const nlohmann::json& request,
                                   const nlohmann::json& target) {
    const std::size_t count = names.size();
    nlohmann::json identities;
    // material_uids gives one identity per slot, while a single material_uid is repeated for every
    // slot.
    if (request.contains("material_uids")) {
        identities = request.at("material_uids");
        if (!identities.is_array() || identities.size() != count) {
            throw_project_settings_error("material_uids must match source_materials slots");
        }
    } else {
        identities = nlohmann::json::array();
        for (std::size_t slot = 0; slot < count; ++slot) {
            identities.push_back(request.at("material_uid"));
        }
    }
    const nlohmann::json bindings = target.value("material_bindings", nlohmann::json::array());
    // machine_uid and nozzle_uid must be text here, since a binding counts only when all three
    // identities match.
    const std::string machine_uid = request.at("machine_uid").get<std::string>();
    const std::string nozzle_uid = request.at("nozzle_uid").get<std::string>();
    for (std::size_t slot = 0; slot < count; ++slot) {
        const nlohmann::json& identity = identities[slot];
        if (!identity.is_string() || identity.get_ref<const std::string&>().empty()) {
            throw_project_settings_error("material_uid(s) must contain non-empty identities");
        }
        const std::string& material_uid = identity.get_ref<const std::string&>();
        // Every binding is scanned, not just the first hit. Repeats with the same profile id are
        // accepted, but a different id after a non-empty one fails as ambiguous.
        for (const auto& binding : bindings) {
            if (text_or_empty(binding, "machine_uid") != machine_uid ||
                text_or_empty(binding, "nozzle_uid") != nozzle_uid ||
                text_or_empty(binding, "material_uid") != material_uid) {
                continue;
            }
            std::string profile_id = text_or_empty(binding, "native_profile_id");
            if (!names[slot].empty() && names[slot] != profile_id) {
                throw_project_settings_error("target has ambiguous native material preset bindings");
            }
            names[slot] = std::move(profile_id);
        }
        if (names[slot].empty()) {
            throw_project_settings_error("target has no exact native material binding for '" + material_uid + "'");
        }
    }
}

void name_slots_from_source_materials(std::vector<std::string>& names, const nlohmann::json& source_materials) {
    for (std::size_t slot = 0; slot < names.size(); ++slot) {
        const nlohmann::json& material = source_materials[slot];
        // Slots whose material lacks the member keep an empty name and fall back to default
        // selection.
        if (!material.is_object() || !material.contains("native_filament_profile_name")) {
            continue;
        }
        const nlohmann::json& name = material.at("native_filament_profile_name");
        if (!name.is_string() || name.get_ref<const std::string&>().empty()) {
            throw_project_settings_error("native_filament_profile_name must contain a non-empty preset name");
        }
        names[slot] = name.get<std::string>();
    }
}

// A fitting profile as a slot lists it: usable, so nothing says otherwise.
nlohmann::json listed_profile(const nlohmann::json& profile) {
    // The compatibility flag and reason are removed from a copy, so the listed record always reads
    // as available.
    nlohmann::json listed = profile;
    listed.erase("machine_compatible");
    listed.erase("unavailable_reason");
    listed["available"] = true;
    return listed;
}

}  // namespace

bool profile_supports_build_plate(const nlohmann::json& profile, const nlohmann::json& build_plate_uid) {
    // supported_build_plate_uids is required, and the uid is compared as a whole JSON value.
    const nlohmann::json& supported = profile.at("supported_build_plate_uids");
    return std::find(supported.begin(), supported.end(), build_plate_uid) != supported.end();
}

bool any_profile_supports_build_plate(const nlohmann::json& profiles, const nlohmann::json& build_plate_uid) {
    // An empty profile list supports no plate.
    return std::any_of(profiles.begin(), profiles.end(), [&](const nlohmann::json& profile) {
        return profile_supports_build_plate(profile, build_plate_uid);
    });
}

std::vector<std::string> explicit_material_profile_names(const nlohmann::json& request,
                                                         const nlohmann::json& target,
                                                         const nlohmann::json& source_materials) {
    const bool request_is_object = request.is_object();
    const bool by_profile_names = request_is_object && request.contains("native_filament_profile_names");
    const bool by_material_uid = request_is_object && request.contains("material_uid");
    const bool by_material_uids = request_is_object && request.contains("material_uids");
    const bool by_slot_names =
        std::any_of(source_materials.begin(), source_materials.end(), [](const nlohmann::json& material) {
            return material.is_object() && material.contains("native_filament_profile_name");
        });
    // At most one route may be used. For example, material_uid together with material_uids fails,
    // as does either of them together with per-slot names.
    if (int(by_profile_names) + int(by_material_uid) + int(by_material_uids) + int(by_slot_names) > 1) {
        throw_project_settings_error("select native materials through one explicit identity field");
    }
    // One name per slot, left empty where nothing was chosen explicitly.
    std::vector<std::string> names(source_materials.size());
    if (by_profile_names) {
        name_slots_from_profile_names(names, request.at("native_filament_profile_names"));
    } else if (by_material_uid || by_material_uids) {
        name_slots_from_material_uids(names, request, target);
    } else if (by_slot_names) {
        name_slots_from_source_materials(names, source_materials);
    }
    return names;
}

nlohmann::json resolve_native_material_selection(const nlohmann::json& request, const nlohmann::json& options,
                                                 const nlohmann::json& target,
                                                 const nlohmann::json& source_materials,
                                                 const nlohmann::json& build_plate, const nlohmann::json& profiles,
                                                 const nlohmann::json& build_plates) {
    if (!source_materials.is_array() || source_materials.empty()) {
        throw_project_settings_error("source_materials must contain at least one selected material");
    }
    const std::vector<std::string> explicit_names =
        explicit_material_profile_names(request, target, source_materials);
    const nlohmann::json defaults = default_profile_names(options);
    const nlohmann::json& plate_uid = build_plate.at("build_plate_uid");

    nlohmann::json result = {{"schema_version", 1},
                             {"slicer_id", request.at("slicer_id")},
                             {"machine_uid", request.at("machine_uid")},
                             {"nozzle_uid", request.at("nozzle_uid")},
                             {"build_plate_uid", plate_uid},
                             {"ready", true},
                             {"materials", nlohmann::json::array()},
                             {"issues", nlohmann::json::array()},
                             {"build_plates", build_plates}};
    std::vector<nlohmann::json> plate_lists;

    for (std::size_t slot = 0; slot < source_materials.size(); ++slot) {
        const nlohmann::json& material = source_materials[slot];
        const std::string material_name = text_or_empty(material, "name");
        std::string requested_type = normalize_material_token(requested_material_type(material));
        const std::string default_name = slot_default_name(defaults, slot);
        const std::string& explicit_name = explicit_names[slot];
        const std::string& preferred_name = explicit_name.empty() ? default_name : explicit_name;

        // A material without a type takes the type of the preferred profile found by exact name.
        // When no profile has that name, the type stays empty and every machine-compatible profile
        // with a type fits.
        if (requested_type.empty() && !preferred_name.empty()) {
            for (const auto& profile : profiles) {
                if (profile.at("name").get<std::string>() == preferred_name) {
                    requested_type = text_or_empty(profile, "material_type");
                    break;
                }
            }
        }

        const nlohmann::json* explicit_profile = nullptr;
        nlohmann::json fitting = nlohmann::json::array();
        std::vector<std::string> candidates;
        // A profile fits when it is machine-compatible, has a type and, if a type is requested,
        // matches it. Fitting profiles are listed for the slot, but only those that also support
        // the selected plate become candidates.
        for (const auto& profile : profiles) {
            const std::string name = profile.at("name").get<std::string>();
            // Without an explicit choice there is no explicit profile, whatever the names.
            if (!explicit_name.empty() && name == explicit_name) {
                explicit_profile = &profile;
            }
            const std::string native_type = text_or_empty(profile, "material_type");
            if (!machine_compatible(profile) || native_type.empty() ||
                (!requested_type.empty() &&
                 !native_type_matches_request(requested_type, native_type, name, material_name))) {
                continue;
            }
            fitting.push_back(listed_profile(profile));
            if (profile_supports_build_plate(profile, plate_uid)) {
                candidates.push_back(name);
            }
        }
        // The explicit profile is found among all profiles and judged by the same compatibility
        // and type tests. An unfit explicit name therefore yields an invalid-selection issue
        // instead of falling back to the candidates.
        const bool explicit_usable =
            explicit_profile != nullptr && machine_compatible(*explicit_profile) &&
            (requested_type.empty() ||
             native_type_matches_request(requested_type, text_or_empty(*explicit_profile, "material_type"),
                                         explicit_name, material_name));

        std::optional<std::string> selected;
        std::optional<nlohmann::json> issue;
        // Each slot keeps at most one issue, and every branch below raises at most once.
        auto raise_issue = [&](const char* code, const std::string& message) {
            issue = add_material_selection_issue(code, slot, material_name, requested_type, plate_uid, message);
        };
        const std::string slot_text = "source material slot " + std::to_string(slot) + " type '" + requested_type + "'";
        if (!explicit_name.empty()) {
            if (!explicit_usable) {
                raise_issue("native_material_selection_invalid",
                            "Selected native filament profile '" + explicit_name +
                                "' does not match this machine and material; select a compatible native preset.");
            } else if (!profile_supports_build_plate(*explicit_profile, plate_uid)) {
                raise_issue("native_material_plate_incompatible",
                            "Native filament profile '" + explicit_name + "' does not support selected build plate '" +
                                plate_text(build_plate) + "'.");
            } else {
                selected = explicit_name;
            }
        } else if (candidates.empty()) {
            // A slot with no fitting profile is unavailable; fitting profiles that all miss the
            // plate give a plate incompatibility.
            if (fitting.empty()) {
                raise_issue("native_material_unavailable",
                            "no available native filament profile matches " + slot_text +
                                "; select a compatible native_filament_profile_names entry");
            } else {
                raise_issue("native_material_plate_incompatible",
                            "Source material slot " + std::to_string(slot) + " type '" + requested_type +
                                "' does not support selected build plate '" + plate_text(build_plate) + "'.");
            }
        } else {
            // When the preference rules cannot single out one candidate, the selection stays null
            // and an ambiguity issue is recorded.
            selected = prefer_default_material_profile(candidates, material_name, requested_type, default_name);
            if (!selected) {
                raise_issue("native_material_ambiguous", slot_text + " matches multiple native profiles (" +
                                                             joined(candidates) +
                                                             "); select native_filament_profile_names explicitly");
            }
        }

        // For plate compatibility, a usable explicit profile counts alone; otherwise every fitting
        // profile counts, whether or not it supports the selected plate.
        plate_lists.push_back(explicit_usable ? nlohmann::json::array({*explicit_profile}) : fitting);
        if (issue) {
            result["ready"] = false;
            result["issues"].push_back(std::move(*issue));
        }
        result["materials"].push_back({{"name", material_name},
                                       {"material_type", requested_type},
                                       {"selected_profile_name", selected ? nlohmann::json(*selected) : nullptr},
                                       {"profiles", std::move(fitting)}});
    }

    // A listed plate is compatible only if every slot's list has some profile supporting it,
    // whichever slots raised issues.
    for (auto& plate : result["build_plates"]) {
        const nlohmann::json uid = plate.at("build_plate_uid");
        plate["compatible"] = std::all_of(plate_lists.begin(), plate_lists.end(), [&](const nlohmann::json& list) {
            return any_profile_supports_build_plate(list, uid);
        });
    }
    return result;
}

void throw_selection_not_ready(const nlohmann::json& selection) {
    // At least one issue is required, since at(0) throws on an empty list. The first issue's
    // message becomes the error text, and the whole result is attached as dumped JSON.
    throw ProjectSettingsError(selection.at("issues").at(0).at("message").get<std::string>(), dump_json(selection));
}

}  // namespace vornix::detail
