/*
 * Validation helpers that read members of parsed JSON documents and turn each refusal they detect
 * into a ProjectSettingsError through invalid. required_member and string_array are the base
 * checks; required_string and required_string_array build on them, and validate_slots,
 * validate_source_hardware and validate_preserved_build_plate combine them into checks on a whole
 * project. apply_project_preset_name is the only helper that writes: it renames the project and
 * blanks the first inherits_group entry.
 */
#include "source_prep/validators.hpp"

#include <utility>

#include "data/project_settings_error.hpp"

namespace vornix::detail::project_settings_internal {

// Declared [[noreturn]], so callers such as required_member may end without a return statement
// after calling it.
void invalid(std::string message) { throw ProjectSettingsError(std::move(message)); }

// A value that is not an object is reported the same way as an object lacking the key, so the
// caller only ever sees the "missing required field" message.
const nlohmann::json& required_member(const nlohmann::json& value, std::string_view key, std::string_view label) {
    if (value.is_object()) {
        const auto member = value.find(key);
        if (member != value.end()) {
            return *member;
        }
    }
    invalid(std::string(label) + " is missing required field '" + std::string(key) + "'");
}

std::string required_string(const nlohmann::json& value, std::string_view key, std::string_view label) {
    // get<std::string> throws the JSON library's type error if the member is not text; only the
    // empty string is refused here.
    std::string text = required_member(value, key, label).get<std::string>();
    if (text.empty()) {
        invalid(std::string(label) + "." + std::string(key) + " must be non-empty text");
    }
    return text;
}

std::vector<std::string> string_array(const nlohmann::json& value, std::string_view label, bool allow_empty) {
    if (!value.is_array()) {
        invalid(std::string(label) + " must be an array");
    }
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (const nlohmann::json& element : value) {
        // The string check comes first because get_ref would throw on a non-string element; with
        // allow_empty false, an element "" is refused.
        if (!element.is_string() || (!allow_empty && element.get_ref<const std::string&>().empty())) {
            invalid(std::string(label) + " must contain text values");
        }
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

std::vector<std::string> required_string_array(const nlohmann::json& value, std::string_view key,
                                                std::string_view label) {
    // For label "project" and key "filament_ids" the array is reported as "project.filament_ids",
    // while a missing member is still reported under the plain label.
    const std::string array_label = std::string(label) + "." + std::string(key);
    return string_array(required_member(value, key, label), array_label, false);
}

void validate_preserved_build_plate(const nlohmann::json& project, const nlohmann::json& plate) {
    // A project without curr_bed_type has nothing to compare against the plate, so it passes.
    if (!project.is_object() || !project.contains("curr_bed_type")) {
        return;
    }
    const nlohmann::json& bed_type = project.at("curr_bed_type");
    if (!bed_type.is_string()) {
        invalid("project.curr_bed_type must be text in preserve_template mode");
    }
    const std::string expected = required_string(plate, "project_value", "build plate");
    if (bed_type.get_ref<const std::string&>() != expected) {
        invalid("preserve_template build plate conflicts with the selected target plate");
    }
}

void validate_slots(const nlohmann::json& project, std::size_t& slot_count) {
    const std::vector<std::string> ids = required_string_array(project, "filament_settings_id", "project");
    const std::vector<std::string> types = required_string_array(project, "filament_type", "project");
    slot_count = ids.size();
    // string_array accepts an empty array, so the zero-slot case has to be refused here.
    if (ids.empty()) {
        invalid("project filament_settings_id must contain at least one slot");
    }
    if (types.size() != slot_count) {
        invalid("project.filament_type slots must match filament_settings_id");
    }
    // The flag says whether empty texts are allowed; only filament_ids requires non-empty ones.
    // Absent arrays are skipped, but each present one must match the slot count, e.g. with four
    // settings ids a three-entry filament_colour is refused.
    static constexpr std::pair<const char*, bool> optional_slot_arrays[] = {
        {"filament_ids", false},
        {"filament_vendor", true},
        {"filament_compatible_printers", true},
        {"filament_colour", true},
        {"filament_multi_colour", true},
    };
    for (const auto& [key, allow_empty] : optional_slot_arrays) {
        if (!project.contains(key)) {
            continue;
        }
        const std::string label = std::string("project.") + key;
        if (string_array(project.at(key), label, allow_empty).size() != slot_count) {
            invalid(label + " slots must match filament_settings_id");
        }
    }
}

void validate_source_hardware(const nlohmann::json& project, const nlohmann::json& machine_binding) {
    static const std::string machine_message = "source project machine model does not match the exact target machine";
    // A project lacking printer_model gets the same message as one whose model differs.
    if (!project.is_object() || !project.contains("printer_model")) {
        invalid(machine_message);
    }
    // The comparison is JSON equality, so the number 0.4 and the text "0.4" do not match, nor does
    // an array ["0.4"] match a single "0.4".
    if (project.at("printer_model") != required_member(machine_binding, "printer_model", "machine")) {
        invalid(machine_message);
    }
    static const std::string nozzle_message = "source project machine/nozzle does not match the exact target nozzle";
    if (!project.contains("nozzle_diameter")) {
        invalid(nozzle_message);
    }
    if (project.at("nozzle_diameter") != required_member(machine_binding, "nozzle_diameter", "machine")) {
        invalid(nozzle_message);
    }
}

void apply_project_preset_name(nlohmann::json& project, const char* key, const nlohmann::json& request) {
    if (!request.is_object() || !request.contains("project_preset_name")) {
        return;
    }
    const nlohmann::json& name = request.at("project_preset_name");
    if (!name.is_string() || name.get_ref<const std::string&>().empty()) {
        invalid("request.project_preset_name must be non-empty text");
    }
    // The name is written before inherits_group is examined, so a malformed inherits_group fails
    // after the project has already been renamed.
    project[key] = name;
    if (!project.is_object() || !project.contains("inherits_group")) {
        return;
    }
    nlohmann::json& inherits_group = project.at("inherits_group");
    if (!inherits_group.is_array()) {
        invalid("project.inherits_group must be an array");
    }
    // An empty inherits_group is left as it is; otherwise only entry 0 is blanked and the later
    // entries are kept.
    if (!inherits_group.empty()) {
        inherits_group.at(0) = "";
    }
}

}  // namespace vornix::detail::project_settings_internal
