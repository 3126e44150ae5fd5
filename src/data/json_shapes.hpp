#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

// Shapes of caller values that are counted or read as sizes.
namespace vornix::detail {

// The value of a JSON integer that is not negative; nothing for any other value
// (floating-point numbers included, even when integral).
std::optional<std::uint64_t> json_unsigned_integer(const nlohmann::json& value);

// A count or size that the target document declares as a number. A value that
// is not a number fails with the library's type error; a negative, fractional
// or too large number fails with `what` + " must be a non-negative integer",
// so that no conversion of such a number can go wrong.
std::size_t declared_count(const nlohmann::json& value, std::string_view what);

}  // namespace vornix::detail
