#pragma once

#include <cstddef>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

// Holding a project's difference list to the target's slot protocol and
// recording the keys that a composition changed.
namespace vornix::detail {

// The project's list as the protocol expects it: a list of two or more entries
// must already have offset + slots + trailing entries; a shorter one is
// rebuilt to that length, its single entry spread by token class.
nlohmann::json check_difference_list_protocol(const nlohmann::json& project, const std::string& list_key,
                                              std::size_t offset, std::size_t trailing);

std::set<std::string> entry_difference_tokens(const nlohmann::json& entry);

// Per-slot keys go to every slot entry when the list follows the protocol;
// every other key (and every key without the protocol) goes to entry 0.
void update_difference_list(nlohmann::json& result, const std::set<std::string>& changed_keys, bool scoped,
                            const std::string& list_key, std::size_t offset, std::size_t trailing);

}  // namespace vornix::detail
