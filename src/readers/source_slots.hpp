#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tinyxml2.h>

namespace vornix {

// The source slot records ({"material_id", "preview_color", "slot_id",
// "slot_name"}, one per slot in slot order) of a source project as compact
// JSON text. A PrusaSlicer 3 target reads its native project instead and
// leaves the model settings unread.
std::string extract_source_material_slots(std::string_view project_json, std::string_view model_settings_xml,
                                          std::string_view target_json);

// {"model_settings", "project_settings"}: the target's package paths of the
// two members, as compact JSON text.
std::string source_material_settings_parts(std::string_view target_json);

namespace detail {

nlohmann::json read_settings_parts(const nlohmann::json& target);

// Parses the model settings into `document`, which the caller keeps for
// further reading, and returns the slot list of the shared dialect. A per-slot
// array of the project longer than the slot bound (1024) fails before the parse.
nlohmann::json extract_slots_from_model_settings(const nlohmann::json& project, std::string_view model_settings_xml,
                                                 tinyxml2::XMLDocument& document);

// Below `element`, in document order, the first "part" naming an extruder k
// names slot k - 1; the list grows to the highest slot named. An extruder
// beyond the slot bound (1024) fails instead of growing the list without bound.
void collect_part_extruder_metadata(const tinyxml2::XMLElement& element,
                                    std::vector<std::optional<std::string>>& slot_names);

}  // namespace detail
}  // namespace vornix
