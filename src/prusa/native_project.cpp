/*
 * Turns a native project JSON into one checked shape. A bare config container, recognised by its
 * `configuration` and `preset` members, is first wrapped into a full project. The result must then
 * hold exactly one container at project version 1, and check_container inspects that container
 * before the project is returned. Only `normalized_project` is visible outside; it runs the wrap,
 * the shape check and the container check in that order.
 */
#include "prusa/native_project.hpp"

#include <utility>

#include "prusa/dialect.hpp"

namespace vornix::detail::prusa {
namespace {

bool is_single_container(const nlohmann::json& document) {
    return document.is_object() && document.contains("configuration") && document.contains("preset");
}

nlohmann::json wrap_single_container(nlohmann::json container) {
    // The bed list is set on the container itself before the container moves into the wrapper; the
    // tower and custom G-code start as null.
    nlohmann::json bed = {{"position_x", 0.0}, {"position_y", 0.0}, {"wipe_tower", nullptr}, {"custom_gcode", nullptr}};
    container["beds"] = nlohmann::json::array({std::move(bed)});
    // The identity is copied out before the container is moved into the array below, after which
    // `container` can no longer be read.
    nlohmann::json identity = container.at("preset").at("hw_config").at("config_id");
    nlohmann::json wrapped = nlohmann::json::object();
    wrapped["config_containers"] = nlohmann::json::array({std::move(container)});
    wrapped["objects"] = nlohmann::json::array();
    wrapped["project"] = {{"id", std::move(identity)}, {"version", 1}};
    return wrapped;
}

void check_container(const nlohmann::json& container) {
    const nlohmann::json& preset = container.at("preset");
    if (preset.at("hw_config").at("technology") != "fff") {
        throw_prusa_settings_error("only FFF hardware is supported");
    }
    const nlohmann::json& materials = preset.at("materials");
    if (!materials.is_array() || materials.empty()) {
        throw_prusa_settings_error("native material presets are missing");
    }
    const nlohmann::json& configuration = container.at("configuration");
    for (const char* group :
         {"print_settings", "toolprint_settings", "printer_settings", "filament_settings", "project_settings"}) {
        if (!configuration.at(group).is_object()) {
            throw_prusa_settings_error(std::string("native config group is invalid: ") + group);
        }
    }
    const nlohmann::json& filament_settings = configuration.at("filament_settings");
    // Each per-slot array needs one entry per material preset: with two presets, a `temperature`
    // array of length 3 fails.
    for (const char* member : {"temperature", "filament_type", "filament_colour"}) {
        const nlohmann::json& values = filament_settings.at(member);
        if (!values.is_array() || values.size() != materials.size()) {
            throw_prusa_settings_error("material arrays differ from native preset slot count");
        }
    }
}

}  // namespace

nlohmann::json normalized_project(nlohmann::json project) {
    if (is_single_container(project)) {
        project = wrap_single_container(std::move(project));
    }
    // Zero or several containers are rejected here too; a wrapped single container passes this
    // shape check.
    if (!project.is_object() || project.empty() || !project.contains("config_containers") ||
        !project.at("config_containers").is_array() || project.at("config_containers").size() != 1) {
        throw_prusa_settings_error(
            "requires one native FFF config container; multi-configuration projects are not yet supported");
    }
    if (project.at("project").at("version") != 1) {
        throw_prusa_settings_error("unsupported native project JSON version");
    }
    check_container(project.at("config_containers").at(0));
    return project;
}

}  // namespace vornix::detail::prusa
