/*
 * Validates and normalises the process-setting overrides of a request against the target's
 * process_settings_contract. resolve_process_overrides reads the process_settings object strictly
 * and the request's top-level members leniently, both through validate_process_settings. That
 * function maps each key to its canonical name through the aliases and applies value aliases. It
 * then checks enum membership, or numeric type and bounds through normalise_number. Every
 * rejection goes through invalid, with a message that names the target slicer and version from
 * describe_target_contract.
 */
#include "source_prep/process_overrides.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include "data/json_text.hpp"
#include "source_prep/decimal_text.hpp"
#include "source_prep/json_values.hpp"
#include "source_prep/validators.hpp"

namespace vornix::detail {
namespace {

using nlohmann::json;
using project_settings_internal::invalid;
using project_settings_internal::required_member;
using project_settings_internal::required_string;

// 2^63: the first double that no longer fits a signed 64-bit integer.
constexpr double int64_limit = 9223372036854775808.0;

std::string describe_target_contract(const json& target) {
    const json& contract = required_member(target, "target_contract", "target data");
    const std::string version = required_string(contract, "application_version", "target contract");
    const std::string slicer = required_string(contract, "slicer_id", "target contract");
    return slicer + " " + version;
}

bool holds(const json& container, const std::string& key) { return container.is_object() && container.contains(key); }


bool contains_text(const json& values, const std::string& text) {
    for (const json& value : values) {
        if (value.is_string() && value.get_ref<const std::string&>() == text) {
            return true;
        }
    }
    return false;
}

// Raises the library's own type_error 302, the same kind that nlohmann::json throws for a
// wrong-type get.
[[noreturn]] void throw_type_error(const json& value, const char* expected) {
    throw json::type_error::create(302, std::string("type must be ") + expected + ", but is " + value.type_name(),
                                   &value);
}

double bound_value(const json& bound) {
    // A bound must be a JSON number; a bound given as a string is a type error and is not parsed.
    if (!bound.is_number()) {
        throw_type_error(bound, "number");
    }
    return bound.get<double>();
}

std::string canonical_key(const json& aliases, const std::string& key) {
    if (!aliases.is_object()) {
        throw_type_error(aliases, "object");
    }
    const auto found = aliases.find(key);
    // A key without an alias is its own canonical name.
    return found == aliases.end() ? key : found->get<std::string>();
}

[[noreturn]] void refuse_enum_token(const json& contract, const json& record, const json& values,
                                    const std::string& name, const std::string& text, const json& target) {
    const json native = record.value("native_parse_values", json::array());
    const bool exact = contract.at("source").value("exact_application_definitions", false);
    const std::string described = describe_target_contract(target);
    // The target is blamed only when the contract claims exact application definitions and the
    // field's non-empty native_parse_values lack the token. Otherwise the refusal is attributed to
    // the recorded SDK subset.
    const std::string reason =
        exact && !empty_container(native) && !contains_text(native, text)
            ? " is unsupported by " + described + " as a canonical native enum token [target_not_supported]"
            : " is outside Vornix's recorded field-specific enum subset for " + described +
                  " [sdk_not_supported]; native applicability is unverified";
    invalid(name + "='" + text + "'" + reason + "; supported values: " + dump_json(values));
}

std::string whole_number_text(double value, const std::string& name) {
    // The negated range test also rejects NaN. The upper end is exclusive because 2^63 itself does
    // not fit an int64.
    if (!(value >= -int64_limit && value < int64_limit)) {
        invalid(name + " must be a whole number within the signed 64-bit range");
    }
    return std::to_string(static_cast<std::int64_t>(value));
}

void check_bounds(const json& record, double value, const std::string& name) {
    // minimum and maximum are inclusive, while exclusive_minimum is strict: exclusive_minimum 0
    // rejects 0 but accepts 0.1.
    if (const auto bound = record.find("minimum"); bound != record.end() && bound_value(*bound) > value) {
        invalid(name + " must be at least " + dump_json(*bound));
    }
    if (const auto bound = record.find("exclusive_minimum"); bound != record.end() && bound_value(*bound) >= value) {
        invalid(name + " must be greater than " + dump_json(*bound));
    }
    if (const auto bound = record.find("maximum"); bound != record.end() && value > bound_value(*bound)) {
        invalid(name + " must be at most " + dump_json(*bound));
    }
}

// The normalised text of a bool or numeric field: "1"/"0", a whole number
// without point or exponent, a percentage with its trailing '%', or the text as given.
std::string normalise_number(const json& record, const std::string& type, std::string text, const std::string& name,
                             const json& target) {
    if (type == "bool") {
        if (text == "true" || text == "1") {
            return "1";
        }
        if (text == "false" || text == "0") {
            return "0";
        }
        invalid(name + " must be 0 or 1 (or boolean)");
    }
    // A trailing '%' is allowed only for percent and float_or_percent fields and is stripped
    // before parsing, so bounds check 50% as 50.
    const bool percent_sign = !text.empty() && text.back() == '%';
    std::string number_text = text;
    if (percent_sign) {
        if (type != "percent" && type != "float_or_percent") {
            invalid(name + " does not accept a percentage in " + describe_target_contract(target));
        }
        number_text.pop_back();
    }
    double value = 0.0;
    if (!parse_finite_decimal_string(number_text, value)) {
        invalid(name + " must be a finite numeric value");
    }
    // An int field must have no fraction: 2.0 passes and is rendered as 2, while 2.5 is rejected.
    if (type == "int" && std::trunc(value) != value) {
        invalid(name + " must be a whole number");
    }
    check_bounds(record, value, name);
    if (type == "int") {
        return whole_number_text(value, name);
    }
    // A percent field given a bare number gets '%' appended, so 40 becomes 40%; float_or_percent
    // keeps the text as given.
    if (type == "percent" && !percent_sign) {
        return text + "%";
    }
    return text;
}

json validate_process_settings(const json& values, const json& target, const std::string& label, bool strict) {
    const json& contract = required_member(target, "process_settings_contract", "target data");
    const json& fields = contract.at("fields");
    const json& aliases = contract.at("aliases");
    const json& unsupported = contract.at("unsupported_fields");
    json result = json::object();
    // Non-object values give an empty result, because the top-level request is passed in as a
    // whole.
    if (!values.is_object()) {
        return result;
    }
    for (const auto& [key, value] : values.items()) {
        const std::string canonical = canonical_key(aliases, key);
        const std::string name = label + "." + key;
        // Unsupported fields are looked up by the key as written, before alias mapping.
        if (holds(unsupported, key)) {
            invalid(name + " is unsupported by Vornix's process override API for " + describe_target_contract(target) +
                    " [sdk_not_supported]; " + unsupported.at(key).get<std::string>());
        }
        // Unknown fields fail only in strict mode; top-level request members that are not process
        // fields are skipped.
        if (!holds(fields, canonical)) {
            if (strict) {
                invalid(label + " contains unsupported field '" + key +
                        "' in Vornix's process override API [sdk_not_supported] for " +
                        describe_target_contract(target) +
                        "; this does not establish native incompatibility. Query list_native_fields or vornix fields "
                        "for native evidence");
            }
            continue;
        }
        std::string text;
        // Numbers become their JSON text and booleans become 1 or 0 before value aliases apply.
        if (value.is_string()) {
            text = value.get<std::string>();
        } else if (value.is_boolean()) {
            text = value.get<bool>() ? "1" : "0";
        } else if (value.is_number()) {
            text = dump_json(value);
        } else {
            invalid(name + " must be a scalar string, number or boolean");
        }
        const json& value_aliases = contract.at("value_aliases");
        if (holds(value_aliases, canonical)) {
            const json& entry = value_aliases.at(canonical);
            if (holds(entry, text)) {
                text = entry.at(text).get<std::string>();
            }
        }
        const json& record = fields.at(canonical);
        const std::string type = required_string(record, "type", "process field");
        // This is checked on the original value, so a boolean fails for any non-bool field even
        // after value aliasing.
        if (value.is_boolean() && type != "bool") {
            invalid(name + " does not accept a boolean");
        }
        std::string normalised;
        if (type == "enum") {
            const json& accepted = record.at("values");
            if (!contains_text(accepted, text)) {
                refuse_enum_token(contract, record, accepted, name, text, target);
            }
            normalised = text;
        } else {
            normalised = normalise_number(record, type, text, name, target);
        }
        // Two keys that alias one canonical field may differ in text only when both parse to the
        // same number; 0.5 and 0.50 agree, while 1 and 2 conflict. The later text is the one kept.
        if (const auto earlier = result.find(canonical);
            earlier != result.end() && earlier->get_ref<const std::string&>() != normalised) {
            double first = 0.0;
            double second = 0.0;
            if (!parse_finite_decimal_string(earlier->get_ref<const std::string&>(), first) ||
                !parse_finite_decimal_string(normalised, second) || first != second) {
                invalid(label + " supplies conflicting aliases for '" + canonical + "'");
            }
        }
        result[canonical] = std::move(normalised);
    }
    return result;
}

}  // namespace

bool is_process_override_key(const json& target, std::string_view key) {
    // True for any key the contract knows, including aliases and unsupported fields.
    const json& contract = required_member(target, "process_settings_contract", "target data");
    const std::string name(key);
    return holds(contract.at("fields"), name) || holds(contract.at("aliases"), name) ||
           holds(contract.at("unsupported_fields"), name);
}

json resolve_process_overrides(const json& request, const json& target) {
    json result = json::object();
    if (request.is_object() && request.contains("process_settings")) {
        const json& settings = request.at("process_settings");
        if (!settings.is_object()) {
            invalid("request.process_settings must be an object");
        }
        result = validate_process_settings(settings, target, "request.process_settings", true);
    }
    const json top_level = validate_process_settings(request, target, "request", false);
    // Top-level fields overwrite process_settings values that have the same canonical key.
    for (const auto& [key, text] : top_level.items()) {
        result[key] = text;
    }
    return result;
}

}  // namespace vornix::detail
