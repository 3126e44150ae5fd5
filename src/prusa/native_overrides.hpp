#pragma once

#include <string>

#include <nlohmann/json.hpp>

// Caller values for native settings, checked against their native field
// description and turned into the form the native project stores.
namespace vornix::detail::prusa {

// What the process overrides of one request share: the target document, the
// native value each override has set so far (per native field name), and the
// `configuration` of the native project being composed.
struct NativeOverrideContext {
    const nlohmann::json& target;
    nlohmann::json& written;
    nlohmann::json& configuration;
};

// The native value of `value` for the field description (its `type`, bounds
// `min` and `max`, `enum_values`).
nlohmann::json validate_native_override(nlohmann::json value, const nlohmann::json& field);

// Maps the request key through the target's process settings contract to a
// native field and writes the checked value into `print_settings` and, for a
// per-tool field, into every tool of `toolprint_settings`.
void apply_native_process_overrides(const NativeOverrideContext& context, const std::string& key,
                                    const nlohmann::json& value);

}  // namespace vornix::detail::prusa
