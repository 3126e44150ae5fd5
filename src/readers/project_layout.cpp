/*
 * Builds the layout object of printer, bed, layer and wipe-tower inputs from a source project and
 * a target. read_project_layout parses both texts and, for a target that prusa::is_target accepts,
 * swaps the project for the summary of its normalized form. It then calls read_layout_inputs,
 * which first fills the target's tower defaults into the project and then reads the project
 * settings. Absent or unreadable settings take fixed fallbacks or floors, and the target's
 * package_dialect picks the keys and flags of the tower rules.
 */
#include "readers/project_layout.hpp"

#include <cmath>
#include <optional>
#include <vector>

#include "data/json_text.hpp"
#include "prusa/dialect.hpp"
#include "prusa/native_project.hpp"
#include "prusa/project_summary.hpp"
#include "readers/point_lists.hpp"
#include "readers/reader_checks.hpp"
#include "readers/setting_values.hpp"
#include "source_prep/ascii_text.hpp"
#include "source_prep/difference_lists.hpp"
#include "source_prep/tower_defaults.hpp"

namespace vornix::detail {
namespace {

constexpr double pi = 3.141592653589793;
constexpr double default_purge_volume = 45.0;
constexpr double default_filament_diameter = 1.75;
// Floors for layer_height, tower_width and the spacing ratio; a smaller reading, or NaN, is raised
// to them.
constexpr double smallest_layer_height = 0.01;
constexpr double smallest_tower_width = 2.0;
constexpr double smallest_spacing_ratio = 0.01;

// A project setting, null when absent; a project that is not an object fails
// with the library's type error on its first read.
nlohmann::json setting(const nlohmann::json& project, const std::string& key) {
    return project.value(key, nlohmann::json());
}

// Only a value with no number takes the fallback; an array is read by its first element, so [] or
// ["abc"] gives the fallback while 0 stays 0.
double number_or(const nlohmann::json& value, double fallback) { return number_of_value(value).value_or(fallback); }

// Each element's number, 0 where it has none; a value that is no array
// stands for itself.
std::vector<double> number_list_of(const nlohmann::json& value) {
    // An absent setting arrives as null and becomes [0], not an empty list, so
    // max_number_or_default uses its fallback only for an empty array.
    std::vector<double> numbers;
    if (!value.is_array()) {
        numbers.push_back(number_or(value, 0.0));
        return numbers;
    }
    for (const nlohmann::json& element : value) {
        numbers.push_back(number_or(element, 0.0));
    }
    return numbers;
}

// Only a strictly better element replaces the first, so a leading NaN stays
// and later NaNs are skipped.
template <typename Better>
double best_of(const std::vector<double>& numbers, Better better) {
    double best = numbers.front();
    for (std::size_t index = 1; index < numbers.size(); ++index) {
        if (better(numbers[index], best)) {
            best = numbers[index];
        }
    }
    return best;
}

double max_number_or_default(const nlohmann::json& value, double fallback) {
    const std::vector<double> numbers = number_list_of(value);
    // Example: [0.4, "0.6", "x"] reads as [0.4, 0.6, 0] and gives 0.6.
    return numbers.empty() ? fallback : best_of(numbers, [](double a, double b) { return a > b; });
}

// Keeps finite numbers above zero, or returns null when none is left. The layer bounds use it
// crosswise: min_layer_height [0.04, 0.08] gives 0.08 and max_layer_height [0.3, 0.28] gives 0.28,
// the narrowest range over all entries.
nlohmann::json extreme_positive_number(const nlohmann::json& value, bool largest) {
    std::vector<double> positive;
    for (const double number : number_list_of(value)) {
        if (std::isfinite(number) && number > 0) {
            positive.push_back(number);
        }
    }
    if (positive.empty()) {
        return nullptr;
    }
    return largest ? best_of(positive, [](double a, double b) { return a > b; })
                   : best_of(positive, [](double a, double b) { return a < b; });
}

// The tower wall types the target offers, by name.
nlohmann::json tower_wall_types(const nlohmann::json& target) {
    // A missing or non-object level above wall_type gives [], but a wall_type without an object
    // member "values" fails with a reader error.
    nlohmann::json names = nlohmann::json::array();
    const auto dialect = target.find("package_dialect");
    if (dialect == target.end() || !dialect->is_object()) {
        return names;
    }
    const auto tower = dialect->find("wipe_tower");
    if (tower == dialect->end() || !tower->is_object()) {
        return names;
    }
    const auto wall_type = tower->find("wall_type");
    if (wall_type == tower->end()) {
        return names;
    }
    for (const auto& [name, ignored] : required_object_member(*wall_type, "values", "wipe tower wall_type").items()) {
        names.push_back(name);
    }
    return names;
}

// An empty object when absent, so the dialect lookups below fall back to their defaults.
nlohmann::json placement_dialect(const nlohmann::json& target) {
    const auto dialect = target.find("package_dialect");
    if (dialect != target.end() && dialect->is_object() && dialect->contains("wipe_tower_placement")) {
        return dialect->at("wipe_tower_placement");
    }
    return nlohmann::json::object();
}

bool is_orca_family(const std::string& slicer_id) {
    return slicer_id == "OrcaSlicer" || slicer_id == "ElegooSlicer" || slicer_id == "SnapmakerOrca";
}

// First match wins: a dialect-named wall_type_key compared with its rib value; for the Orca
// family, wipe_tower_wall_type against "rib"; otherwise prefix + "_rib_wall" as "1" or "true".
// Comparisons are lower-cased, so "Rib" counts.
bool uses_rib_wall(const nlohmann::json& project, const nlohmann::json& dialect, const std::string& slicer_id,
                   const std::string& prefix) {
    const std::string wall_type_key = dialect.value("wall_type_key", std::string());
    if (!wall_type_key.empty()) {
        const std::string rib_value = dialect.value("wall_type_rib_value", std::string("rib"));
        return ascii_lower(value_text(setting(project, wall_type_key))) == ascii_lower(rib_value);
    }
    if (is_orca_family(slicer_id)) {
        return ascii_lower(value_text(setting(project, "wipe_tower_wall_type"))) == "rib";
    }
    const std::string flag = ascii_lower(value_text(setting(project, prefix + "_rib_wall")));
    return flag == "1" || flag == "true";
}

// Tried in order: for BambuStudio a positive largest filament_prime_volume raised to at least 45;
// a positive prime_volume; that largest filament_prime_volume; the largest positive
// flush_volumes_vector entry; else 45. Example: filament_prime_volume [30, 20] without
// prime_volume gives 45 for BambuStudio and 30 otherwise.
double purge_volume(const nlohmann::json& project, const std::string& slicer_id) {
    const double prime_volumes = max_number_or_default(setting(project, "filament_prime_volume"), 0.0);
    if (slicer_id == "BambuStudio" && prime_volumes > 0) {
        return prime_volumes > default_purge_volume ? prime_volumes : default_purge_volume;
    }
    const std::optional<double> prime_volume = number_of_value(setting(project, "prime_volume"));
    if (prime_volume && *prime_volume > 0) {
        return *prime_volume;
    }
    if (prime_volumes > 0) {
        return prime_volumes;
    }
    const double flush_volume = max_number_or_default(setting(project, "flush_volumes_vector"), 0.0);
    return flush_volume > 0 ? flush_volume : default_purge_volume;
}

bool has_no_model_brim(const nlohmann::json& project) {
    const std::string brim_type = ascii_lower(trim_whitespace(value_text(setting(project, "brim_type"))));
    return brim_type == "no_brim" || brim_type == "none" || brim_type == "0";
}

// A gap stored as a ratio, a percentage, or a whole-number percentage above 10.
double spacing_ratio(const nlohmann::json& project, const std::string& key) {
    nlohmann::json value = setting(project, key);
    if (value.is_array() && !value.empty()) {
        value = nlohmann::json(value.front());
    }
    std::string text = trim_whitespace(value_text(value));
    const bool percentage = !text.empty() && text.back() == '%';
    if (percentage) {
        text.pop_back();
    }
    const std::optional<double> number = number_of_value(text);
    double ratio = 0.0;
    // Examples: "15%" and "15" give 0.15 and "0.5" stays 0.5, but "10" stays 10 since only numbers
    // above 10 count as percentages; unreadable text gives 0.01 with a % and 1.0 without.
    if (!number) {
        ratio = percentage ? 0.01 : 1.0;
    } else if (percentage || *number > 10) {
        ratio = *number / 100;
    } else {
        ratio = *number;
    }
    return ratio > smallest_spacing_ratio ? ratio : smallest_spacing_ratio;
}

// Elements giving fewer than three points are dropped; a non-array setting gives [].
nlohmann::json extruder_printable_areas(const nlohmann::json& value) {
    nlohmann::json areas = nlohmann::json::array();
    if (!value.is_array()) {
        return areas;
    }
    for (const nlohmann::json& element : value) {
        const BedPolygon area = parse_point_list(element);
        if (area.size() >= 3) {
            areas.push_back(polygon_json(area));
        }
    }
    return areas;
}

nlohmann::json polygon_list_json(const std::vector<BedPolygon>& polygons) {
    nlohmann::json list = nlohmann::json::array();
    for (const BedPolygon& polygon : polygons) {
        list.push_back(polygon_json(polygon));
    }
    return list;
}

nlohmann::json optional_number(const std::optional<double>& number) {
    return number ? nlohmann::json(*number) : nlohmann::json();
}

struct PreviewGuard {
    bool enabled = false;
    double margin = 0.0;
};

// The margin is base_margin_mm (0 when absent) plus the number of the project setting named by
// brim_key, or 0: base 2 and a brim of 5 give 7.
PreviewGuard preview_guard(const nlohmann::json& project, const nlohmann::json& dialect) {
    const auto guard = dialect.find("native_preview_x_guard");
    if (guard == dialect.end()) {
        return {};
    }
    if (!guard->is_object()) {
        throw_source_material_slots_error(
            "target.package_dialect.wipe_tower_placement.native_preview_x_guard must be an object");
    }
    const std::string brim_key = guard->value("brim_key", std::string());
    const double base_margin = guard->value("base_margin_mm", 0.0);
    return {true, base_margin + number_or(setting(project, brim_key), 0.0)};
}

}  // namespace

// The contract and slicer_id are checked before apply_source_tower_defaults changes `project`, so
// a bad target fails with the project unchanged.
nlohmann::json read_layout_inputs(nlohmann::json& project, const nlohmann::json& target) {
    const nlohmann::json& contract = required_object_member(target, "target_contract", "target");
    const std::string slicer_id = required_text_member(contract, "slicer_id", "target.target_contract");
    apply_source_tower_defaults(project, target);
    const nlohmann::json dialect = placement_dialect(target);
    const nlohmann::json wall_types = tower_wall_types(target);
    const nlohmann::json nozzle_diameter = setting(project, "nozzle_diameter");
    // This prefix forms the rib flag, rib width and extra rib length keys unless the dialect names
    // them.
    const std::string prefix = slicer_id == "BambuStudio" ? "prime_tower" : "wipe_tower";
    const bool rib_wall = uses_rib_wall(project, dialect, slicer_id, prefix);
    const double purge = purge_volume(project, slicer_id);
    const double change_length = max_number_or_default(setting(project, "filament_change_length"), 0.0);
    double diameter = max_number_or_default(setting(project, "filament_diameter"), default_filament_diameter);
    // An absent diameter reads as 0, not 1.75 (see number_list_of), so this restores 1.75; a
    // negative value does too.
    if (diameter <= 0) {
        diameter = default_filament_diameter;
    }
    const bool no_model_brim = has_no_model_brim(project);
    const double tower_brim_width = number_or(setting(project, "prime_tower_brim_width"), 0.0);
    const double spacing = spacing_ratio(project, dialect.value("depth_spacing_key", std::string("prime_tower_infill_gap")));
    const nlohmann::json extruder_areas = extruder_printable_areas(setting(project, "extruder_printable_area"));
    const std::optional<double> initial_layer_height = number_of_value(setting(project, "initial_layer_print_height"));
    const std::string rib_width_key = dialect.value("rib_width_key", prefix + "_rib_width");
    const std::string extra_rib_length_key = dialect.value("extra_rib_length_key", prefix + "_extra_rib_length");
    // Null when the dialect has no rib_body_geometry; otherwise true only for a rib wall with
    // "square_from_planned_depth".
    nlohmann::json square_rib_body;
    if (const auto geometry = dialect.find("rib_body_geometry"); geometry != dialect.end()) {
        square_rib_body = rib_wall && *geometry == nlohmann::json("square_from_planned_depth");
    }
    const PreviewGuard guard = preview_guard(project, dialect);

    nlohmann::json layout = nlohmann::json::object();
    layout["printer_model"] = setting(project, "printer_model");
    layout["printer_settings_id"] = setting(project, "printer_settings_id");
    layout["bed_type"] = setting(project, "curr_bed_type");
    const nlohmann::json printable_area = setting(project, "printable_area");
    layout["printable_area"] = printable_area.is_array() ? polygon_json(parse_polygon(printable_area))
                                                         : nlohmann::json::array();
    layout["bed_exclusions"] = polygon_list_json(parse_polygon_list(setting(project, "bed_exclude_area")));
    layout["extruder_printable_areas"] = extruder_areas;
    layout["nozzle_diameters"] = number_list_of(nozzle_diameter);
    // A scalar, absent or empty nozzle_diameter counts as one extruder, while nozzle_diameters is
    // then [] for an empty array and one number otherwise.
    layout["extruder_count"] = nozzle_diameter.is_array() && !nozzle_diameter.empty()
                                   ? static_cast<std::uint64_t>(nozzle_diameter.size())
                                   : std::uint64_t{1};
    const std::optional<double> layer_height = number_of_value(setting(project, "layer_height"));
    // No number gives 0.08; anything up to 0.01, NaN included, becomes 0.01, so 0.005 reads as
    // 0.01.
    layout["layer_height"] = !layer_height ? 0.08 : *layer_height > smallest_layer_height ? *layer_height
                                                                                          : smallest_layer_height;
    layout["initial_layer_height"] = optional_number(initial_layer_height);
    layout["min_layer_height"] = extreme_positive_number(setting(project, "min_layer_height"), true);
    layout["max_layer_height"] = extreme_positive_number(setting(project, "max_layer_height"), false);
    const double brim_width = number_or(setting(project, "brim_width"), 0.0);
    layout["model_brim"] = !no_model_brim && brim_width > 0 ? brim_width : 0.0;
    layout["tower_x"] = number_or(setting(project, "wipe_tower_x"), 15.0);
    layout["tower_y"] = number_or(setting(project, "wipe_tower_y"), 220.0);
    const std::optional<double> tower_width = number_of_value(setting(project, "prime_tower_width"));
    layout["tower_width"] = !tower_width ? 35.0 : *tower_width > smallest_tower_width ? *tower_width
                                                                                      : smallest_tower_width;
    layout["tower_rotation"] = number_or(setting(project, "wipe_tower_rotation_angle"), 0.0);
    layout["tower_brim_width"] = tower_brim_width;
    // A negative tower brim width is kept as read and flags an automatic brim.
    layout["tower_brim_auto"] = tower_brim_width < 0;
    layout["purge_volume"] = purge;
    // Length times the filament cross-section π·d²/4: 10 with diameter 1.75 gives 10 · π · 3.0625
    // / 4 ≈ 24.05.
    layout["filament_change_volume"] = change_length * pi * diameter * diameter * 0.25;
    layout["tower_infill_spacing_ratio"] = spacing;
    layout["tower_cyclic_toolchanges"] = dialect.value("cyclic_toolchanges", false);
    layout["uses_rib_wall"] = rib_wall;
    layout["tower_wall_types"] = wall_types;
    const double rib_width = number_or(setting(project, rib_width_key), 0.0);
    // A rib width of zero or below, or none, is written as 0; the extra rib length keeps any sign.
    layout["tower_rib_width"] = rib_width > 0 ? rib_width : 0.0;
    layout["tower_extra_rib_length"] = number_or(setting(project, extra_rib_length_key), 0.0);
    layout["tower_square_rib_body"] = square_rib_body;
    layout["tower_preview_x_guard_enabled"] = guard.enabled;
    layout["tower_preview_x_guard_margin"] = guard.margin;
    return layout;
}

}  // namespace vornix::detail

namespace vornix {

// Parse errors are labelled "project settings" or "target data"; `project` stays mutable because
// read_layout_inputs writes the tower defaults into it.
std::string read_project_layout(std::string_view project_settings_json, std::string_view target_data_json) {
    nlohmann::json project = detail::parse_labelled_json(project_settings_json, "project settings");
    const nlohmann::json target = detail::parse_labelled_json(target_data_json, "target data");
    if (detail::prusa::is_target(target)) {
        project = detail::prusa::summary(detail::prusa::normalized_project(project));
    }
    return detail::dump_json(detail::read_layout_inputs(project, target));
}

}  // namespace vornix
