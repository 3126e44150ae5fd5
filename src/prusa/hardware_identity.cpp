#include "prusa/hardware_identity.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "prusa/dialect.hpp"
#include "prusa/native_numbers.hpp"
#include "source_prep/ascii_text.hpp"

namespace vornix::detail::prusa {
namespace {

using nlohmann::json;

// ASCII letters and digits lower-cased; a run of anything else becomes one
// '-' when a letter or digit follows it.
std::string slug(std::string_view text) {
    std::string result;
    bool separated = false;
    for (const char c : text) {
        if (!is_ascii_alnum(c)) {
            separated = true;
            continue;
        }
        if (separated) {
            result += '-';
            separated = false;
        }
        result += c;
    }
    return ascii_lower(result);
}

// The tool count cut to a whole number, as decimal text; a boolean counts as
// 0 or 1. A floating count is written without converting it to an integer
// type, which a huge value would overflow.
std::string tool_count_text(const json& count) {
    if (count.is_boolean()) {
        return count.get<bool>() ? "1" : "0";
    }
    if (!count.is_number()) {
        throw json::type_error::create(302, std::string("type must be number, but is ") + count.type_name(), &count);
    }
    if (count.is_number_unsigned()) {
        return std::to_string(count.get<std::uint64_t>());
    }
    if (count.is_number_integer()) {
        return std::to_string(count.get<std::int64_t>());
    }
    char buffer[400];
    const auto written =
        std::to_chars(buffer, buffer + sizeof(buffer), std::trunc(count.get<double>()), std::chars_format::fixed);
    return std::string(buffer, written.ptr);
}

// A boolean counts as at most one tool.
bool more_than_one(const json& count) { return count.is_number() && count.get<double>() >= 2.0; }

std::string feeder_slug(std::string model) {
    for (char& c : model) {
        c = c == '_' ? '-' : c;
    }
    return ascii_lower(model);
}

}  // namespace

std::string machine_identity(const json& hw_config) {
    std::string identity = "prusa:" + slug(hw_config.at("model").get<std::string>());
    const json& count = hw_config.at("tool_count");
    const std::string count_text = tool_count_text(count);
    if (more_than_one(count)) {
        identity += "-" + count_text + "t";
    }
    const json& first_tool = hw_config.at("tools").at("0");
    const auto feeder = first_tool.find("feeder");
    if (feeder != first_tool.end() && feeder->is_object()) {
        identity += "-" + feeder_slug(feeder->at("model").get<std::string>());
    }
    return identity;
}

std::string nozzle_identity(const json& tool_record) {
    return "nozzle:" + format_decimal(native_numeric_value(tool_record.at("features").at("nozzle_diameter"))) + "mm";
}

}  // namespace vornix::detail::prusa
