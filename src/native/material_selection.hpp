#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Matching every source material slot of a request with one native filament
// profile of the selected machine, nozzle and build plate. Slots that cannot
// be matched become issues of the result, never failures.
namespace vornix::detail {

// The material selection result: per slot the fitting profiles and the chosen
// one, the issues of the slots that failed, `ready`, and the offered build
// plates with `compatible`. `profiles` are filament option records.
nlohmann::json resolve_native_material_selection(const nlohmann::json& request, const nlohmann::json& options,
                                                 const nlohmann::json& target,
                                                 const nlohmann::json& source_materials,
                                                 const nlohmann::json& build_plate, const nlohmann::json& profiles,
                                                 const nlohmann::json& build_plates);

// A selection that is not ready ends a composition: the error carries its
// first issue's message and the whole selection as compact JSON detail.
[[noreturn]] void throw_selection_not_ready(const nlohmann::json& selection);

// The profile name each slot names explicitly (empty for none), through the
// one explicit identity field the request uses.
std::vector<std::string> explicit_material_profile_names(const nlohmann::json& request,
                                                         const nlohmann::json& target,
                                                         const nlohmann::json& source_materials);

bool profile_supports_build_plate(const nlohmann::json& profile, const nlohmann::json& build_plate_uid);
// Whether some profile of the array supports the plate.
bool any_profile_supports_build_plate(const nlohmann::json& profiles, const nlohmann::json& build_plate_uid);

}  // namespace vornix::detail
