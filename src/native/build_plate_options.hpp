#pragma once

#include <string>

#include <nlohmann/json.hpp>

// The build plates that one canonical machine can use in one target.
namespace vornix::detail {

// One {build_plate_uid, name} record per target build plate binding that the
// canonical machine lists, in binding order.
nlohmann::json build_plate_options(const nlohmann::json& canonical, const nlohmann::json& target,
                                   const std::string& machine_uid);

bool plates_contain_uid(const nlohmann::json& build_plates, const nlohmann::json& build_plate_uid);

}  // namespace vornix::detail
