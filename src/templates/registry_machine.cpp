/*
 * Merges a registry machine's settings into a base project to form project settings.
 * assemble_project_settings always copies the identity keys. For compatibility templates or
 * FlashStudio it also copies machine settings, merges the difference lists and applies the
 * registry's filament profile. It then renames nozzle-size profile links, sets or raises the
 * version, erases the template keys and stamps name and from. Values taken from the registry pass
 * through registry_value, and version raising compares dotted decimal components numerically, so
 * "1.10" ranks above "1.9".
 */
#include "templates/registry_machine.hpp"

#include <set>
#include <string_view>
#include <vector>

#include "source_prep/difference_lists.hpp"
#include "templates/template_key_sets.hpp"
#include "templates/template_values.hpp"

namespace vornix::detail {
namespace {

// Registry machines store the printable area's corners with stray blanks or
// as numbers; the project holds trimmed texts.
nlohmann::json registry_value(const std::string& key, const nlohmann::json& value) {
    // Only a printable_area array is converted, each corner becoming trimmed text, so " 0x0 "
    // becomes "0x0"; every other value is copied as it is.
    if (key != "printable_area" || !value.is_array()) {
        return value;
    }
    nlohmann::json corners = nlohmann::json::array();
    for (const nlohmann::json& corner : value) {
        corners.push_back(trim_space(json_scalar_text(corner)));
    }
    return corners;
}

void copy_registry_keys(nlohmann::json& project, const nlohmann::json& registry_machine,
                        const std::set<std::string>& keys) {
    // A non-object registry machine leaves the project untouched.
    if (!registry_machine.is_object()) {
        return;
    }
    for (const std::string& key : keys) {
        const auto member = registry_machine.find(key);
        // Keys the machine lacks keep the project's value.
        if (member != registry_machine.end()) {
            project[key] = registry_value(key, *member);
        }
    }
}

bool is_machine_setting(const std::string& key) {
    // A key counts as a machine setting when it is listed in registry_machine_keys or starts with
    // "extruder_" or "machine_".
    return registry_machine_keys.contains(key) || key.starts_with("extruder_") || key.starts_with("machine_");
}

void copy_machine_settings(nlohmann::json& project, const nlohmann::json& registry_machine, bool every_member) {
    if (!registry_machine.is_object()) {
        return;
    }
    for (const auto& [key, value] : registry_machine.items()) {
        // With every_member set, used for FlashStudio, all registry members overwrite the project,
        // including members that are not machine settings.
        if (every_member || is_machine_setting(key)) {
            project[key] = registry_value(key, value);
        }
    }
}

// The registry machine's differences join the first entry of the project's
// list; later entries are kept as texts.
void merge_difference_list(nlohmann::json& project, const nlohmann::json& registry_machine) {
    if (!registry_machine.is_object() || !registry_machine.contains("different_settings_to_system")) {
        return;
    }
    std::set<std::string> tokens;
    collect_difference_tokens(registry_machine.at("different_settings_to_system"), tokens);
    const nlohmann::json current = project.value("different_settings_to_system", nlohmann::json());
    nlohmann::json merged = nlohmann::json::array();
    // Entries become texts, and entries rejected by json_truthy become empty texts, so later
    // entries are kept as texts.
    if (current.is_array()) {
        for (const nlohmann::json& entry : current) {
            merged.push_back(json_truthy(entry) ? json_scalar_text(entry) : std::string());
        }
        // An empty list with no registry tokens stays an empty array; otherwise an empty first
        // entry is created to hold the tokens.
        if (!merged.empty() || !tokens.empty()) {
            if (merged.empty()) {
                merged.push_back(std::string());
            }
            // The first entry's own tokens join the registry's, and the sorted set is rendered
            // back into that entry.
            collect_difference_tokens(merged.at(0), tokens);
            merged.at(0) = render_difference_tokens(tokens);
        }
    } else {
        // A list that is not an array is read for tokens and replaced by a one-entry array, or by
        // an empty array when no tokens result.
        collect_difference_tokens(current, tokens);
        if (!tokens.empty()) {
            merged.push_back(render_difference_tokens(tokens));
        }
    }
    project["different_settings_to_system"] = std::move(merged);
}

// The first filament profile that the registry machine names replaces every
// filament profile of the project.
void apply_registry_filament_profile(nlohmann::json& project, const nlohmann::json& registry_machine) {
    // filament_settings_id is preferred; default_filament_profile is used when json_truthy rejects
    // it.
    nlohmann::json source = registry_machine.value("filament_settings_id", nlohmann::json());
    if (!json_truthy(source)) {
        source = registry_machine.value("default_filament_profile", nlohmann::json());
    }
    std::string name;
    if (source.is_array()) {
        if (source.empty()) {
            return;
        }
        const nlohmann::json& first = source.at(0);
        // Only the first entry of an array is used.
        name = json_truthy(first) ? json_scalar_text(first) : std::string();
    } else if (source.is_string()) {
        name = source.get<std::string>();
    } else {
        return;
    }
    name = trim_space(name);
    // The profile is never added; the project must already hold filament_settings_id.
    if (name.empty() || !project.is_object() || !project.contains("filament_settings_id")) {
        return;
    }
    nlohmann::json& profiles = project.at("filament_settings_id");
    // Every array slot is replaced, while a plain string is replaced only when it is not blank.
    if (profiles.is_array()) {
        for (nlohmann::json& profile : profiles) {
            profile = name;
        }
    } else if (profiles.is_string() && !trim_space(profiles.get_ref<const std::string&>()).empty()) {
        profiles = name;
    }
}

void rename_nozzle_profiles(nlohmann::json& project, const nlohmann::json& registry_machine,
                            const nlohmann::json& options) {
    const std::string legacy = member_text(options, "legacy_nozzle_size");
    const std::string size = member_text(options, "registry_nozzle_size");
    // Equal sizes mean no profile needs renaming, so nothing here runs.
    if (legacy == size) {
        return;
    }
    std::string printer = member_text(registry_machine, "printer_model");
    if (printer.empty()) {
        printer = member_text(project, "printer_model");
    }
    printer = trim_space(printer);
    if (printer.empty()) {
        return;
    }
    // The registry's default profile keys are copied only when the nozzle size changes.
    copy_registry_keys(project, registry_machine, registry_default_profile_keys);
    // For printer "X1", legacy "0.4" and size "0.6", the text "X1 0.4 nozzle" becomes "X1 0.6
    // nozzle" in each profile link key.
    const std::string old_profile = printer + " " + legacy + " nozzle";
    const std::string new_profile = printer + " " + size + " nozzle";
    for (const std::string& key : profile_link_keys) {
        if (!project.is_object()) {
            break;
        }
        const auto member = project.find(key);
        if (member != project.end()) {
            replace_in_json_string(*member, old_profile, new_profile);
        }
    }
    apply_registry_filament_profile(project, registry_machine);
}

// Decimal components without leading zeros; empty unless every component is
// made of digits only.
std::vector<std::string> version_components(const nlohmann::json& value) {
    // For "01.10.0" the result is {"1", "10", "0"}. A piece with another character, such as "1.x",
    // or an empty piece, such as "1..2", gives an empty result.
    const std::string text = json_truthy(value) ? json_scalar_text(value) : std::string();
    std::vector<std::string> components;
    std::size_t from = 0;
    while (true) {
        const std::size_t dot = text.find('.', from);
        // When no dot remains, dot - from covers the rest of the text, so substr takes the final
        // piece.
        const std::string_view piece = std::string_view(text).substr(from, dot - from);
        if (piece.empty() || piece.find_first_not_of("0123456789") != std::string_view::npos) {
            return {};
        }
        const std::size_t first_digit = piece.find_first_not_of('0');
        components.emplace_back(first_digit == std::string_view::npos ? "0" : piece.substr(first_digit));
        if (dot == std::string::npos) {
            return components;
        }
        from = dot + 1;
    }
}

// Numeric order: a component with fewer digits is smaller.
bool version_less(const std::vector<std::string>& left, const std::vector<std::string>& right) {
    for (std::size_t index = 0; index < left.size() && index < right.size(); ++index) {
        // A component with fewer digits is smaller, so "9" ranks below "10" without converting to
        // integers.
        if (left[index].size() != right[index].size()) {
            return left[index].size() < right[index].size();
        }
        if (left[index] != right[index]) {
            return left[index] < right[index];
        }
    }
    // When one is a prefix of the other, the shorter ranks lower, so 1.2 is below 1.2.0.
    return left.size() < right.size();
}

void raise_version(nlohmann::json& project, const std::string& source_version) {
    const std::vector<std::string> current = version_components(project.value("version", nlohmann::json()));
    const std::vector<std::string> source = version_components(source_version);
    // The source version is written when it is valid and not lower than the current one, so equal
    // versions are rewritten and an unreadable current version is replaced. Current "1.10" with
    // source "1.9" is kept.
    if (!source.empty() && (current.empty() || !version_less(source, current))) {
        project["version"] = source_version;
    }
}

}  // namespace

nlohmann::json assemble_project_settings(nlohmann::json project, const nlohmann::json& registry_machine,
                                         const nlohmann::json& options, const std::string& template_kind) {
    // The slicer id is trimmed before the comparison, so surrounding blanks still match
    // FlashStudio.
    const bool flash_studio = trim_space(member_text(options, "slicer_id")) == "FlashStudio";
    const bool compatibility = template_kind == "compatibility";

    copy_registry_keys(project, registry_machine, registry_identity_keys);
    if (compatibility || flash_studio) {
        copy_machine_settings(project, registry_machine, flash_studio);
        merge_difference_list(project, registry_machine);
        apply_registry_filament_profile(project, registry_machine);
    }
    rename_nozzle_profiles(project, registry_machine, options);

    const std::string source_version = member_text(options, "source_version");
    // FlashStudio projects keep whatever version the copies above left.
    if (!flash_studio && !source_version.empty()) {
        if (compatibility) {
            // Compatibility templates take the source version even when it is lower than the
            // project's.
            project["version"] = source_version;
        } else {
            raise_version(project, source_version);
        }
    }

    // Erased after every copy, so registry values for these keys do not reach the result.
    for (const std::string_view key : template_erased_keys) {
        project.erase(std::string(key));
    }
    project["name"] = "project_settings";
    project["from"] = "project";
    return project;
}

}  // namespace vornix::detail
