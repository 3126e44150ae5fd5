#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vornix::detail {

// Fails unless the machine/nozzle pair is canonical and the target binds it to
// exactly this native machine preset.
void resolve_canonical_identity(const nlohmann::json& canonical, const nlohmann::json& target,
                                std::string_view slicer_id, const std::string& application_version,
                                const std::string& machine_uid, const std::string& nozzle_uid,
                                const std::string& machine_preset_name);

// Filament snapshot look-ups. A null result means no recorded default.
const nlohmann::json* native_schema_default(const nlohmann::json& filament_snapshot, const std::string& key);
bool is_ignored_profile_key(const std::string& key, const nlohmann::json& filament_snapshot);
nlohmann::json schema_default_array(const nlohmann::json& value, std::string_view key);

}  // namespace vornix::detail
