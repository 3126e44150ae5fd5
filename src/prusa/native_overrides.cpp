/*
 * Checks caller values for native settings against a field description and writes process
 * overrides into a native configuration. validate_native_override dispatches on the field's type
 * to per-type checks that normalize numbers, percentages, booleans and enums and test the min and
 * max bounds. apply_native_process_overrides maps a request key through the contract's aliases and
 * enum aliases and validates the value. It records the value in the shared written object to catch
 * conflicting aliases, then stores it in print_settings and, for per-tool fields, in every tool
 * entry of toolprint_settings.
 */
#include "prusa/native_overrides.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "data/json_text.hpp"
#include "data/project_settings_error.hpp"
#include "prusa/dialect.hpp"
#include "prusa/native_numbers.hpp"

namespace vornix::detail::prusa {
namespace {

using nlohmann::json;

// A bound must be a JSON number: the library would otherwise read a boolean
// bound as 0 or 1.
double bound_number(const json& bound) {
    if (!bound.is_number()) {
        throw json::type_error::create(302, std::string("type must be number, but is ") + bound.type_name(), &bound);
    }
    return bound.get<double>();
}

void check_bounds(double number, const json& field) {
    // A field that is not an object, or a missing or null bound, imposes no limit; bounds are
    // inclusive.
    if (!field.is_object()) {
        return;
    }
    const auto min = field.find("min");
    if (min != field.end() && !min->is_null() && number < bound_number(*min)) {
        throw_prusa_settings_error("override is outside native schema bounds");
    }
    const auto max = field.find("max");
    if (max != field.end() && !max->is_null() && number > bound_number(*max)) {
        throw_prusa_settings_error("override is outside native schema bounds");
    }
}

json validate_percentage(json value, const json& field, bool percent) {
    if (value.is_string()) {
        std::string_view text = value.get_ref<const std::string&>();
        // A trailing % marks the value as a percentage and is dropped before parsing: "50%" gives
        // {"value": 50, "is_percent": true}.
        if (!text.empty() && text.back() == '%') {
            text.remove_suffix(1);
            percent = true;
        }
        value = parse_json_text(text);
    }
    // A bare number takes its percent flag from the field type: 0.5 gives is_percent false for
    // FloatOrPercentage and true for Percentage.
    if (!value.is_object()) {
        value = json{{"value", native_numeric_value(value)}, {"is_percent", percent}};
    }
    const auto is_percent = value.find("is_percent");
    if (!value.is_object() || value.size() != 2 || is_percent == value.end() || !is_percent->is_boolean()) {
        throw_prusa_settings_error("percentage values require value and is_percent");
    }
    if (field.at("type") == "Percentage" && !is_percent->get<bool>()) {
        throw_prusa_settings_error("percentage requires is_percent=true");
    }
    // The inner value is normalized too, so {"value": "50", "is_percent": true} stores the number
    // 50.
    const double number = native_numeric_value(value.at("value"));
    value["value"] = number;
    check_bounds(number, field);
    return value;
}

json validate_bool(const json& value) {
    if (value.is_boolean()) {
        return value;
    }
    // Only these exact forms convert; other texts such as "yes" fail.
    if (value == "1" || value == "true" || value == 1) {
        return true;
    }
    if (value == "0" || value == "false" || value == 0) {
        return false;
    }
    throw_prusa_settings_error("boolean override requires true/false or 1/0");
}

json validate_number(const json& value, const json& field, bool integer) {
    const double number = native_numeric_value(value);
    json result = number;
    if (integer) {
        // An Int override must hold a whole number: 2.0 becomes the integer 2 and 2.5 fails.
        // Bounds are checked on the double in both cases.
        if (std::trunc(number) != number) {
            throw_prusa_settings_error("integer override is fractional");
        }
        // 2^63 is exact as a double; the range is checked before the conversion.
        if (number < -9223372036854775808.0 || number >= 9223372036854775808.0) {
            throw_prusa_settings_error("integer override is too large");
        }
        result = static_cast<std::int64_t>(number);
    }
    check_bounds(number, field);
    return result;
}

json validate_enum(const json& value, const json& field) {
    for (const auto& allowed : field.at("enum_values")) {
        // Exact JSON equality, so the text "1" does not match an allowed 1. Dumping with replace
        // keeps invalid UTF-8 from failing while the message is built.
        if (allowed == value) {
            return value;
        }
    }
    throw_prusa_settings_error("unknown native enum value: " + value.dump(-1, ' ', false, json::error_handler_t::replace));
}

bool written_per_tool(const json& field) {
    for (const auto& place : field.at("overrides_in")) {
        if (place == "Tool") {
            return true;
        }
    }
    return false;
}

// The native field that a request key (or a field name that is itself an
// alias) stands for.
std::string aliased_name(const json& contract, const std::string& key) {
    const json& aliases = contract.at("aliases");
    const auto alias = aliases.find(key);
    // Only one lookup: an alias of an alias is not followed here.
    return alias == aliases.end() ? key : alias->get<std::string>();
}

bool has_field(const json& contract, const std::string& name) {
    const json& fields = contract.at("fields");
    return fields.is_object() && fields.contains(name);
}

json enum_aliased(const json& contract, const std::string& name, const json& value) {
    const auto all = contract.find("enum_aliases");
    if (all == contract.end() || !all->is_object()) {
        return value;
    }
    const auto mapping = all->find(name);
    if (mapping == all->end() || !mapping->is_object()) {
        return value;
    }
    // Mappings are keyed by text, so a non-text value is looked up by its JSON dump: 1 as "1",
    // true as "true".
    const std::string text = value.is_string() ? value.get<std::string>() : dump_json(value);
    const auto replacement = mapping->find(text);
    return replacement == mapping->end() ? value : *replacement;
}

}  // namespace

json validate_native_override(json value, const json& field) {
    const std::string type = field.at("type").get<std::string>();
    if (type == "OptInt") {
        // A null OptInt stays null and skips all checks.
        return value.is_null() ? value : validate_number(value, field, true);
    }
    if (type == "FloatOrPercentage" || type == "Percentage") {
        return validate_percentage(std::move(value), field, type == "Percentage");
    }
    if (type == "Bool") {
        return validate_bool(value);
    }
    if (type == "Float" || type == "Int") {
        return validate_number(value, field, type == "Int");
    }
    if (type == "Enum") {
        return validate_enum(value, field);
    }
    if (type == "String") {
        if (!value.is_string()) {
            throw_prusa_settings_error("string override requires text");
        }
        return value;
    }
    throw_prusa_settings_error("this override type is not yet supported: " + type);
}

void apply_native_process_overrides(const NativeOverrideContext& context, const std::string& key, const json& value) {
    const json& contract = context.target.at("process_settings_contract");
    const std::string name = aliased_name(contract, key);
    if (!has_field(contract, name)) {
        throw_prusa_settings_error("unsupported process override '" + key + "' [sdk_not_supported]");
    }
    json native = enum_aliased(contract, name, value);
    // Errors from validation are rethrown with the field name in front.
    try {
        native = validate_native_override(std::move(native), contract.at("fields").at(name));
    } catch (const ProjectSettingsError& error) {
        throw_prusa_settings_error("process field '" + name + "': " + error.what());
    } catch (const json::exception& error) {
        throw_prusa_settings_error("process field '" + name + "': " + error.what());
    }
    const auto earlier = context.written.find(name);
    // The same native field may be set twice only with an equal value; written is keyed by the
    // name from the first alias step.
    if (earlier != context.written.end() && *earlier != native) {
        throw_prusa_settings_error("conflicting aliases for native field '" + name + "'");
    }
    context.written[name] = native;

    // A second alias step is taken, and the value is validated again against that field; errors
    // here are not prefixed with the field name.
    const std::string field_name = aliased_name(contract, name);
    if (!has_field(contract, field_name)) {
        throw_prusa_settings_error("unsupported process override '" + name + "' [sdk_not_supported]");
    }
    const json& field = contract.at("fields").at(field_name);
    const json stored = validate_native_override(native, field);
    context.configuration.at("print_settings")[field_name] = stored;
    if (!written_per_tool(field)) {
        return;
    }
    json& per_tool = context.configuration.at("toolprint_settings");
    if (!per_tool.is_null() && !per_tool.empty()) {
        // The tool count is the size of toolprint_settings' first member. If that member holds two
        // entries, the field becomes [stored, stored], replacing any earlier per-tool values; with
        // no toolprint_settings members, nothing is written per tool.
        const std::size_t tools = per_tool.begin()->size();
        per_tool[field_name] = json::array();
        for (std::size_t tool = 0; tool < tools; ++tool) {
            per_tool[field_name].push_back(stored);
        }
    }
}

}  // namespace vornix::detail::prusa
