/*
 * Writes the caller's explicit overrides into a composed project settings object and turns request
 * decimal texts into numbers. apply_scalar_overrides takes the overrides resolved against the
 * target's process contract and uses each field's "array" flag to choose between one text and an
 * array of copies. apply_colour_overrides overwrites the leading entries of the colour arrays,
 * checking them against the slot count. Every key written is appended to changed_keys, and every
 * refusal goes through invalid.
 */
#include "source_prep/scalar_overrides.hpp"

#include <cmath>

#include "source_prep/decimal_text.hpp"
#include "source_prep/process_overrides.hpp"
#include "source_prep/validators.hpp"

namespace vornix::detail {
namespace {

using nlohmann::json;
using project_settings_internal::invalid;
using project_settings_internal::required_member;
using project_settings_internal::string_array;

// Length of an array override: the project's own non-empty array keeps its length, else one entry
// per nozzle_diameter entry, else 1. For example, a project with no such key and nozzle_diameter
// [0.4, 0.4] gets two copies of the text.
std::size_t override_entry_count(const json& project, const std::string& key) {
    if (project.is_object()) {
        if (const auto existing = project.find(key); existing != project.end() && existing->is_array() &&
                                                     !existing->empty()) {
            return existing->size();
        }
        if (const auto nozzles = project.find("nozzle_diameter"); nozzles != project.end() && nozzles->is_array() &&
                                                                  !nozzles->empty()) {
            return nozzles->size();
        }
    }
    return 1;
}

}  // namespace

void apply_scalar_overrides(json& project, const json& request, const json& target,
                            std::vector<std::string>& changed_keys) {
    const json overrides = resolve_process_overrides(request, target);
    const json& fields = required_member(target, "process_settings_contract", "target data").at("fields");
    for (const auto& [key, text] : overrides.items()) {
        // at() throws for an override key that the contract's fields do not list, so every
        // resolved key is expected to be a contract field.
        const bool as_array = fields.at(key).value("array", false);
        if (as_array) {
            const std::size_t count = override_entry_count(project, key);
            // json(count, text) builds an array holding count copies of the same text.
            project[key] = json(count, text);
        } else {
            project[key] = text;
        }
        changed_keys.push_back(key);
    }
}

void apply_colour_overrides(json& project, const json& request, std::size_t slot_count,
                            std::vector<std::string>& changed_keys) {
    if (!request.is_object()) {
        return;
    }
    for (const std::string key : {"filament_colour", "filament_multi_colour"}) {
        const auto member = request.find(key);
        if (member == request.end()) {
            continue;
        }
        const std::vector<std::string> colours = string_array(*member, "request." + key, false);
        if (colours.empty()) {
            invalid("request." + key + " must contain at least one slot");
        }
        // A shorter colour list is allowed; only its leading slots are overwritten and later slots
        // keep their values.
        if (colours.size() > slot_count) {
            invalid("request." + key + " has more slots than filament_settings_id");
        }
        // A missing filament_colour must cover every slot, while a missing filament_multi_colour
        // may be partial. For example, with 3 slots and ["#FF0000"] the result is ["#FF0000", "",
        // ""].
        if (!project.is_object() || !project.contains(key)) {
            if (key == "filament_colour" && colours.size() != slot_count) {
                invalid("project.filament_colour is missing; provide all material slots");
            }
            project[key] = json(slot_count, json(""));
        }
        json& slots = project.at(key);
        // Arrays already in the project must have exactly slot_count entries, or the colours would
        // land on the wrong slots.
        if (!slots.is_array() || slots.size() != slot_count) {
            invalid("project." + key + " slots must match filament_settings_id");
        }
        for (std::size_t i = 0; i < colours.size(); ++i) {
            slots.at(i) = colours[i];
        }
        changed_keys.push_back(key);
    }
}

double parse_request_number(const std::string& text, std::string_view field) {
    double value = 0.0;
    if (!parse_finite_decimal_string(text, value)) {
        invalid("request." + std::string(field) + " must be a finite numeric string");
    }
    return value;
}

json request_decimal_value(const std::string& text, std::string_view field) {
    const double value = parse_request_number(text, field);
    // The sign is taken from the text itself, because a zero compares equal whatever its sign. For
    // example, "-0.00" becomes the floating-point number -0.0.
    if (value == 0.0 && !text.empty() && text.front() == '-') {
        return json(-0.0);
    }
    return json(value);
}

}  // namespace vornix::detail
