#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "metadata/request_objects.hpp"

namespace vornix {

// The layer config ranges member for business fields given as JSON text, with
// the default option keys and `layer_height` (millimetres) as the project's
// layer height; empty text when no object has a range.
std::string serialize_layer_config_ranges(std::string_view business_fields_json, double layer_height);

namespace detail {

// The member for one request's business fields (`objects`, or one model's
// `model_index` and `ranges`), under the option keys of the target's layer
// config ranges component; a range without its own layer height takes the
// project's `layer_height`. Empty text when no object has a range.
std::string write_layer_config_ranges(const nlohmann::json& input, const nlohmann::json& project_settings,
                                      const nlohmann::json& component);

// The member of a merged project: the ranges of each object's source member,
// with source extruder numbers rewritten to the final project's slots.
// Empty text when no range is copied.
std::string merge_layer_config_ranges(const std::vector<RequestObjectRecord>& objects,
                                      const nlohmann::json& component, std::uint64_t slot_count);

}  // namespace detail
}  // namespace vornix
