#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "metadata/request_objects.hpp"

namespace vornix::detail {

// The cut information member: the target's one cut record for every request
// object, in request order.
std::string write_cut_information(const std::vector<RequestObjectRecord>& objects, bool merged,
                                  const nlohmann::json& cut_information);

}  // namespace vornix::detail
