/*
 * Reads three facts from one resolved native filament profile: its single material type in normal
 * form, whether it can print on a given build plate, and whether it lists a given machine profile
 * as compatible. A profile that is not an object, or that lacks the member asked about, gives no
 * restriction: an empty type, an accepted plate and an accepted machine. Only an empty or
 * disagreeing filament_type array, or a compatible_printers value that is not an array, raises a
 * project settings error.
 */
#include "native/filament_profile_facts.hpp"

#include "data/project_settings_error.hpp"
#include "native/material_matching.hpp"

namespace vornix::detail {
namespace {

// A temperature counts as zero only as the exact text "0" or as a number equal to 0, so text such
// as "0.0" or " 0" counts as non-zero.
bool is_zero_temperature(const nlohmann::json& entry) {
    if (entry.is_string()) {
        return entry.get_ref<const std::string&>() == "0";
    }
    return entry.is_number() && entry.get<double>() == 0.0;
}

}  // namespace

std::string native_profile_material_type(const nlohmann::json& profile, const std::string& profile_name) {
    if (!profile.is_object()) {
        return {};
    }
    const auto type = profile.find("filament_type");
    if (type == profile.end()) {
        return {};
    }
    if (type->is_string()) {
        return normalize_material_token(type->get_ref<const std::string&>());
    }
    if (!type->is_array()) {
        return {};
    }
    const std::string inconsistent =
        "native filament profile '" + profile_name + "' does not declare one consistent filament_type";
    // An empty array declares no type and fails, unlike an absent member or a scalar of another
    // kind, which yield empty.
    if (type->empty()) {
        throw_project_settings_error(inconsistent);
    }
    std::string common;
    bool disagree = false;
    // A non-text entry, or one that is blank after normalizing, makes the whole answer empty
    // rather than failing. Disagreement is only reported after the loop, so a later bad entry
    // still returns empty. For example ["pla", "PLA "] gives "PLA", and ["PLA", "PETG"] fails.
    for (const auto& entry : *type) {
        if (!entry.is_string()) {
            return {};
        }
        std::string normal = normalize_material_token(entry.get_ref<const std::string&>());
        if (normal.empty()) {
            return {};
        }
        if (common.empty()) {
            common = std::move(normal);
        } else if (normal != common) {
            disagree = true;
        }
    }
    if (disagree) {
        throw_project_settings_error(inconsistent);
    }
    return common;
}

bool material_supports_plate(const nlohmann::json& profile, const nlohmann::json& build_plate) {
    // value() refuses a plate that is not an object or a sidecar value that is not text.
    const std::string member = build_plate.value("sidecar_value", std::string()) + "_temp";
    if (!profile.is_object()) {
        return true;
    }
    const auto temperatures = profile.find(member);
    if (temperatures == profile.end() || !temperatures->is_array() || temperatures->empty()) {
        return true;
    }
    // One non-zero entry is enough. For example [0, "0"] rejects the plate and [0, 220] accepts
    // it.
    for (const auto& entry : *temperatures) {
        if (!is_zero_temperature(entry)) {
            return true;
        }
    }
    return false;
}

bool material_compatible_with_machine(const nlohmann::json& profile, const std::string& machine_profile_name) {
    if (!profile.is_object()) {
        return true;
    }
    const auto printers = profile.find("compatible_printers");
    if (printers == profile.end()) {
        return true;
    }
    if (!printers->is_array()) {
        throw_project_settings_error("native compatible_printers must be an array");
    }
    // An empty list accepts every machine, and non-text entries are skipped rather than failing.
    if (printers->empty()) {
        return true;
    }
    for (const auto& printer : *printers) {
        if (printer.is_string() && printer.get_ref<const std::string&>() == machine_profile_name) {
            return true;
        }
    }
    return false;
}

}  // namespace vornix::detail
