#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "composer/native_materials.hpp"

// Writing the selected native presets into the composed project.
namespace vornix::detail {

// The six per-slot keys that always come from the native preset.
const std::set<std::string>& snapshot_identity_keys();

// Writes the managed settings and rebuilds the material identity arrays.
void apply_native_material_parameters(nlohmann::json& project, const std::vector<SlotMaterialBinding>& slots,
                                      const nlohmann::json& machine_binding);

// Points `default_filament_profile` at the first slot's preset.
void sync_default_filament_profile(nlohmann::json& project, const nlohmann::json& package_dialect,
                                   std::size_t slot_count);

// Rewrites the slot entries of the difference list for native presets:
// settings the preset now supplies are dropped, unportable ones refused.
void filter_snapshot_source_overrides(nlohmann::json& project, const nlohmann::json& package_dialect,
                                      std::size_t slot_count, const std::vector<SlotMaterialBinding>& slots,
                                      const nlohmann::json& request);

}  // namespace vornix::detail
