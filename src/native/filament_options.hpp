#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "data/native_profiles.hpp"

// Filament option records: what each filament profile a slot could use offers
// (material type, vendor, machine fit, build plates) and why it is unusable.
namespace vornix::detail {

// One record per filament profile option of the native source, unusable ones
// included. `selected_build_plate` is a build plate binding, or null when
// none is selected.
nlohmann::json collect_filament_options(const nlohmann::json& native_source, const nlohmann::json& target,
                                        const nlohmann::json& build_plates,
                                        const nlohmann::json& selected_build_plate, NativeDataContext& context,
                                        const std::string& machine_profile_name);

// One record per distinct filament_settings_id of a retained source project,
// first slot first.
nlohmann::json collect_retained_filament_options(const nlohmann::json& project, const nlohmann::json& target,
                                                 const nlohmann::json& build_plates);

}  // namespace vornix::detail
