/*
 * Builds a machine registry template from source settings JSON and options JSON and returns both,
 * with application metadata, as compact JSON. When the options carry protected_process_settings,
 * assemble_machine_registry overlays the caller's settings, derives printer_settings_id, fills
 * per-slot default arrays sized by slot_count, and rewrites the difference list as one entry
 * naming every key it touched. Separately, a source_version option selects the application
 * metadata text and, for some slicer ids, sets version, printer_variant and printer_extruder_id.
 * Assembly runs first, so those later writes are not recorded in the difference list.
 */
#include "templates/machine_registry_template.hpp"

#include <array>
#include <cmath>
#include <set>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "data/json_text.hpp"
#include "data/slot_bound.hpp"
#include "source_prep/difference_lists.hpp"
#include "templates/template_values.hpp"

namespace vornix {
namespace {

// Each key is written as an array with one copy of its text per slot, replacing any value the
// source settings held.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> per_slot_defaults{{
    {"nozzle_temperature", "220"},
    {"nozzle_temperature_initial_layer", "220"},
    {"bed_temperature", "60"},
    {"bed_temperature_initial_layer", "60"},
    {"textured_plate_temp", "60"},
    {"textured_plate_temp_initial_layer", "60"},
    {"hot_plate_temp", "60"},
    {"hot_plate_temp_initial_layer", "60"},
    {"eng_plate_temp", "60"},
    {"eng_plate_temp_initial_layer", "60"},
    {"cool_plate_temp", "0"},
    {"cool_plate_temp_initial_layer", "0"},
    {"filament_type", "PLA"},
}};

// Used when options have no slot_count member.
constexpr std::size_t default_slot_count = 8;

[[noreturn]] void throw_slot_count_too_large() {
    throw std::length_error("machine registry template slot_count exceeds " +
                            std::to_string(detail::max_filament_slots));
}

// Booleans count as 0 or 1, fractions are truncated toward zero and negative
// counts give no slots. The bound is checked on the number itself, so that no
// caller number reaches an integer conversion that could overflow.
std::size_t slot_count(const nlohmann::json& options) {
    const auto member = options.find("slot_count");
    if (member == options.end()) {
        return default_slot_count;
    }
    const nlohmann::json& count = *member;
    if (count.is_boolean()) {
        return count.get<bool>() ? 1 : 0;
    }
    if (count.is_number_unsigned()) {
        const std::uint64_t value = count.get<std::uint64_t>();
        if (value > detail::max_filament_slots) {
            throw_slot_count_too_large();
        }
        return static_cast<std::size_t>(value);
    }
    if (count.is_number_integer()) {
        const std::int64_t value = count.get<std::int64_t>();
        if (value > static_cast<std::int64_t>(detail::max_filament_slots)) {
            throw_slot_count_too_large();
        }
        return value < 0 ? 0 : static_cast<std::size_t>(value);
    }
    // Anything but a number fails here with the library's type error 302.
    const double value = count.get<double>();
    // The negated comparison refuses NaN as well. With a limit of 16, 16.9 passes and truncates to
    // 16, while 17.0 is refused.
    if (!(value < static_cast<double>(detail::max_filament_slots + 1))) {
        throw_slot_count_too_large();
    }
    // Values below one, such as 0.7 or -3.5, give no slots; others truncate, so 5.9 gives 5.
    return value < 1.0 ? 0 : static_cast<std::size_t>(value);
}

// Forces the caller's settings in, fills the per-slot defaults and records
// every key it set in a one-entry difference list.
void assemble_machine_registry(nlohmann::json& settings, const nlohmann::json& options) {
    // Only called when the caller has seen this member, so at() does not throw here.
    const nlohmann::json& protected_settings = options.at("protected_process_settings");
    const nlohmann::json line_widths = options.value("line_width_settings", nlohmann::json::object());
    settings.update(protected_settings);
    // Line widths are applied after the protected settings, so a key present in both takes the
    // line-width value.
    settings.update(line_widths);

    nlohmann::json profile_name = options.value("source_profile_name", nlohmann::json());
    // source_profile_name is preferred; when json_truthy rejects it, the settings' printer_model
    // is used.
    if (!detail::json_truthy(profile_name)) {
        profile_name = settings.value("printer_model", nlohmann::json());
    }
    if (detail::meaningful_value(profile_name)) {
        settings["printer_settings_id"] = detail::json_scalar_text(profile_name);
    }

    const std::size_t slots = slot_count(options);
    std::set<std::string> tokens;
    const nlohmann::json differences = settings.value("different_settings_to_system", nlohmann::json());
    // An array is always collected, even where meaningful_value would reject it, so entries of the
    // existing list are kept.
    if (differences.is_array() || detail::meaningful_value(differences)) {
        detail::collect_difference_tokens(differences, tokens);
    }
    for (const auto& [key, value] : protected_settings.items()) {
        tokens.insert(key);
    }
    for (const auto& [key, value] : line_widths.items()) {
        tokens.insert(key);
    }
    // printer_settings_id is recorded whether or not it was written above.
    tokens.insert("printer_settings_id");
    for (const auto& [key, text] : per_slot_defaults) {
        // A slot count of zero writes empty arrays but still records each key.
        settings[std::string(key)] = nlohmann::json::array_t(slots, std::string(text));
        tokens.emplace(key);
    }
    if (detail::member_text(options, "slicer_id") == "OrcaSlicer") {
        settings["precise_outer_wall"] = "0";
        tokens.insert("precise_outer_wall");
    }
    // The set keeps the tokens sorted and unique, and they are rendered into a single text, giving
    // a one-entry list.
    settings["different_settings_to_system"] = nlohmann::json::array({detail::render_difference_tokens(tokens)});
}

}  // namespace

std::string assemble_machine_registry_template(std::string_view source_settings_json,
                                               std::string_view options_json) {
    nlohmann::json settings = detail::parse_json_text(source_settings_json);
    const nlohmann::json options = detail::parse_json_text(options_json);
    nlohmann::json application_metadata;
    // Options that are not an object skip every rule, so the output is the parsed source settings
    // with null metadata.
    if (options.is_object()) {
        if (options.contains("protected_process_settings")) {
            assemble_machine_registry(settings, options);
        }
        if (options.contains("source_version")) {
            const std::string slicer_id = detail::member_text(options, "slicer_id");
            const std::string source_version = detail::member_text(options, "source_version");
            const nlohmann::json chosen = options.value("default_application_metadata", nlohmann::json());
            // An explicit default_application_metadata wins; otherwise ElegooSlicer gets its own
            // prefix and every other slicer gets the BambuStudio one. For slicer_id "QIDIStudio"
            // and source_version "1.9" the result is "BambuStudio-1.9".
            const std::string metadata =
                !chosen.is_null() ? detail::json_scalar_text(chosen)
                : slicer_id == "ElegooSlicer" ? "ElegooSlicer-" + source_version
                                              : "BambuStudio-" + source_version;
            application_metadata = metadata;
            if (slicer_id == "FlashStudio" || slicer_id == "QIDIStudio") {
                constexpr std::string_view bambu_prefix = "BambuStudio-";
                // Takes the version from the metadata after its prefix, so "BambuStudio-2.0.1"
                // gives "2.0.1"; metadata with another prefix falls back to source_version.
                settings["version"] =
                    metadata.starts_with(bambu_prefix) ? metadata.substr(bambu_prefix.size()) : source_version;
            }
            if (slicer_id == "QIDIStudio") {
                settings["printer_variant"] = detail::member_text(options, "nozzle_size");
                // printer_extruder_id is added as ["1"] only when the settings lack it; an
                // existing value is kept.
                if (!settings.is_object() || !settings.contains("printer_extruder_id")) {
                    settings["printer_extruder_id"] = nlohmann::json::array({"1"});
                }
            }
        }
    }
    // application_metadata stays null unless source_version was given.
    return detail::dump_json({{"application_metadata", application_metadata}, {"settings", settings}});
}

}  // namespace vornix
