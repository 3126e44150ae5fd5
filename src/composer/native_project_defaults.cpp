/*
 * Prepares a source project for native-preset composition and does nothing in any other material
 * mode. A project that already has filament_settings_id only has a registry difference list
 * widened. Any other project must be a registry machine template, which is rebuilt into project
 * settings: its source identity is prepared, it gets one filament_settings_id per filament_type
 * taken from the first default_filament_profile, template-only keys are dropped, name and origin
 * are set, and version and the machine binding's string defaults fill missing members.
 */
#include "composer/native_project_defaults.hpp"

#include <array>

#include "source_prep/difference_lists.hpp"
#include "source_prep/source_identity.hpp"
#include "source_prep/validators.hpp"

namespace vornix::detail {
namespace {

using namespace project_settings_internal;

// Template-only keys, removed once the template has become project settings.
constexpr std::array<const char*, 4> registry_template_drop_keys = {"type", "instantiation", "inherits",
                                                                      "setting_id"};

// The list key and its 1 + N + 1 layout are the registry's own, whatever the
// target's filament snapshot declares.
void expand_registry_difference_list(bool registry, nlohmann::json& project) {
    if (!registry || !project.is_object()) {
        return;
    }
    const auto list = project.find("different_settings_to_system");
    // Only a list of exactly one entry is widened, so a list that is already widened is left alone
    // and a second call adds nothing.
    if (list == project.end() || !list->is_array() || list->size() != 1) {
        return;
    }
    // For N slots the list grows from 1 to N + 2 entries, the new ones empty: 3 slots give 5
    // entries.
    const std::size_t slots = json_element_count(project.at("filament_settings_id"));
    for (std::size_t entry = 0; entry < slots + 1; ++entry) {
        list->push_back("");
    }
}

}  // namespace

void apply_native_project_defaults(nlohmann::json& project, const nlohmann::json& machine_binding,
                                   const std::string& material_mode, const nlohmann::json& request) {
    if (material_mode != "target_native_preset") {
        return;
    }
    const nlohmann::json source_profile = request.value("source_profile", nlohmann::json::object());
    const std::string type = project.value("type", std::string());
    // A project whose own type is "machine" counts as a registry source even without the request's
    // flag.
    const bool registry = type == "machine" || source_profile.value("registry", false);
    if (project.contains("filament_settings_id")) {
        expand_registry_difference_list(registry, project);
        return;
    }
    if (!registry) {
        invalid("native source without filament_settings_id must be a registry machine template");
    }
    // prepare_source_identity returns a new project that replaces the old one, and filament_type
    // is read from that result.
    project = prepare_source_identity(project, request);
    const auto filament_types = required_string_array(project, "filament_type", "project");
    if (filament_types.empty()) {
        invalid("registry machine template has no filament slots");
    }
    const nlohmann::json& default_profile = required_member(project, "default_filament_profile", "project");
    if (!default_profile.is_array() || default_profile.empty() || !default_profile.front().is_string()) {
        invalid("registry machine template has no default material identity");
    }
    project["filament_settings_id"] = nlohmann::json::array();
    // Every slot gets the same identity: a template with three filament types gets three copies of
    // its first default profile.
    const nlohmann::json identity = project.at("default_filament_profile").front();
    for (std::size_t slot = 0; slot < filament_types.size(); ++slot) {
        project["filament_settings_id"].push_back(identity);
    }
    for (const char* key : registry_template_drop_keys) {
        project.erase(key);
    }
    project["name"] = "project_settings";
    project["from"] = "project";
    // The project's own version wins; source_version only fills a gap.
    if (!project.contains("version") && machine_binding.is_object() && machine_binding.contains("source_version")) {
        project["version"] = required_string(machine_binding, "source_version", "machine binding");
    }
    const nlohmann::json defaults = machine_binding.value("native_project_defaults", nlohmann::json::object());
    if (!defaults.is_object()) {
        invalid("native project defaults must be a source-bound object");
    }
    // Defaults never overwrite existing members, yet a non-string default is refused even when its
    // key is already present.
    for (const auto& member : defaults.items()) {
        if (!member.value().is_string()) {
            invalid("native project default must be a string: " + member.key());
        }
        if (!project.contains(member.key())) {
            project[member.key()] = member.value();
        }
    }
    // Runs after filament_settings_id is built, because the widening counts that array's entries.
    expand_registry_difference_list(registry, project);
}

}  // namespace vornix::detail
