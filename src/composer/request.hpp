#pragma once

#include <string>

#include <nlohmann/json.hpp>

// The project settings request: which members it may hold and the checks of
// its modes and exclusions.
namespace vornix::detail {

// Admits a member when it is one of the request API's own members or a process
// override key of the target; the first other key in sorted order is refused.
void validate_request_fields(const nlohmann::json& request, const nlohmann::json& target);

// The selection of a target-binding request after its mode and exclusion checks.
struct TargetBindingSelection {
    std::string machine_uid;
    std::string nozzle_uid;
    std::string build_plate_uid;
    std::string material_mode;
};

TargetBindingSelection check_target_binding_request(const nlohmann::json& request);

// The hardware mode the request asks for ("target_binding" when absent).
std::string requested_hardware_mode(const nlohmann::json& request);

}  // namespace vornix::detail
