#pragma once

#include <array>
#include <set>
#include <string>
#include <string_view>

// The fixed keys of the project template merge. The four sets are the only
// objects of the module built while the shared object is loaded, so that every
// call finds them ready and read-only.
namespace vornix::detail {

// Identity members taken from a registry machine for every template kind.
extern const std::set<std::string> registry_identity_keys;
// Default profiles taken from a registry machine when the nozzle changes.
extern const std::set<std::string> registry_default_profile_keys;
// Members that name printer profiles, renamed when the nozzle changes.
extern const std::set<std::string> profile_link_keys;
// Machine settings taken from a registry machine by a compatibility template.
extern const std::set<std::string> registry_machine_keys;

// Profile bookkeeping that a project settings object must not carry.
inline constexpr std::array<std::string_view, 3> template_erased_keys{"type", "instantiation", "inherits"};

}  // namespace vornix::detail
