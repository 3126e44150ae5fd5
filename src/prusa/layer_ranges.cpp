/*
 * Turns a request's layer-range entry into native object ranges. convert_native_layer_ranges walks
 * the ranges in order and checks their z bounds. It hands each range to range_configuration, which
 * maps the allowed business fields onto native keys and validates their values against the
 * target's process field descriptions. The collected array replaces the record's ranges only after
 * every range has passed.
 */
#include "prusa/layer_ranges.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "prusa/dialect.hpp"
#include "prusa/native_numbers.hpp"
#include "prusa/native_overrides.hpp"

namespace vornix::detail::prusa {
namespace {

using nlohmann::json;

// These are the only members a range may carry; any other member is rejected after the known
// fields have been converted.
bool is_business_field(std::string_view name) {
    return name == "min_z" || name == "max_z" || name == "use_default_extruder" || name == "layer_height_mm" ||
           name == "infill_density_percent";
}

json range_configuration(const json& range, const json& fields) {
    json configuration = json::object();
    if (const auto extruder = range.find("use_default_extruder"); extruder != range.end()) {
        // Only the literal true is accepted, while false, 1 or text fail. The native form of the
        // default extruder is extruder 0.
        if (*extruder != true) {
            throw_prusa_settings_error("layer range use_default_extruder must be true");
        }
        configuration["extruder"] = 0;
    }
    if (const auto height = range.find("layer_height_mm"); height != range.end()) {
        const double millimetres = native_numeric_value(*height);
        // Zero and negative heights are refused here, before the field-description check runs.
        if (millimetres <= 0.0) {
            throw_prusa_settings_error("layer-range height must be positive");
        }
        configuration["layer_height"] = validate_native_override(millimetres, fields.at("layer_height"));
    }
    if (const auto density = range.find("infill_density_percent"); density != range.end()) {
        configuration["fill_density"] = validate_native_override(*density, fields.at("fill_density"));
    }
    for (const auto& [name, value] : range.items()) {
        if (!is_business_field(name)) {
            throw_prusa_settings_error("unsupported layer range business field: " + name);
        }
    }
    return configuration;
}

}  // namespace

void convert_native_layer_ranges(json& object_record, const json& entry, const json& target) {
    const json& fields = target.at("process_settings_contract").at("fields");
    json native_ranges = json::array();
    // previous starts at 0, so the first min_z cannot be negative. A later min may equal the
    // previous max, so [0,2] followed by [2,5] passes, while [0,2] followed by [1,3] fails.
    double previous = 0.0;
    for (const json& range : entry.at("ranges").get_ref<const json::array_t&>()) {
        const double min = native_numeric_value(range.at("min_z"));
        const double max = native_numeric_value(range.at("max_z"));
        if (min < previous || max <= min) {
            throw_prusa_settings_error("layer ranges must be positive, ordered and nonoverlapping");
        }
        previous = max;
        json configuration = range_configuration(range, fields);
        native_ranges.push_back({{"zRange", {min, max}}, {"configuration", std::move(configuration)}});
    }
    // An empty ranges array fails here instead of clearing the record's ranges.
    if (native_ranges.empty()) {
        throw_prusa_settings_error("layer ranges must not be empty");
    }
    object_record["ranges"] = std::move(native_ranges);
}

}  // namespace vornix::detail::prusa
