/*
 * Copies the target's scalar wipe-tower defaults into keys the project lacks, refusing non-object
 * containers and non-scalar values.
 */
#include "source_prep/tower_defaults.hpp"

#include "source_prep/validators.hpp"

namespace vornix::detail {

void apply_source_tower_defaults(nlohmann::json& project, const nlohmann::json& target) {
    using project_settings_internal::invalid;
    // A target without a dialect, a placement or native_defaults contributes nothing; only present
    // but malformed entries fail.
    if (!target.is_object() || !target.contains("package_dialect")) {
        return;
    }
    const nlohmann::json& dialect = target.at("package_dialect");
    if (!dialect.is_object() || !dialect.contains("wipe_tower_placement")) {
        return;
    }
    const nlohmann::json& placement = dialect.at("wipe_tower_placement");
    if (!placement.is_object()) {
        invalid("wipe tower placement_geometry must be an object");
    }
    if (!placement.contains("native_defaults")) {
        return;
    }
    const nlohmann::json& defaults = placement.at("native_defaults");
    if (!defaults.is_object()) {
        invalid("wipe tower placement native_defaults must be an object");
    }
    for (const auto& [key, value] : defaults.items()) {
        if (!value.is_string() && !value.is_boolean() && !value.is_number()) {
            invalid("wipe tower placement native defaults must be scalar values");
        }
        // Values already in the project win, so a default never overrides a source or caller
        // value.
        if (!project.contains(key)) {
            project[key] = value;
        }
    }
}

}  // namespace vornix::detail
