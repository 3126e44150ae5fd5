/*
 * Builds the two outer pieces of the compose result. compose_effective_settings starts from the
 * four selection identifiers and copies a fixed list of keys from the composed project.
 * assemble_compose_output then wraps five members into one object: the project as JSON text, the
 * wipe tower dialect, the build item properties, the metadata defaults and those effective
 * settings. The build plate supplies the plate values, and the package dialect's optional
 * metadata_components adjusts the defaults.
 */
#include "composer/compose_result.hpp"

#include <array>
#include <utility>

#include "data/json_text.hpp"
#include "source_prep/validators.hpp"

namespace vornix::detail {
namespace {

using project_settings_internal::invalid;
using project_settings_internal::required_string;

// The declared size must equal the number of names, so adding a key means raising the 39 as well;
// with fewer names, the trailing elements would be null pointers handed to find.
constexpr std::array<const char*, 39> effective_setting_keys = {
    "version",
    "printer_settings_id",
    "printer_model",
    "printer_variant",
    "nozzle_diameter",
    "printable_area",
    "printable_height",
    "print_settings_id",
    "curr_bed_type",
    "layer_height",
    "initial_layer_print_height",
    "initial_layer_height",
    "sparse_infill_density",
    "sparse_infill_pattern",
    "brim_type",
    "brim_width",
    "enable_prime_tower",
    "prime_tower_width",
    "prime_tower_brim_width",
    "prime_tower_rib_wall",
    "prime_tower_rib_width",
    "prime_tower_extra_rib_length",
    "prime_tower_fillet_wall",
    "prime_tower_infill_gap",
    "wipe_tower_wall_type",
    "wipe_tower_rib_width",
    "wipe_tower_extra_rib_length",
    "wipe_tower_fillet_wall",
    "wipe_tower_cone_angle",
    "wipe_tower_rotation_angle",
    "wipe_tower_x",
    "wipe_tower_y",
    "bed_exclude_area",
    "extruder_printable_area",
    "filament_prime_volume",
    "prime_volume",
    "flush_volumes_vector",
    "filament_change_length",
    "filament_diameter",
};

}  // namespace

nlohmann::json compose_effective_settings(const nlohmann::json& project, const std::string& material_mode,
                                          const std::string& machine_uid, const std::string& nozzle_uid,
                                          const std::string& build_plate_uid) {
    // None of the copied keys share these four names, so the selection members are never
    // overwritten by project values.
    nlohmann::json settings = {
        {"material_mode", material_mode},
        {"machine_uid", machine_uid},
        {"nozzle_uid", nozzle_uid},
        {"build_plate_uid", build_plate_uid},
    };
    // A project that is not an object, such as null, yields only the four selection members.
    if (project.is_object()) {
        for (const char* key : effective_setting_keys) {
            // A key the project lacks is left out rather than written as null; a present value is
            // copied as it stands, reshaped arrays included.
            if (const auto value = project.find(key); value != project.end()) {
                settings[key] = *value;
            }
        }
    }
    return settings;
}

nlohmann::json assemble_compose_output(const nlohmann::json& project, const nlohmann::json& package_dialect,
                                       const nlohmann::json& build_plate, nlohmann::json wipe_tower_dialect,
                                       nlohmann::json effective_settings) {
    // These are the defaults when metadata_components is absent or not an object; both plate
    // values must be strings on the build plate.
    nlohmann::json defaults = {
        {"plate_value", required_string(build_plate, "plate_value", "build plate")},
        {"sidecar_bed_value", required_string(build_plate, "sidecar_value", "build plate")},
        {"identify_id", "1"},
        {"plate_summary", false},
    };
    nlohmann::json build_item_properties = nlohmann::json::object();
    const auto components = package_dialect.find("metadata_components");
    if (components != package_dialect.end() && components->is_object()) {
        if (components->contains("identify_id")) {
            // identify_id must be a JSON string here; nlohmann throws a type_error for any other
            // type.
            defaults["identify_id"] = components->at("identify_id").get<std::string>();
        }
        // Only the key's presence counts: a plate_summary of false still sets true.
        defaults["plate_summary"] = components->contains("plate_summary");
        // slice_uuid must be a boolean; only when it is true does the seed prefix become required.
        if (components->contains("slice_uuid") && components->at("slice_uuid").get<bool>()) {
            defaults["slice_uuid_seed_prefix"] =
                required_string(*components, "slice_uuid_seed_prefix", "metadata components");
        }
        if (components->contains("build_item_properties")) {
            const nlohmann::json& properties = components->at("build_item_properties");
            if (!properties.is_object()) {
                invalid("package dialect metadata_components.build_item_properties must be an object");
            }
            build_item_properties = properties;
        }
    }
    return {
        {"project_settings_json", dump_json(project)},
        {"wipe_tower_dialect", std::move(wipe_tower_dialect)},
        {"build_item_properties", std::move(build_item_properties)},
        {"metadata_defaults", std::move(defaults)},
        {"effective_settings", std::move(effective_settings)},
    };
}

}  // namespace vornix::detail
