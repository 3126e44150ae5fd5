#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace vornix::detail::prusa {

// Whether the target (or wipe tower dialect) document describes a PrusaSlicer 3
// project: its `project_format` is "prusa3". A document that is not an object,
// or a `project_format` that is not text, fails with the library's type error.
bool is_target(const nlohmann::json& document);

// Every failure of the dialect: a ProjectSettingsError whose message is
// "PrusaSlicer 3: " followed by `message`, with an empty detail.
[[noreturn]] void throw_prusa_settings_error(const std::string& message);

}  // namespace vornix::detail::prusa
