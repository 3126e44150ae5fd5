#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// The plan of package parts that a composition hands to the caller, and the
// target's resources and content types it is made from.
namespace vornix::detail {

struct MetadataComponentPlan {
    nlohmann::json parts = nlohmann::json::array();
    std::map<std::string, std::string> role_paths;
    std::set<std::string> used_paths;
};

struct TargetResource {
    std::string role;
    std::string path;
    std::string media_type;
    std::string model_field;          // empty when the target names none
    nlohmann::json relationship;      // null, or {id, source, target, type}
};

// Appends {role, path, media_type, value_member: value}; a role or path
// already planned is refused. `value_member` is "content" or "resource_role".
void add_component_part(MetadataComponentPlan& plan, const std::string& role, const std::string& path,
                        const std::string& media_type, std::string_view value_member, const std::string& value);

// The target's content types, checked and copied unchanged.
nlohmann::json read_content_types(const nlohmann::json& metadata_components);

// The resources the package carries, in target order, after the request's
// `resource_roles` selection.
std::vector<TargetResource> read_target_resources(const nlohmann::json& metadata_components,
                                                  const nlohmann::json& request);

// Whether the optional component `name` applies to `object_count` objects.
bool component_meets_min_objects(const nlohmann::json& metadata_components, const std::string& name,
                                 std::uint64_t object_count);

}  // namespace vornix::detail
