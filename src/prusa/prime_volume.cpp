/*
 * Derives one prime volume from a native configuration. The printer's single-extruder flag decides
 * how purging and ramming are read, and the summary adds the largest purge of any material to the
 * largest ramming of any material. Purge is computed before ramming, so its errors come first.
 */
#include "prusa/prime_volume.hpp"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>
#include <string>

#include "prusa/dialect.hpp"
#include "prusa/native_numbers.hpp"

namespace vornix::detail::prusa {
namespace {

double purge_volume(const nlohmann::json& configuration, bool single_extruder) {
    const nlohmann::json& filament = configuration.at("filament_settings");
    const nlohmann::json& project = configuration.at("project_settings");
    double purge = 0.0;
    // Only a single-extruder printer uses the wiping matrix or the purge multipliers; other
    // printers start from zero and take only the minimal purge.
    if (single_extruder) {
        if (project.at("wiping_volumes_use_custom_matrix").get<bool>()) {
            for (const nlohmann::json& volume : project.at("wiping_volumes_matrix")) {
                purge = std::max(purge, native_numeric_value(volume));
            }
        } else {
            for (const nlohmann::json& multiplier : filament.at("filament_purge_multiplier")) {
                // The multiplier first: the operands of '*' have no order of their own.
                const double scale = native_numeric_value(multiplier);
                // Example: a multiplier of 100 with multimaterial_purging 140 gives 100 * 140 /
                // 100 = 140.
                purge = std::max(purge, scale * native_numeric_value(project.at("multimaterial_purging")) / 100);
            }
        }
    }
    // Each material's minimal tower purge acts as a floor for the result.
    for (const nlohmann::json& minimal : filament.at("filament_minimal_purge_on_wipe_tower")) {
        purge = std::max(purge, native_numeric_value(minimal));
    }
    return purge;
}

// One ramming parameter text: an unused number, the ramming scale, then the
// flows of the ramming steps up to the first text that is no number.
double ramming_volume(const std::string& parameters) {
    std::istringstream stream(parameters);
    stream.imbue(std::locale::classic());
    double unused = 0.0;
    double scale = 0.0;
    // A text lacking either of the two leading numbers fails here.
    if (!(stream >> unused >> scale)) {
        throw_prusa_settings_error("invalid native ramming parameters");
    }
    double sum = 0.0;
    double flow = 0.0;
    while (stream >> flow) {
        if (!std::isfinite(flow) || flow < 0.0) {
            throw_prusa_settings_error("invalid native ramming flow");
        }
        sum = flow * 0.25 + sum;
    }
    // Example: "1 50 2 4" sums 2 * 0.25 + 4 * 0.25 = 1.5, then 1.5 * 50 / 100 = 0.75.
    return sum * scale / 100;
}

double ramming_volume(const nlohmann::json& filament, bool single_extruder) {
    double ramming = 0.0;
    if (single_extruder) {
        for (const nlohmann::json& parameters : filament.at("filament_ramming_parameters")) {
            ramming = std::max(ramming_volume(parameters.get_ref<const std::string&>()), ramming);
        }
        return ramming;
    }
    const nlohmann::json& enabled = filament.at("filament_multitool_ramming");
    // Only enabled tools count, and the volume array is read at the same index, so it needs an
    // entry at each enabled index.
    for (std::size_t index = 0; index < enabled.size(); ++index) {
        if (enabled.at(index).get<bool>()) {
            ramming = std::max(ramming, native_numeric_value(filament.at("filament_multitool_ramming_volume").at(index)));
        }
    }
    return ramming;
}

}  // namespace

double native_multi_material_summary(const nlohmann::json& configuration) {
    const bool single_extruder = configuration.at("printer_settings").at("single_extruder_multi_material").get<bool>();
    const double purge = purge_volume(configuration, single_extruder);
    return purge + ramming_volume(configuration.at("filament_settings"), single_extruder);
}

}  // namespace vornix::detail::prusa
