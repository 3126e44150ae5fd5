#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// The difference list of project settings (';'-joined setting keys per
// entry: process entries, one entry per material slot, trailing entries whose
// first is the machine entry) and the per-slot arrays of a project.
namespace vornix::detail {

// The keys of one entry: trimmed of blank, tab, CR and LF, empty pieces dropped.
std::set<std::string> difference_tokens(std::string_view entry);

// The tokens joined by ';' in the set's order.
template <typename TokenSet>
std::string render_difference_tokens(const TokenSet& tokens) {
    std::string text;
    for (auto token = tokens.begin(); token != tokens.end();) {
        text += *token;
        if (++token != tokens.end() && !text.empty()) {
            text += ';';
        }
    }
    return text;
}

// Whether a project settings key holds one entry per material slot.
bool filament_array(std::string_view key);

// The per-slot keys that do not begin with "filament_".
const std::set<std::string_view, std::less<>>& resizable_keys();

// The element count of a value: 0 for null, the size of an array or object,
// 1 for any other value.
std::size_t json_element_count(const nlohmann::json& value);

// The matrix cut to the selected rows and columns of every n x n nozzle block.
nlohmann::json project_filament_matrix(const nlohmann::json& matrix, std::size_t slot_count,
                                       const std::vector<std::size_t>& selected);

// The longest of the project's filament_type, filament_settings_id,
// filament_vendor and filament_ids arrays; 0 when it has none of them.
std::size_t project_filament_count(const nlohmann::json& project);

nlohmann::json repeated_json_array(const nlohmann::json& value, std::size_t count);

// A setting value as text: "" for null, a text as itself, anything else as compact JSON.
std::string value_text(const nlohmann::json& value);

// An entry count of the filament snapshot (`filament_slot_offset`,
// `trailing_entry_count`): a value that is not a number fails with the
// library's type error; a negative, fractional or too large one is refused.
std::size_t snapshot_entry_count(const nlohmann::json& value);

namespace project_settings_internal {

// Adds the key to the machine entry of the difference list, normalising the entry.
void record_machine_override(nlohmann::json& project, const nlohmann::json& filament_snapshot,
                             std::size_t slot_count, const std::string& key);

}  // namespace project_settings_internal
}  // namespace vornix::detail
