/*
 * Checks that a template was saved for the same hardware as the expected project.
 * validate_template_hardware parses both inputs and rejects a slicer mismatch. For the slicer
 * named below it compares hardware summaries that summarize_prusa_hardware builds from each
 * normalized project's first config container. Otherwise it compares the printer_model and
 * nozzle_diameter members directly.
 */
#include "templates/template_hardware.hpp"

#include <string>

#include "prusa/dialect.hpp"
#include "prusa/native_project.hpp"
#include "templates/template_import_error.hpp"
#include "templates/template_metadata.hpp"

namespace vornix {
namespace {

// A floating tool count outside the integers a double holds exactly would make
// the conversion undefined; it is refused instead.
std::size_t tool_count(const nlohmann::json& hw_config) {
    // An integer count goes straight to get<std::size_t>; only a floating count is range-checked
    // first. The negated test also rejects NaN, since every comparison with NaN is false.
    const nlohmann::json& count = hw_config.at("tool_count");
    if (count.is_number_float()) {
        const double value = count.get<double>();
        if (!(value >= 0.0 && value <= 9007199254740992.0)) {
            detail::throw_template_import_error("Custom Prusa template hardware has an invalid tool count");
        }
    }
    return count.get<std::size_t>();
}

// Tools are compared up to the hardware's tool count; a tool without a feeder
// equals one whose feeder is null.
nlohmann::json summarize_prusa_hardware(const nlohmann::json& hw_config) {
    nlohmann::json tools = nlohmann::json::array();
    // tool_count is re-read on each pass. Tools are looked up by their index as a string key, so
    // tools must be an object keyed "0", "1" and so on; a missing key fails through at().
    for (std::size_t index = 0; index < tool_count(hw_config); ++index) {
        const nlohmann::json& tool = hw_config.at("tools").at(std::to_string(index));
        tools.push_back({{"id", tool.at("id")},
                         {"type", tool.at("type")},
                         {"features", tool.at("features")},
                         {"feeder", tool.value("feeder", nlohmann::json())}});
    }
    return {{"model", hw_config.at("model")}, {"tool_count", hw_config.at("tool_count")}, {"tools", std::move(tools)}};
}

const nlohmann::json& hardware_configuration(const nlohmann::json& normalized_project) {
    // Only the first config container's preset is read; a missing member fails with the JSON
    // library's own error, not a TemplateImportError.
    return normalized_project.at("config_containers").at(0).at("preset").at("hw_config");
}

}  // namespace

void validate_template_hardware(std::string_view template_json, std::string_view expected_project_json,
                                std::string_view source_slicer, std::string_view selected_slicer) {
    const nlohmann::json template_settings =
        detail::parse_template_json(template_json, "Custom 3MF template is invalid JSON");
    const nlohmann::json expected = detail::parse_template_json(expected_project_json, "Expected project is invalid JSON");
    // The slicer test runs after both parses, so invalid JSON is reported before a slicer
    // mismatch.
    if (source_slicer != selected_slicer) {
        detail::throw_template_import_error("Custom 3MF template slicer does not match the selected slicer");
    }
    if (source_slicer == "PrusaSlicer") {
        const nlohmann::json template_project = detail::prusa::normalized_project(template_settings);
        const nlohmann::json expected_project = detail::prusa::normalized_project(expected);
        const nlohmann::json& template_hardware = hardware_configuration(template_project);
        const nlohmann::json& expected_hardware = hardware_configuration(expected_project);
        // The expected summary is built first, so its failures are reported first.
        const nlohmann::json expected_summary = summarize_prusa_hardware(expected_hardware);
        if (summarize_prusa_hardware(template_hardware) != expected_summary) {
            detail::throw_template_import_error("Custom Prusa template hardware differs from selected native configuration");
        }
        return;
    }
    // An absent member reads as null, so two documents that both lack printer_model pass. Values
    // are compared as whole JSON values, so the element order of a nozzle_diameter array matters.
    if (template_settings.value("printer_model", nlohmann::json()) != expected.value("printer_model", nlohmann::json())) {
        detail::throw_template_import_error("Custom 3MF template printer does not match the selected printer");
    }
    if (template_settings.value("nozzle_diameter", nlohmann::json()) !=
        expected.value("nozzle_diameter", nlohmann::json())) {
        detail::throw_template_import_error("Custom 3MF template nozzles do not match the selected nozzles");
    }
}

}  // namespace vornix
