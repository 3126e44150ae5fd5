#pragma once

#include <string>

#include <nlohmann/json.hpp>

// Facts read from one resolved native filament profile.
namespace vornix::detail {

// The profile's one material type in normal form, or empty when it declares
// none; an array of disagreeing (or no) types fails.
std::string native_profile_material_type(const nlohmann::json& profile, const std::string& profile_name);

// False only when the plate's temperature array holds nothing but zeros.
bool material_supports_plate(const nlohmann::json& profile, const nlohmann::json& build_plate);

bool material_compatible_with_machine(const nlohmann::json& profile, const std::string& machine_profile_name);

}  // namespace vornix::detail
