#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace vornix::detail {

// The plate summary member, indented by two spaces, from the caller's
// geometry (`request_plate_summary`) and the target's component object.
std::string write_plate_summary(const nlohmann::json& request_plate_summary,
                                const nlohmann::json& target_plate_summary);

// One `bbox_objects` entry: the box's area, the box, the id, the plate's layer
// height and the name.
nlohmann::json plate_summary_object_entry(const nlohmann::json& request_plate_summary, const nlohmann::json& bbox,
                                          std::uint64_t id, const std::string& name);

}  // namespace vornix::detail
