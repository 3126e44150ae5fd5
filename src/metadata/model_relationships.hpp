#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "metadata/component_plan.hpp"

// The package relationships that point at the planned parts and resources,
// and the namespaces and root metadata of the package's root model.
namespace vornix::detail {

// Relationships for the target's `model_relationships`.`part_roles` whose
// parts were planned, numbered from the target's id prefix, then the emitted
// resources' own relationships in resource order.
nlohmann::json build_model_relationships(const nlohmann::json& metadata_components, std::uint64_t object_count,
                                         const std::vector<TargetResource>& resources,
                                         const MetadataComponentPlan& plan);

// {external_metadata, merge_policy, metadata, namespaces} of the root model,
// checked and copied from the package dialect.
nlohmann::json read_root_model_dialect(const nlohmann::json& package_dialect);

}  // namespace vornix::detail
