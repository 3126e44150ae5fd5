/*
 * Applies caller-supplied wipe-tower settings to a normalised native project and returns the
 * changed copy. Every settings member name is checked before anything is written, so an unknown
 * member writes nothing. Later checks on `enabled`, `width_mm` and `positions` can throw after
 * earlier members were written. Those writes go only to the by-value copy, which is dropped when
 * an exception leaves the function. All writes go to the first config container: its print
 * settings and its `beds`.
 */
#include "prusa/tower_patch.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "data/json_shapes.hpp"
#include "prusa/dialect.hpp"
#include "prusa/native_numbers.hpp"
#include "prusa/native_project.hpp"

namespace vornix::detail::prusa {
namespace {

// Runs before any write, so `wall_type` or any other unknown name fails the patch before a value
// is touched.
void check_setting_names(const nlohmann::json& settings) {
    if (!settings.is_object()) {
        throw_prusa_settings_error("wipe tower settings require an object");
    }
    for (const auto& [name, value] : settings.items()) {
        if (name != "enabled" && name != "width_mm" && name != "positions" && name != "rotation_deg") {
            throw_prusa_settings_error("unknown wipe tower field '" + name + "'");
        }
    }
}

// A value that json_unsigned_integer does not accept becomes a settings error instead of a plate
// index.
std::uint64_t plate_index(const nlohmann::json& value) {
    const std::optional<std::uint64_t> index = json_unsigned_integer(value);
    if (!index) {
        throw_prusa_settings_error("wipe tower plate index must be a nonnegative integer");
    }
    return *index;
}

// A missing `rotation_deg` means 0.0, so positions given without it write towers with
// rotation_angle 0 rather than keeping an old angle.
double rotation(const nlohmann::json& settings) {
    return settings.contains("rotation_deg") ? native_numeric_value(settings.at("rotation_deg")) : 0.0;
}

void write_positions(nlohmann::json& container, const nlohmann::json& settings) {
    const nlohmann::json& positions = settings.at("positions");
    if (!positions.is_array()) {
        throw_prusa_settings_error("wipe tower positions must be an array");
    }
    // Plate indices already placed. With two beds, plate_index 2 fails as out of range and [0, 0]
    // fails on the second entry.
    std::set<std::uint64_t> seen;
    for (const nlohmann::json& entry : positions) {
        const std::uint64_t plate = plate_index(entry.at("plate_index"));
        nlohmann::json& beds = container.at("beds");
        // A null `beds` counts as zero beds, so every entry then fails the range check.
        const std::size_t bed_count = beds.is_null() ? 0 : beds.size();
        if (plate >= bed_count || !seen.insert(plate).second) {
            throw_prusa_settings_error("wipe tower plate index is absent or duplicated");
        }
        const double x = native_numeric_value(entry.at("x_mm"));
        const double y = native_numeric_value(entry.at("y_mm"));
        // Replaces the bed's whole tower object. Entries accepted before a later entry fails stay
        // written in the copy.
        beds.at(static_cast<std::size_t>(plate))["wipe_tower"] = {{"x", x}, {"y", y}, {"rotation_angle", rotation(settings)}};
    }
}

// Only towers that are already objects are turned, so a bed with a null tower stays without one.
// Each bed needs a `wipe_tower` member, or at() throws.
void turn_existing_towers(nlohmann::json& beds, const nlohmann::json& settings) {
    for (nlohmann::json& bed : beds) {
        nlohmann::json& tower = bed.at("wipe_tower");
        if (tower.is_object()) {
            tower["rotation_angle"] = rotation(settings);
        }
    }
}

}  // namespace

nlohmann::json patch_tower(nlohmann::json project, const nlohmann::json& settings) {
    project = normalized_project(std::move(project));
    check_setting_names(settings);
    nlohmann::json& container = project.at("config_containers").at(0);
    nlohmann::json& print_settings = container.at("configuration").at("print_settings");
    if (settings.contains("enabled")) {
        const nlohmann::json& enabled = settings.at("enabled");
        if (!enabled.is_boolean()) {
            throw_prusa_settings_error("wipe tower enabled must be a boolean");
        }
        print_settings["wipe_tower"] = enabled;
    }
    if (settings.contains("width_mm")) {
        const double width = native_numeric_value(settings.at("width_mm"));
        if (width <= 0.0) {
            throw_prusa_settings_error("wipe tower width must be positive");
        }
        print_settings["wipe_tower_width"] = width;
    }
    // When both members are present, `rotation_deg` reaches only the listed beds through their new
    // positions. Beds not listed keep their old angle.
    if (settings.contains("positions")) {
        write_positions(container, settings);
    } else if (settings.contains("rotation_deg")) {
        turn_existing_towers(container.at("beds"), settings);
    }
    return project;
}

}  // namespace vornix::detail::prusa
