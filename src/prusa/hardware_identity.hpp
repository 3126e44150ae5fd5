#pragma once

#include <string>

#include <nlohmann/json.hpp>

// The identities by which a request names the hardware of a native
// configuration.
namespace vornix::detail::prusa {

// "prusa:", the printer model as a slug, "-<n>t" for more than one tool and
// "-<feeder model>" when tool 0 carries a feeder: 'prusa:mk4s-mmu3'.
std::string machine_identity(const nlohmann::json& hw_config);

// "nozzle:", the nozzle diameter of the tool record in decimal text, "mm":
// 'nozzle:0.4mm'.
std::string nozzle_identity(const nlohmann::json& tool_record);

}  // namespace vornix::detail::prusa
