/*
 * Reads a normalised native project into the shared settings vocabulary. `summary` starts from a
 * copy of the print settings and lays the first per-tool value of each tool setting over it. It
 * then adds printer, material, bed, tower and prime-volume values read from the first container's
 * configuration, preset and beds. `material_slots` builds that summary to take its colours and
 * pairs them with the material presets by position. Neither function changes the project.
 */
#include "prusa/project_summary.hpp"

#include <cstdint>
#include <string>

#include "prusa/native_numbers.hpp"
#include "prusa/prime_volume.hpp"
#include "source_prep/json_values.hpp"

namespace vornix::detail::prusa {
namespace {

using object_t = nlohmann::json::object_t;
using array_t = nlohmann::json::array_t;

const nlohmann::json& config_container(const nlohmann::json& project) { return project.at("config_containers").at(0); }

nlohmann::json printable_area(const nlohmann::json& bed_shape) {
    nlohmann::json area = nlohmann::json::array();
    for (const nlohmann::json& point : bed_shape.get_ref<const array_t&>()) {
        // Read in order: the operands of '+' have no order of their own.
        const double x = native_numeric_value(point.at(0));
        const double y = native_numeric_value(point.at(1));
        // Each bed point becomes the x text, the letter x, then the y text, each number in the
        // dialect's decimal form.
        area.push_back(format_decimal(x) + "x" + format_decimal(y));
    }
    return area;
}

nlohmann::json nozzle_diameters(const nlohmann::json& hardware) {
    nlohmann::json diameters = nlohmann::json::array();
    // Tools are keyed by their decimal index text, from "0" up to one below `tool_count`.
    for (std::uint64_t tool = 0; tool < native_count(hardware.at("tool_count")); ++tool) {
        diameters.push_back(hardware.at("tools").at(std::to_string(tool)).at("features").at("nozzle_diameter"));
    }
    return diameters;
}

// The first layer height is a float-or-percent object; a percentage is of the
// layer height.
double initial_layer_height(const nlohmann::json& settings) {
    const nlohmann::json& first_layer = settings.at("first_layer_height");
    static_cast<void>(first_layer.get_ref<const object_t&>());  // any other form is the library's type error
    double height = native_numeric_value(first_layer);
    if (first_layer.contains("is_percent") && first_layer.at("is_percent").get<bool>()) {
        // Example: a layer height of 0.2 with a first layer of 150 percent gives 0.2 / 100 * 150 =
        // 0.3.
        height = native_numeric_value(settings.at("layer_height")) / 100 * height;
    }
    return height;
}

void copy_tower_position(const nlohmann::json& beds, nlohmann::json& result) {
    // A project without beds has no tower position to report.
    if (beds.is_array() && beds.empty()) {
        return;
    }
    // Only the first bed is read, and only when its `wipe_tower` is an object.
    const nlohmann::json& first_bed = beds.at(0);
    if (!first_bed.is_object() || !first_bed.contains("wipe_tower") || !first_bed.at("wipe_tower").is_object()) {
        return;
    }
    const nlohmann::json& tower = first_bed.at("wipe_tower");
    result["wipe_tower_x"] = tower.at("x");
    result["wipe_tower_y"] = tower.at("y");
    result["wipe_tower_rotation_angle"] = tower.at("rotation_angle");
}

}  // namespace

nlohmann::json summary(const nlohmann::json& normalized_project) {
    const nlohmann::json& container = config_container(normalized_project);
    const nlohmann::json& configuration = container.at("configuration");
    const nlohmann::json& hardware = container.at("preset").at("hw_config");
    const nlohmann::json& printer_settings = configuration.at("printer_settings");

    // Keys of this copy keep their native names; the renamed entries below are added beside them.
    nlohmann::json result = configuration.at("print_settings").get_ref<const object_t&>();
    for (const auto& [key, per_tool] : configuration.at("toolprint_settings").get_ref<const object_t&>()) {
        // Empty or non-array per-tool values leave the print setting as it was.
        if (per_tool.is_array() && !per_tool.empty()) {
            result[key] = per_tool.front();
        }
    }
    result["printer_model"] = hardware.at("model");
    result["printer_settings_id"] = hardware.at("config_name");
    nlohmann::json names = nlohmann::json::array();
    for (const nlohmann::json& material : container.at("preset").at("materials").get_ref<const array_t&>()) {
        names.push_back(material.at("name"));
    }
    result["filament_settings_id"] = std::move(names);
    // Colours come from the project settings, while types come from the filament settings.
    result["filament_colour"] = configuration.at("project_settings").at("extruder_colour");
    result["filament_type"] = configuration.at("filament_settings").at("filament_type");
    result["printable_area"] = printable_area(printer_settings.at("bed_shape"));
    result["printable_height"] = printer_settings.at("max_print_height");
    result["nozzle_diameter"] = nozzle_diameters(hardware);
    // The height is read from `result`, so a `layer_height` taken from the per-tool overlay above
    // is the one a percentage uses.
    result["initial_layer_print_height"] = initial_layer_height(result);
    // The value is stored as the text "1" or "0", not as a boolean.
    result["enable_prime_tower"] = result.at("wipe_tower").get<bool>() ? "1" : "0";
    nlohmann::json tower_width = result.at("wipe_tower_width");
    nlohmann::json tower_brim_width = result.at("wipe_tower_brim_width");
    result["prime_tower_width"] = std::move(tower_width);
    result["prime_tower_brim_width"] = std::move(tower_brim_width);
    // The extra spacing is a percentage: a value of 100 becomes 1.
    result["prime_tower_infill_gap"] = native_numeric_value(result.at("wipe_tower_extra_spacing")) / 100;
    result["prime_volume"] = native_multi_material_summary(configuration);
    result["curr_bed_type"] = hardware.at("sheet").at("type");
    result["min_layer_height"] = member_or_null(printer_settings, "min_layer_height");
    result["max_layer_height"] = member_or_null(printer_settings, "max_layer_height");
    copy_tower_position(container.at("beds"), result);
    return result;
}

nlohmann::json material_slots(const nlohmann::json& normalized_project) {
    // The whole summary is built here only for its colours, so any error it raises also fails this
    // call.
    const nlohmann::json project_summary = summary(normalized_project);
    const nlohmann::json& colours = project_summary.at("filament_colour");
    const nlohmann::json& materials = config_container(normalized_project).at("preset").at("materials");
    nlohmann::json slots = nlohmann::json::array();
    for (std::size_t index = 0; index < materials.size(); ++index) {
        const nlohmann::json& material = materials.at(index);
        slots.push_back({{"slot_id", static_cast<std::uint64_t>(index)},
                         {"slot_name", material.at("name")},
                         {"preview_color", colours.at(index)},
                         {"material_id", material.at("id")}});
    }
    return slots;
}

}  // namespace vornix::detail::prusa
