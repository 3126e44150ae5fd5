/*
 * Settles material identity for a source project and for the caller's requested slots.
 * prepare_source_identity fills filament_settings_id from default_filament_profile when it is
 * absent. It may also fill filament_type with the first known or requested type that matches
 * within the upper-cased profile name. requested_material_type and petg_name_piece classify a slot
 * by its explicit type or its name. has_native_material_parameters follows a binding to a material
 * profile and from there to a parameter set. substitute_pla_family_name rewrites a PLA family name
 * inside a slot name.
 */
#include "source_prep/source_identity.hpp"

#include <array>
#include <vector>

#include "source_prep/ascii_text.hpp"
#include "source_prep/json_values.hpp"
#include "source_prep/difference_lists.hpp"
#include "source_prep/validators.hpp"

namespace vornix::detail {
namespace {

using nlohmann::json;
using project_settings_internal::invalid;

// Longer names stand before the shorter names they contain.
constexpr std::array<std::string_view, 4> identity_material_types{"PETG-CF", "PLA-CF", "PETG", "PLA"};

// The bare "PLA" last, so that a longer family name is replaced whole.
constexpr std::array<std::string_view, 11> pla_family_names{
    "PLA Basic", "PLA Matte", "PLA Silk", "PLA-CF", "PLA Metal", "PLA Marble",
    "PLA Wood",  "PLA Glow",  "PLA Galaxy", "PLA Aero", "PLA"};

// U+900F U+660E ("transparent") in UTF-8.
constexpr std::string_view transparent_cjk = "\xE9\x80\x8F\xE6\x98\x8E";




}  // namespace

std::string petg_name_piece(std::string_view upper_type, std::string_view name) {
    // Only letters and digits are kept, so "PETG-CF", "PETG CF" and "PETGCF" all match.
    const std::string letters = ascii_alnum_only(upper_type);
    if (contains(letters, "PETGCF")) {
        return "PETG-CF";
    }
    if (contains(letters, "PETGHF")) {
        return "PETG HF";
    }
    // The translucency word in CJK script is looked for in the name as written, since upper-casing
    // does not apply to it.
    if (contains(upper_type, "TRANSLUCENT") || contains(upper_type, "TRANSPARENT") ||
        contains(name, transparent_cjk)) {
        return "PETG Translucent";
    }
    return "PETG Basic";
}

std::string requested_material_type(const json& slot) {
    if (!slot.is_object()) {
        invalid("each source_materials slot must be an object");
    }
    // The name is read before the type check. A missing name yields whatever value_text makes of
    // null.
    const std::string name = value_text(member_or_null(slot, "name"));
    // An explicit material_type wins and is returned trimmed, even when empty. Only without one is
    // the type inferred from the name, with PETG checked before PLA, so "PETG" is not taken for
    // "PLA".
    if (const auto type = slot.find("material_type"); type != slot.end() && !type->is_null()) {
        if (!type->is_string()) {
            invalid("source_materials.material_type must be text");
        }
        return trim_whitespace(type->get_ref<const std::string&>());
    }
    const std::string upper = to_upper_copy(name);
    if (contains(upper, "PETG")) {
        return petg_name_piece(upper, name);
    }
    if (contains(upper, "PLA")) {
        return "PLA Basic";
    }
    return "";
}

json prepare_source_identity(const json& source_project, const json& request) {
    json result = source_project;
    // A project that already has profile ids, or any merge request, is returned as an unchanged
    // copy.
    if (result.is_object() && result.contains("filament_settings_id")) {
        return result;
    }
    if (request.is_object() && request.contains("merge_sources")) {
        return result;
    }
    if (!result.is_object() || !result.contains("default_filament_profile")) {
        invalid("source project has no material profile identity");
    }
    json profile = result.at("default_filament_profile");
    // A profile list contributes only its first entry.
    if (profile.is_array() && !profile.empty()) {
        profile = json(profile.at(0));
    }
    if (!profile.is_string() || profile.get_ref<const std::string&>().empty()) {
        invalid("source project has no material profile identity");
    }
    std::size_t slots = project_filament_count(result);
    // With no slots in the project, the count comes from source_materials, which must then be
    // present because at() throws otherwise.
    if (slots == 0) {
        slots = json_element_count(request.at("source_materials"));
    }
    result["filament_settings_id"] = repeated_json_array(profile, slots);
    if (result.contains("filament_type")) {
        return result;
    }
    const std::string upper_profile = to_upper_copy(profile.get<std::string>());
    // The built-in types come first in their listed order, then the requested types in request
    // order, and the first accepted candidate wins. For example, "GENERIC PETG-CF" is matched by
    // PETG-CF before PETG.
    std::vector<std::string> candidates(identity_material_types.begin(), identity_material_types.end());
    for (const json& slot : request.at("source_materials")) {
        if (!slot.is_object()) {
            continue;
        }
        const auto type = slot.find("material_type");
        if (type != slot.end() && type->is_string()) {
            std::string requested = to_upper_copy(trim_whitespace(type->get_ref<const std::string&>()));
            if (!requested.empty()) {
                candidates.push_back(std::move(requested));
            }
        }
    }
    for (const std::string& candidate : candidates) {
        if (first_occurrence_on_word_boundaries(upper_profile, candidate)) {
            // When no candidate matches, filament_type stays absent.
            result["filament_type"] = repeated_json_array(json(candidate), slots);
            break;
        }
    }
    return result;
}

// Requires write_policy "target_native_preset" and a material_profile_key. Every profile carrying
// that key and a set key is tried in turn. The first parameter set with that key and with
// non-empty managed keys and target parameters ends the search. Keys are added only on success.
bool has_native_material_parameters(const json& binding, const json& target, std::set<std::string>& managed_keys) {
    if (binding.value("write_policy", std::string()) != "target_native_preset" ||
        !binding.contains("material_profile_key")) {
        return false;
    }
    if (!target.is_object() || !target.contains("material_profiles") || !target.contains("target_parameter_sets")) {
        return false;
    }
    const json& profile_key = binding.at("material_profile_key");
    for (const json& profile : target.at("material_profiles")) {
        if (member_or_null(profile, "material_profile_key") != profile_key ||
            !profile.contains("target_parameter_set_key")) {
            continue;
        }
        const json& set_key = profile.at("target_parameter_set_key");
        for (const json& parameter_set : target.at("target_parameter_sets")) {
            const json managed = member_or_null(parameter_set, "managed_parameter_keys");
            if (member_or_null(parameter_set, "target_parameter_set_key") != set_key || empty_container(managed) ||
                empty_container(member_or_null(parameter_set, "target_parameters"))) {
                continue;
            }
            for (const json& key : managed) {
                // get<std::string> throws for a managed key that is not text.
                managed_keys.insert(key.get<std::string>());
            }
            return true;
        }
    }
    return false;
}

std::string substitute_pla_family_name(std::string name, std::string_view replacement) {
    std::string trimmed = trim_whitespace(name);
    if (trimmed.empty()) {
        return std::string(replacement);
    }
    // The first family in list order that appears anywhere in the name is replaced, once. For
    // example, "PLA Matte Red" with "PETG Basic" becomes "PETG Basic Red".
    for (const std::string_view family : pla_family_names) {
        if (const std::size_t position = trimmed.find(family); position != std::string::npos) {
            trimmed.replace(position, family.size(), replacement);
            return trimmed;
        }
    }
    return trimmed;
}

}  // namespace vornix::detail
