/*
 * Builds the relationship list and the root model description from the target's metadata
 * components and package dialect. build_model_relationships walks the target's part_roles in order
 * and numbers one relationship for each role the plan holds a path for. It then appends each
 * resource's own relationship. read_root_model_dialect checks the namespaces, the root metadata
 * and the external metadata names, and returns copies of them with the merge policy.
 */
#include "metadata/model_relationships.hpp"

#include <algorithm>
#include <set>
#include <string>

#include "metadata/metadata_checks.hpp"

namespace vornix::detail {
namespace {

// The roles a relationship may name on this composition: the parts that can
// be planned for this object count and the resources actually emitted.
std::set<std::string> known_part_roles(const nlohmann::json& metadata_components, std::uint64_t object_count,
                                       const std::vector<TargetResource>& resources) {
    // The four fixed roles are always known. The four optional components count only when they
    // meet their minimum object count, custom_gcode_per_layer counts when the target declares it,
    // and every resource role counts.
    std::set<std::string> roles = {"model_settings", "project_settings", "slice_info", "wipe_tower_placement"};
    for (const char* component : {"plate_summary", "filament_sequence", "cut_information", "layer_config_ranges"}) {
        if (component_meets_min_objects(metadata_components, component, object_count)) {
            roles.insert(component);
        }
    }
    if (metadata_components.contains("custom_gcode_per_layer")) {
        roles.insert("custom_gcode_per_layer");
    }
    for (const TargetResource& resource : resources) {
        roles.insert(resource.role);
    }
    return roles;
}

// Every entry must be an object with non-empty prefix and uri, and prefixes must be unique; two
// entries with the same prefix throw.
void check_namespaces(const nlohmann::json& namespaces) {
    std::set<std::string> prefixes;
    for (const nlohmann::json& entry : namespaces) {
        if (!entry.is_object()) {
            throw_metadata_components_error("package dialect.namespaces entries must be objects");
        }
        std::string prefix = require_non_empty_text(entry, "prefix", "namespace");
        require_non_empty_text(entry, "uri", "namespace");
        if (!prefixes.insert(std::move(prefix)).second) {
            throw_metadata_components_error("package dialect.namespaces contains duplicate prefixes");
        }
    }
}

// Entries must be objects with a non-empty, unique name and a text value.
void check_root_metadata(const nlohmann::json& root_metadata) {
    std::set<std::string> names;
    for (const nlohmann::json& entry : root_metadata) {
        if (!entry.is_object()) {
            throw_metadata_components_error("package dialect.root_metadata entries must be objects");
        }
        std::string name = require_non_empty_text(entry, "name", "root metadata");
        require_text(entry, "value", "root metadata", true);
        if (!names.insert(std::move(name)).second) {
            throw_metadata_components_error("package dialect.root_metadata contains duplicate names");
        }
    }
}

// Each name must be a string, appear once, and match a root metadata entry. The matching entries
// are copied in the order of the names list, not in the order of the root metadata.
nlohmann::json read_external_metadata(const nlohmann::json& external_names, const nlohmann::json& root_metadata) {
    nlohmann::json external = nlohmann::json::array();
    std::set<std::string> seen;
    for (const nlohmann::json& entry : external_names) {
        if (!entry.is_string()) {
            throw_metadata_components_error("package dialect.root_external_metadata_names entries must be non-empty text");
        }
        const std::string& name = entry.get_ref<const std::string&>();
        if (!seen.insert(name).second) {
            throw_metadata_components_error("package dialect.root_external_metadata_names contains duplicate names");
        }
        auto found = std::find_if(root_metadata.begin(), root_metadata.end(),
                                  [&name](const nlohmann::json& metadata) { return metadata.at("name") == name; });
        if (found == root_metadata.end()) {
            throw_metadata_components_error(
                "package dialect.root_external_metadata_names references unknown root metadata: " + name);
        }
        external.push_back(*found);
    }
    return external;
}

}  // namespace

nlohmann::json build_model_relationships(const nlohmann::json& metadata_components, std::uint64_t object_count,
                                         const std::vector<TargetResource>& resources,
                                         const MetadataComponentPlan& plan) {
    const std::set<std::string> known_roles = known_part_roles(metadata_components, object_count, resources);
    const nlohmann::json& description =
        require_object(metadata_components, "model_relationships", "target metadata components");
    constexpr const char* label = "target model relationships";
    const std::string source = require_text(description, "source", label, true);
    const std::string type = require_non_empty_text(description, "type", label);
    const std::string id_prefix = require_non_empty_text(description, "id_prefix", label);
    const nlohmann::json& part_roles = require_array(description, "part_roles", label, true);

    nlohmann::json relationships = nlohmann::json::array();
    // Only emitted relationships take a number, so with roles a, b, c where b has no planned path,
    // the ids are prefix0 and prefix1.
    std::uint64_t next_number = 0;
    for (const nlohmann::json& entry : part_roles) {
        if (!entry.is_string()) {
            throw_metadata_components_error("target model relationship part_roles entries must be text");
        }
        const std::string& role = entry.get_ref<const std::string&>();
        // A component role below its minimum object count is skipped before the known-role check,
        // because known_part_roles leaves such roles out and would otherwise reject them.
        if (metadata_components.contains(role) &&
            !component_meets_min_objects(metadata_components, role, object_count)) {
            continue;
        }
        if (!known_roles.contains(role)) {
            throw_metadata_components_error("target model relationship references an unknown metadata part role");
        }
        // A known role that the plan never filled, such as an optional row that was not added, is
        // skipped without error.
        const auto planned = plan.role_paths.find(role);
        if (planned == plan.role_paths.end()) {
            continue;
        }
        relationships.push_back(nlohmann::json{{"id", id_prefix + std::to_string(next_number++)},
                                 {"source", source},
                                 {"target", "/" + planned->second},
                                 {"type", type}});
    }
    // Resource relationships come after the numbered ones, as given by the resource, with no id
    // from the prefix.
    for (const TargetResource& resource : resources) {
        if (!resource.relationship.is_null()) {
            relationships.push_back(resource.relationship);
        }
    }
    return relationships;
}

nlohmann::json read_root_model_dialect(const nlohmann::json& package_dialect) {
    constexpr const char* label = "package dialect";
    // All four members are read before any entry check runs, so a missing member is reported
    // before a malformed entry.
    const nlohmann::json& namespaces = require_non_empty_array(package_dialect, "namespaces", label);
    const nlohmann::json& root_metadata = require_non_empty_array(package_dialect, "root_metadata", label);
    const nlohmann::json& external_names = require_array(package_dialect, "root_external_metadata_names", label, true);
    std::string merge_policy = require_non_empty_text(package_dialect, "root_metadata_merge_policy", label);
    check_namespaces(namespaces);
    check_root_metadata(root_metadata);
    return {{"external_metadata", read_external_metadata(external_names, root_metadata)},
            {"merge_policy", std::move(merge_policy)},
            {"metadata", root_metadata},
            {"namespaces", namespaces}};
}

}  // namespace vornix::detail
