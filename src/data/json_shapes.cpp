#include "data/json_shapes.hpp"

#include <cmath>
#include <string>

#include "data/project_settings_error.hpp"

namespace vornix::detail {

std::optional<std::uint64_t> json_unsigned_integer(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>();
    }
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    }
    return std::nullopt;
}

std::size_t declared_count(const nlohmann::json& value, std::string_view what) {
    if (!value.is_number()) {
        // The library's own type error; its conversion would count a boolean as 0 or 1.
        throw nlohmann::json::type_error::create(302, "type must be number, but is " + std::string(value.type_name()),
                                                 &value);
    }
    if (const auto integer = json_unsigned_integer(value)) {
        return static_cast<std::size_t>(*integer);
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^53: beyond it a double no longer counts whole entries one by one.
        if (std::isfinite(number) && number >= 0.0 && number <= 9007199254740992.0 && std::floor(number) == number) {
            return static_cast<std::size_t>(number);
        }
    }
    throw_project_settings_error(std::string(what) + " must be a non-negative integer");
}

}  // namespace vornix::detail
