/*
 * Applies a request's wipe-tower changes to project settings. In order, it adds the target's tower
 * defaults, reads the dialect's key names, rejects a request that mixes positions with x/y, and
 * prepares the difference list unless hardware_mode is preserve_source. It then patches the scalar
 * settings, followed by changed x/y coordinates or explicit positions. Each patch serialises the
 * project, settings and dialect to text for patch_wipe_tower and re-parses the result. A
 * WipeTowerError becomes an invalid request.
 */
#include "source_prep/tower_overrides.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "data/json_text.hpp"
#include "data/project_settings_error.hpp"
#include "source_prep/difference_lists.hpp"
#include "source_prep/json_object.hpp"
#include "source_prep/scalar_overrides.hpp"
#include "source_prep/tower_defaults.hpp"
#include "source_prep/validators.hpp"
#include "source_prep/wipe_tower_error.hpp"
#include "source_prep/wipe_tower_patch.hpp"

namespace vornix::detail {
namespace {

using nlohmann::json;
using namespace project_settings_internal;

json read_wipe_tower_dialect(const json& target) {
    const json& package_dialect = required_member(target, "package_dialect", "target data");
    const json& wipe_tower = required_member(package_dialect, "wipe_tower", "package dialect");
    json dialect = json::object();
    // All six key names are required text; wall_type is copied only when present, as any JSON
    // value.
    for (const char* key : {"enabled_key", "x_key", "y_key", "width_key", "rotation_key", "process_difference_key"}) {
        dialect[key] = required_string(wipe_tower, key, "wipe tower dialect");
    }
    if (wipe_tower.is_object() && wipe_tower.contains("wall_type")) {
        dialect["wall_type"] = wipe_tower.at("wall_type");
    }
    return dialect;
}

std::size_t unsigned_entry_count(const json& value) {
    if (!value.is_number_unsigned()) {
        invalid("filament snapshot entry counts must be non-negative integers");
    }
    return value.get<std::size_t>();
}

// Makes sure the difference list exists with the full slot layout, so that the
// patch can record the keys it writes.
void register_tower_differences(json& project, const json& target, std::size_t slot_count, bool merged) {
    const json& package_dialect = required_member(target, "package_dialect", "target data");
    const json& snapshot = required_member(package_dialect, "filament_snapshot", "package dialect");
    const std::string key = required_string(snapshot, "difference_list_key", "filament snapshot");
    const std::size_t offset =
        unsigned_entry_count(required_member(snapshot, "filament_slot_offset", "filament snapshot"));
    const std::size_t trailing =
        unsigned_entry_count(required_member(snapshot, "trailing_entry_count", "filament snapshot"));
    // The expected count is offset + slot_count + trailing. For example, offset 1, 3 slots and
    // trailing 0 give 4 empty texts.
    std::size_t expected = offset + slot_count + trailing;
    const json* list = project.is_object() && project.contains(key) ? &project.at(key) : nullptr;
    // For a merge under a singleton protocol, an absent, non-container or shorter-than-two list
    // expects a single entry.
    if (merged && snapshot.value("merged_difference_list_singleton", false)) {
        if (list == nullptr || !(list->is_array() || list->is_object()) || list->size() < 2) {
            expected = 1;
        }
    }
    if (list == nullptr || (list->is_array() && list->empty())) {
        project[key] = repeated_json_array(json(""), expected);
        return;
    }
    // A non-empty list already in the project must match the layout exactly; it is never resized.
    if (string_array(*list, "project." + key, true).size() != expected) {
        invalid("filament snapshot difference-list entry count does not match the slot layout");
    }
}

std::string request_text(const json& request, const char* key) {
    const json& value = request.at(key);
    if (!value.is_string()) {
        invalid(std::string("request.") + key + " must be text");
    }
    return value.get<std::string>();
}

// Builds the settings JSON text from whichever scalars are present, and returns "{}" for a
// non-object request.
std::string validate_prime_tower_scalars(const json& request) {
    json settings = json::object();
    if (!request.is_object()) {
        return dump_json(settings);
    }
    if (request.contains("enable_prime_tower")) {
        const std::string enabled = request_text(request, "enable_prime_tower");
        if (enabled != "0" && enabled != "1") {
            invalid("request.enable_prime_tower must be exactly 0 or 1");
        }
        settings["enabled"] = enabled == "1";
    }
    if (request.contains("prime_tower_width")) {
        const std::string width = request_text(request, "prime_tower_width");
        // The negated comparison rejects zero and negative widths; parse_request_number has
        // already refused non-finite texts.
        if (!(parse_request_number(width, "prime_tower_width") > 0.0)) {
            invalid("request.prime_tower_width must be finite and positive");
        }
        settings["width_mm"] = request_decimal_value(width, "prime_tower_width");
    }
    if (request.contains("wipe_tower_rotation_angle")) {
        const std::string angle = request_text(request, "wipe_tower_rotation_angle");
        // The rotation is converted to a number without any range check.
        settings["rotation_deg"] = request_decimal_value(angle, "wipe_tower_rotation_angle");
    }
    return dump_json(settings);
}

// The whole project goes through the patch as text and comes back re-parsed.
void patch_project_wipe_tower(json& project, const std::string& settings_text, const json& dialect) {
    try {
        const std::string patched = patch_wipe_tower(dump_json(project), settings_text, dump_json(dialect));
        project = parse_json_object<ProjectSettingsError>(patched, "patched project settings");
    } catch (const WipeTowerError& error) {
        invalid("wipe tower request: " + std::string(error.what()));
    }
}

// The number of plates that the project's coordinate arrays describe.
std::size_t existing_plate_count(const json& project, const std::string& x_key, const std::string& y_key) {
    const bool has_x = project.is_object() && project.contains(x_key);
    const bool has_y = project.is_object() && project.contains(y_key);
    // A project with neither coordinate array has no plates yet.
    if (!has_x && !has_y) {
        return 0;
    }
    if (has_x != has_y) {
        invalid("wipe tower x/y coordinate arrays must be provided together");
    }
    const json& xs = project.at(x_key);
    const json& ys = project.at(y_key);
    if (!xs.is_array() || !ys.is_array()) {
        invalid("wipe tower x/y coordinate fields must be arrays");
    }
    if (xs.size() != ys.size()) {
        invalid("wipe tower x/y coordinate plate counts differ");
    }
    return xs.size();
}

void patch_changed_coordinates(json& project, const json& request, const json& dialect, const std::string& x_key,
                               const std::string& y_key, std::size_t plates) {
    if (!request.contains("wipe_tower_x") || !request.contains("wipe_tower_y")) {
        invalid("request wipe_tower_x and wipe_tower_y must be provided together");
    }
    const std::vector<std::string> xs = string_array(request.at("wipe_tower_x"), "request.wipe_tower_x", true);
    const std::vector<std::string> ys = string_array(request.at("wipe_tower_y"), "request.wipe_tower_y", true);
    if (xs.size() != ys.size()) {
        invalid("request wipe tower x/y coordinate counts differ");
    }
    // Without existing plates, at most one coordinate pair is accepted.
    if ((plates != 0 && xs.size() != plates) || (plates == 0 && xs.size() > 1)) {
        invalid("request wipe tower coordinate count must match existing plates");
    }
    // The first changed plate is patched alone, so that a project the patch
    // refuses fails there; the patch can refuse none of the later ones, which
    // go through together rather than rewriting the whole project per plate.
    bool first_patched = false;
    json later_positions = json::array();
    for (std::size_t i = 0; i < xs.size(); ++i) {
        // Every text is validated before it is compared, so a malformed unchanged plate still
        // fails.
        parse_request_number(xs[i], "wipe_tower_x");
        parse_request_number(ys[i], "wipe_tower_y");
        // An unchanged plate is skipped by exact text comparison. Stored coordinates must be text,
        // because get<std::string> throws otherwise.
        if (plates != 0 && project.at(x_key).at(i).get<std::string>() == xs[i] &&
            project.at(y_key).at(i).get<std::string>() == ys[i]) {
            continue;
        }
        json position{{"plate_index", static_cast<std::uint64_t>(i)},
                      {"x_mm", request_decimal_value(xs[i], "wipe_tower_x")},
                      {"y_mm", request_decimal_value(ys[i], "wipe_tower_y")}};
        if (first_patched) {
            later_positions.push_back(std::move(position));
            continue;
        }
        patch_project_wipe_tower(project, dump_json(json{{"positions", json::array({std::move(position)})}}), dialect);
        first_patched = true;
    }
    if (!later_positions.empty()) {
        patch_project_wipe_tower(project, dump_json(json{{"positions", std::move(later_positions)}}), dialect);
    }
}

// The library reads the literal -0 as a signed integer zero, where a plain 0
// is unsigned: that is the only trace of its sign.
bool negative_zero_integer(const json& value) {
    return value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() == 0;
}

void patch_positions(json& project, const json& request, const json& dialect) {
    // A copy, so that -0 values can be rewritten without touching the request. Entries that are
    // not objects are passed on for the patch to judge.
    json positions = request.at("wipe_tower_positions");
    if (!positions.is_array()) {
        invalid("request.wipe_tower_positions must be an array");
    }
    for (json& position : positions) {
        if (!position.is_object()) {
            continue;
        }
        if (const auto index = position.find("plate_index"); index != position.end() && negative_zero_integer(*index)) {
            invalid("wipe tower request: wipe tower plate_index must be a nonnegative integer");
        }
        for (const char* key : {"x_mm", "y_mm"}) {
            // An integer -0 becomes the floating-point -0.0, so the patch sees a negative zero.
            if (const auto value = position.find(key); value != position.end() && negative_zero_integer(*value)) {
                *value = -0.0;
            }
        }
    }
    patch_project_wipe_tower(project, dump_json(json{{"positions", std::move(positions)}}), dialect);
}

}  // namespace

void apply_tower_overrides(json& project, const json& request, const json& target) {
    apply_source_tower_defaults(project, target);
    const json dialect = read_wipe_tower_dialect(target);
    bool coordinates = false;
    bool positions = false;
    if (request.is_object()) {
        const bool scalars = request.contains("enable_prime_tower") || request.contains("prime_tower_width") ||
                             request.contains("wipe_tower_rotation_angle");
        coordinates = request.contains("wipe_tower_x") || request.contains("wipe_tower_y");
        positions = request.contains("wipe_tower_positions");
        if (positions && coordinates) {
            invalid("request cannot combine wipe_tower_positions with wipe_tower_x/y");
        }
        // The difference list is prepared only when a tower change is requested and the source's
        // hardware is not preserved.
        if ((scalars || coordinates || positions) &&
            request.value("hardware_mode", std::string("target_binding")) != "preserve_source") {
            std::size_t slot_count = 0;
            project_settings_internal::validate_slots(project, slot_count);
            register_tower_differences(project, target, slot_count, request.contains("merge_sources"));
        }
        if (scalars) {
            patch_project_wipe_tower(project, validate_prime_tower_scalars(request), dialect);
        }
    }
    const std::string x_key = required_string(dialect, "x_key", "wipe tower dialect");
    const std::string y_key = required_string(dialect, "y_key", "wipe tower dialect");
    // Counted after the scalar patch, so the count describes the patched project.
    const std::size_t plates = existing_plate_count(project, x_key, y_key);
    if (coordinates) {
        patch_changed_coordinates(project, request, dialect, x_key, y_key, plates);
    }
    if (positions) {
        patch_positions(project, request, dialect);
    }
}

}  // namespace vornix::detail
