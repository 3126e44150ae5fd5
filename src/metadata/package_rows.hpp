#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "metadata/component_plan.hpp"
#include "metadata/request_objects.hpp"

namespace vornix::detail {

struct PackageRowInputs {
    const nlohmann::json& request;
    const nlohmann::json& project_settings;
    const nlohmann::json& metadata_components;
    const RequestObjects& objects;
    const std::string& slicer_id;
    std::uint64_t slot_count;
};

// Plans the optional members that apply, in package order: plate summary,
// wipe-tower placement, filament sequence, cut information, custom G-code per
// layer and layer config ranges.
void add_optional_component_rows(MetadataComponentPlan& plan, const PackageRowInputs& inputs);

}  // namespace vornix::detail
