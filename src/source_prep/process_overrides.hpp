#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

// The caller's process settings, checked against the target's process override
// contract (`process_settings_contract`) and normalised to setting texts.
namespace vornix::detail {

// Whether a top-level request key is a field, an alias or an unsupported field
// of the contract (an unsupported one counts, so that its reason is reported).
bool is_process_override_key(const nlohmann::json& target, std::string_view key);

// The request's overrides, canonical key to normalised text. Members of
// `process_settings` are checked strictly, top-level members leniently; a
// top-level value wins over one from `process_settings`.
nlohmann::json resolve_process_overrides(const nlohmann::json& request, const nlohmann::json& target);

}  // namespace vornix::detail
