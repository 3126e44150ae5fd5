/*
 * Picks the build plate binding a template should use and returns it as JSON text.
 * resolve_template_build_plate parses the target and hands a target that detail::prusa::is_target
 * accepts to prusa_sheet. Any other target has its build_plate_bindings list searched with the
 * candidate values in a fixed order. build_plate_binding_json copies only the four text members of
 * the winning binding, so extra members never reach the result.
 */
#include "templates/template_build_plate.hpp"

#include <array>
#include <utility>

#include "data/json_text.hpp"
#include "prusa/dialect.hpp"
#include "templates/template_import_error.hpp"
#include "templates/template_metadata.hpp"

namespace vornix {
namespace {

// Each of the four members must be text; a missing or non-text member fails through
// require_target_text, so a returned record always holds four strings.
nlohmann::json build_plate_binding_json(const nlohmann::json& binding) {
    nlohmann::json record = nlohmann::json::object();
    for (const char* member : {"build_plate_uid", "project_value", "plate_value", "sidecar_value"}) {
        record[member] = detail::require_target_text(binding, member);
    }
    return record;
}

// Builds the binding from the project's bed value instead of the target's list. For a bed value
// "X" the uid is "prusa-sheet:X" and all three values are "X"; a nonempty default uid must equal
// that uid exactly.
std::string prusa_sheet(std::string_view default_build_plate_uid, std::optional<std::string_view> project_bed_value) {
    if (!project_bed_value || project_bed_value->empty()) {
        detail::throw_template_import_error("Prusa sheet resolution requires the native project's sheet type");
    }
    const std::string uid = "prusa-sheet:" + std::string(*project_bed_value);
    if (!default_build_plate_uid.empty() && default_build_plate_uid != uid) {
        detail::throw_template_import_error("Prusa template sheet differs from the selected native sheet");
    }
    const std::string sheet(*project_bed_value);
    return detail::dump_json(
        {{"build_plate_uid", uid}, {"project_value", sheet}, {"plate_value", sheet}, {"sidecar_value", sheet}});
}

// A candidate counts only when it is present, nonempty and not the literal "Default"; an unusable
// one is skipped rather than failing.
bool usable(std::optional<std::string_view> value) { return value && !value->empty() && *value != "Default"; }

}  // namespace

std::string resolve_template_build_plate(std::string_view target_json, std::string_view default_build_plate_uid,
                                         std::optional<std::string_view> model_plate_value,
                                         std::optional<std::string_view> sidecar_bed_value,
                                         std::optional<std::string_view> project_bed_value) {
    const nlohmann::json target = detail::parse_template_json(target_json, "Vornix target is invalid JSON");
    if (detail::prusa::is_target(target)) {
        return prusa_sheet(default_build_plate_uid, project_bed_value);
    }
    const std::vector<const nlohmann::json*> bindings = detail::target_entries(target.at("build_plate_bindings"));
    const std::array<std::pair<std::optional<std::string_view>, const char*>, 3> candidates = {{
        {model_plate_value, "plate_value"},
        {sidecar_bed_value, "sidecar_value"},
        {project_bed_value, "project_value"},
    }};
    // Only the first usable candidate is tried. If it matches no binding the import fails at once,
    // even when a later candidate would have matched.
    for (const auto& [value, member] : candidates) {
        if (!usable(value)) {
            continue;
        }
        for (const nlohmann::json* binding : bindings) {
            if (detail::require_target_text(*binding, member) == *value) {
                return detail::dump_json(build_plate_binding_json(*binding));
            }
        }
        detail::throw_template_import_error("Custom 3MF template has unsupported build plate '" + std::string(*value) +
                                            "'");
    }
    // With no usable candidate the default is chosen: by uid when one is given, otherwise the
    // binding whose project_value is "Textured PEI Plate". The first match in target_entries order
    // wins.
    const bool by_uid = !default_build_plate_uid.empty();
    for (const nlohmann::json* binding : bindings) {
        const std::string chosen = by_uid ? detail::require_target_text(*binding, "build_plate_uid")
                                          : detail::require_target_text(*binding, "project_value");
        if (chosen == (by_uid ? default_build_plate_uid : std::string_view("Textured PEI Plate"))) {
            return detail::dump_json(build_plate_binding_json(*binding));
        }
    }
    detail::throw_template_import_error("Vornix target is missing its default build plate");
}

}  // namespace vornix
