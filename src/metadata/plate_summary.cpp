/*
 * Builds the plate summary member as JSON text indented by two spaces. The request's plate
 * geometry supplies the boxes, filament colours, nozzle diameter and layer height. Two switches on
 * the target's component can empty the filament lists and choose where the bed type comes from.
 * The `bbox_objects` list holds either one entry built from `bbox_all` or one entry per caller
 * object. The first extruder, first layer time, sequential printing flag and version are always
 * fixed values.
 */
#include "metadata/plate_summary.hpp"

#include <utility>

#include "metadata/metadata_checks.hpp"

namespace vornix::detail {
namespace {

constexpr const char* request_label = "plate summary";
constexpr const char* object_label = "plate summary object";

// Absent gives empty text; any other type is the JSON library's type error.
std::string target_switch(const nlohmann::json& target_plate_summary, const char* key) {
    const auto member = target_plate_summary.find(key);
    return member == target_plate_summary.end() ? std::string() : member->get<std::string>();
}

nlohmann::json object_entries(const nlohmann::json& request_plate_summary, const nlohmann::json& bbox_all) {
    nlohmann::json entries = nlohmann::json::array();
    // Without `objects`, the plate itself is the single object: its `bbox_all` is the box, its
    // `name` is the name, and its id is 1.
    if (!request_plate_summary.contains("objects")) {
        const std::string name = require_non_empty_text(request_plate_summary, "name", request_label);
        entries.push_back(plate_summary_object_entry(request_plate_summary, bbox_all, 1, name));
        return entries;
    }
    // Each object needs its own name, `model_index` (written as `id`) and box. Entries keep array
    // order.
    for (const nlohmann::json& object : require_non_empty_array(request_plate_summary, "objects", request_label)) {
        const std::string name = require_non_empty_text(object, "name", object_label);
        const std::uint64_t id = require_id(object, "model_index", object_label);
        const nlohmann::json& bbox = require_non_empty_array(object, "bbox", object_label);
        entries.push_back(plate_summary_object_entry(request_plate_summary, bbox, id, name));
    }
    return entries;
}

}  // namespace

nlohmann::json plate_summary_object_entry(const nlohmann::json& request_plate_summary, const nlohmann::json& bbox,
                                          std::uint64_t id, const std::string& name) {
    // The box is read as [min_x, min_y, max_x, max_y]. Fewer than four entries throw the JSON
    // library's out-of-range error. For example, [10, 20, 40, 25] gives width 30, height 5 and
    // area 150.
    const double max_x = bbox.at(2).get<double>();
    const double min_x = bbox.at(0).get<double>();
    const double max_y = bbox.at(3).get<double>();
    const double min_y = bbox.at(1).get<double>();
    const double width = max_x - min_x;
    const double height = max_y - min_y;
    // Written so that a NaN difference counts as an empty side too.
    const double area = (width > 0 ? width : 0.0) * (height > 0 ? height : 0.0);
    // The plate-level layer height is copied unchanged into every entry.
    const nlohmann::json& layer_height = require_member(request_plate_summary, "layer_height", request_label);
    return {{"area", area}, {"bbox", bbox}, {"id", id}, {"layer_height", layer_height}, {"name", name}};
}

std::string write_plate_summary(const nlohmann::json& request_plate_summary,
                                const nlohmann::json& target_plate_summary) {
    const nlohmann::json& bbox_all = require_non_empty_array(request_plate_summary, "bbox_all", request_label);
    const nlohmann::json& colors = require_non_empty_array(request_plate_summary, "filament_colors", request_label);
    // The request's colours are still required to be a non-empty array even when the target asks
    // for "empty" entries.
    nlohmann::json filament_colors =
        target_switch(target_plate_summary, "filament_entries") == "empty" ? nlohmann::json::array() : colors;
    nlohmann::json filament_ids = nlohmann::json::array();
    // Ids run 0 to n−1, one per written colour. For example, three colours give [0, 1, 2], and
    // "empty" gives none.
    for (std::size_t index = 0; index < filament_colors.size(); ++index) {
        filament_ids.push_back(static_cast<std::uint64_t>(index));
    }
    nlohmann::json entries = object_entries(request_plate_summary, bbox_all);
    // Only the value "input" takes the caller's bed type. An absent switch or any other value
    // takes the target's own `bed_type`.
    const std::string bed_type = target_switch(target_plate_summary, "bed_type_source") == "input"
                                     ? require_non_empty_text(request_plate_summary, "bed_type", request_label)
                                     : require_non_empty_text(target_plate_summary, "bed_type", "target plate summary");
    const nlohmann::json& nozzle = require_member(request_plate_summary, "nozzle_diameter", request_label);
    const nlohmann::json summary = {
        {"bbox_all", bbox_all},
        {"bbox_objects", std::move(entries)},
        {"bed_type", bed_type},
        {"filament_colors", std::move(filament_colors)},
        {"filament_ids", std::move(filament_ids)},
        {"first_extruder", 0},
        {"first_layer_time", 0.0},
        {"is_seq_print", false},
        {"nozzle_diameter", nozzle},
        {"version", 2},
    };
    // Object keys come out in alphabetical order because the JSON library's default object type is
    // sorted by key.
    return summary.dump(2);
}

}  // namespace vornix::detail
