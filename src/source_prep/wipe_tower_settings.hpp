#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// The two documents that drive the wipe-tower patch besides the project: the
// dialect (which project settings keys a target uses) and the caller's
// settings, read strictly into records. Every refusal is a WipeTowerError.
namespace vornix::detail {

struct WipeTowerDialect {
    std::string enabled_key;
    std::string x_key;
    std::string y_key;
    std::string width_key;
    std::string rotation_key;
    std::string process_difference_key;
    bool record_process_differences = true;
    std::string wall_type_key;                             // empty without `wall_type`
    std::map<std::string, std::string> wall_type_values;  // canonical -> native
};

struct WipeTowerPosition {
    std::uint64_t plate_index = 0;
    double x_mm = 0;
    double y_mm = 0;
    bool x_negative_zero = false;
    bool y_negative_zero = false;
};

struct WipeTowerSettings {
    std::optional<bool> enabled;
    std::optional<double> width_mm;
    std::optional<double> rotation_deg;
    bool rotation_negative_zero = false;
    std::vector<WipeTowerPosition> positions;
    std::optional<std::string> wall_type;
};

// Which numbers of the settings text were written as a negative zero, which
// the parsed document cannot tell: one (x, y) pair per `positions` element.
struct NegativeZeroMarks {
    bool rotation_negative_zero = false;
    std::vector<std::pair<bool, bool>> position_marks;
};

WipeTowerDialect parse_wipe_tower_dialect(const nlohmann::json& dialect);

WipeTowerSettings parse_wipe_tower_settings(const nlohmann::json& settings, const NegativeZeroMarks& marks);

}  // namespace vornix::detail
