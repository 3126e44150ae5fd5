#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vornix::detail {

// The native preset chosen for one output slot. The references point into the
// target document of the composition.
struct SlotMaterialBinding {
    const nlohmann::json* material_binding;
    const nlohmann::json* parameter_set;
    std::string slot_label;
    std::set<std::string> managed_keys;
};

// One checked binding per output slot for the requested canonical materials.
std::vector<SlotMaterialBinding> select_native_materials(const nlohmann::json& request,
                                                         const nlohmann::json& canonical,
                                                         const nlohmann::json& target, std::size_t slot_count);

}  // namespace vornix::detail
