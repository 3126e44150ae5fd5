/*
 * Reads and rewrites a project's difference list and per-slot arrays. difference_tokens splits an
 * entry into a sorted, de-duplicated key set, and render_difference_tokens joins it back, so every
 * entry rewritten this way comes out normalised. filament_array marks a key as per-slot by its
 * prefix or by the resizable_keys table, and project_filament_count takes the slot count from the
 * longest filament array. snapshot_entry_count checks the snapshot offsets that
 * record_machine_override uses to find the machine entry after the slot entries.
 */
#include "source_prep/difference_lists.hpp"

#include <cmath>
#include <cstdint>

#include "data/json_text.hpp"
#include "source_prep/ascii_text.hpp"
#include "source_prep/validators.hpp"

namespace vornix::detail {

// Splits at every ';' and also keeps the piece after the last one. It collects the trimmed,
// non-empty pieces in a set, which sorts and de-duplicates them, so " b; ;a;b" gives {"a","b"}.
std::set<std::string> difference_tokens(std::string_view entry) {
    std::set<std::string> tokens;
    if (entry.empty()) {
        return tokens;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t end = entry.find(';', start);
        std::string piece =
            trim_whitespace(entry.substr(start, end == std::string_view::npos ? entry.npos : end - start));
        if (!piece.empty()) {
            tokens.insert(std::move(piece));
        }
        if (end == std::string_view::npos) {
            return tokens;
        }
        start = end + 1;
    }
}

// The set is built once, on the first call. The transparent std::less<> lets a string_view key be
// looked up without building a std::string.
const std::set<std::string_view, std::less<>>& resizable_keys() {
    static const std::set<std::string_view, std::less<>> keys = {
        "nozzle_temperature", "nozzle_temperature_initial_layer", "nozzle_temperature_range_low",
        "nozzle_temperature_range_high", "bed_temperature", "bed_temperature_initial_layer",
        "activate_air_filtration", "additional_cooling_fan_speed", "additional_fan_full_speed_layer",
        "chamber_temperatures", "circle_compensation_speed", "close_additional_fan_first_x_layers",
        "close_fan_the_first_x_layers", "complete_print_exhaust_fan_speed", "during_print_exhaust_fan_speed",
        "cool_plate_temp", "cool_plate_temp_initial_layer", "cooling_perimeter_transition_distance",
        "cooling_slowdown_logic", "counter_coef_1", "counter_coef_2", "counter_coef_3", "counter_limit_max",
        "counter_limit_min", "default_filament_colour", "diameter_limit", "enable_overhang_bridge_fan",
        "enable_pressure_advance", "eng_plate_temp", "eng_plate_temp_initial_layer", "fan_cooling_layer_time",
        "fan_max_speed", "fan_min_speed", "first_x_layer_fan_speed", "first_x_layer_part_fan_speed",
        "full_fan_speed_layer", "hole_coef_1", "hole_coef_2", "hole_coef_3", "hole_limit_max", "hole_limit_min",
        "hot_plate_temp", "hot_plate_temp_initial_layer", "impact_strength_z", "ironing_fan_speed",
        "no_slow_down_for_cooling_on_outwalls", "overhang_fan_speed", "overhang_fan_threshold",
        "overhang_threshold_participating_cooling", "pre_start_fan_time", "pressure_advance",
        "reduce_fan_stop_start_freq", "required_nozzle_HRC", "slow_down_for_layer_cooling",
        "slow_down_layer_time", "slow_down_min_speed", "supertack_plate_temp",
        "supertack_plate_temp_initial_layer", "temperature_vitrification", "textured_plate_temp",
        "textured_plate_temp_initial_layer",
    };
    return keys;
}

std::size_t json_element_count(const nlohmann::json& value) {
    if (value.is_null()) {
        return 0;
    }
    if (value.is_array() || value.is_object()) {
        return value.size();
    }
    return 1;
}

bool filament_array(std::string_view key) {
    if (key.size() > 8 && key.substr(0, 9) == "filament_") {
        return true;
    }
    return resizable_keys().count(key) != 0;
}

nlohmann::json project_filament_matrix(const nlohmann::json& matrix, std::size_t slot_count,
                                       const std::vector<std::size_t>& selected) {
    nlohmann::json result = nlohmann::json::array();
    const std::size_t total = json_element_count(matrix);
    // A slot count whose square exceeds the matrix leaves no whole block (and
    // the test cannot overflow).
    if (total == 0 || slot_count == 0 || slot_count > total / slot_count) {
        return result;
    }
    // Elements after the last whole block are ignored. Example: 8 elements, 2 slots and selected
    // {1} give blocks of 4 and 2 blocks, which pick indexes 0*4+1*2+1 = 3 and 4+3 = 7.
    const std::size_t block_size = slot_count * slot_count;
    const std::size_t blocks = total / block_size;
    for (std::size_t block = 0; block < blocks; ++block) {
        for (const std::size_t row : selected) {
            for (const std::size_t column : selected) {
                result.push_back(matrix.at(block * block_size + row * slot_count + column));
            }
        }
    }
    return result;
}

std::size_t project_filament_count(const nlohmann::json& project) {
    std::size_t count = 0;
    if (!project.is_object()) {
        return count;
    }
    // An absent or non-array member adds nothing, and the longest array wins: three types and two
    // vendors give 3.
    for (const char* key : {"filament_type", "filament_settings_id", "filament_vendor", "filament_ids"}) {
        const auto member = project.find(key);
        if (member != project.end() && member->is_array()) {
            count = std::max(count, member->size());
        }
    }
    return count;
}

nlohmann::json repeated_json_array(const nlohmann::json& value, std::size_t count) {
    nlohmann::json result = nlohmann::json::array();
    for (std::size_t index = 0; index < count; ++index) {
        result.push_back(value);
    }
    return result;
}

std::string value_text(const nlohmann::json& value) {
    if (value.is_null()) {
        return {};
    }
    // A string is returned without its JSON quotes, so it splits like a list entry.
    if (value.is_string()) {
        return value.get<std::string>();
    }
    return dump_json(value);
}

std::size_t snapshot_entry_count(const nlohmann::json& value) {
    // Unsigned values and non-negative signed ones convert directly. A negative integer skips
    // every branch below and reaches the refusal.
    if (value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
        return value.get<std::size_t>();
    }
    if (value.is_number_float()) {
        // A whole, non-negative float converts exactly; anything else would be
        // an undefined conversion.
        const double number = value.get<double>();
        // For example, 3.0 gives 3, while 2.5, -1.0 and NaN (all of whose comparisons are false)
        // reach the refusal.
        if (number >= 0 && number < 9007199254740992.0 && std::floor(number) == number) {
            return static_cast<std::size_t>(number);
        }
    } else if (!value.is_number_integer()) {
        // Non-number kinds go to the library's conversion, so the library decides the outcome; a
        // string, for example, throws its type error.
        return value.get<std::size_t>();  // the library's type error
    }
    project_settings_internal::invalid("filament snapshot entry counts must be non-negative integers");
}

namespace project_settings_internal {

void record_machine_override(nlohmann::json& project, const nlohmann::json& filament_snapshot,
                             std::size_t slot_count, const std::string& key) {
    // All three snapshot members are read and checked before the project is written.
    const std::string list_key = required_string(filament_snapshot, "difference_list_key", "filament snapshot");
    const std::size_t offset =
        snapshot_entry_count(required_member(filament_snapshot, "filament_slot_offset", "filament snapshot"));
    const std::size_t trailing =
        snapshot_entry_count(required_member(filament_snapshot, "trailing_entry_count", "filament snapshot"));
    if (trailing == 0) {
        invalid("filament snapshot has no machine entry for the requested machine override");
    }
    // The machine entry is the first trailing entry, after offset process entries and slot_count
    // slot entries, so offset 1 with 3 slots gives index 4. at() throws when the list or the index
    // is absent, and get_ref requires a string entry.
    nlohmann::json& entry = project.at(list_key).at(offset + slot_count);
    std::set<std::string> tokens = difference_tokens(entry.get_ref<const std::string&>());
    tokens.insert(key);
    // The entry is re-rendered from the sorted set, so "b;a" plus key c becomes "a;b;c" and a key
    // already present is not repeated.
    entry = render_difference_tokens(tokens);
}

}  // namespace project_settings_internal
}  // namespace vornix::detail
