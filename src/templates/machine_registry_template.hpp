#pragma once

#include <string>
#include <string_view>

namespace vornix {

// {"application_metadata", "settings"} as compact JSON: the source settings
// with the caller's protected process settings and line widths forced in, the
// per-slot defaults filled and every key set recorded in a one-entry
// difference list, and the slicer's application metadata when a source
// version is given. Errors of the JSON library pass through.
std::string assemble_machine_registry_template(std::string_view source_settings_json, std::string_view options_json);

}  // namespace vornix
