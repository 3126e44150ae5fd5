#pragma once

#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The material identity of a source project and of the caller's requested
// material slots.
namespace vornix::detail {

// A copy of the source project in which every slot has a material profile id
// (and, when it can be derived from that profile name, a material type).
nlohmann::json prepare_source_identity(const nlohmann::json& source_project, const nlohmann::json& request);

// The material type one `source_materials` slot asks for; empty when unknown.
std::string requested_material_type(const nlohmann::json& slot);

// The name piece of a PETG-family material: "PETG-CF", "PETG HF",
// "PETG Translucent" or "PETG Basic", from its upper-cased type (or name) and
// the name as the caller wrote it.
std::string petg_name_piece(std::string_view upper_type, std::string_view name);

// Whether the binding carries native material parameters that may be written;
// on true the parameter set's managed keys are added to `managed_keys`.
bool has_native_material_parameters(const nlohmann::json& binding, const nlohmann::json& target,
                                    std::set<std::string>& managed_keys);

// The trimmed name with its PLA family name replaced by `replacement`.
std::string substitute_pla_family_name(std::string name, std::string_view replacement);

}  // namespace vornix::detail
