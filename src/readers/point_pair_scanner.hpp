#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// Finds "<number> x <number>" pairs in bed shape texts. A number is
// [+-] (digits [. digits] | . digits) [(e|E) [+-] digits]; white space between
// a number and the x (or X) is that of the "C" locale. The scan is linear in
// the text, so that texts of any length end in bounded time.
namespace vornix::detail {

struct PointPairMatch {
    std::string_view x;
    std::string_view y;
    std::size_t end;  // the first position after the second number
};

// The leftmost pair that starts at or after `from`; among the numbers that end
// where the first one does, the longest first number is taken, and the second
// number is read as far as the grammar allows.
std::optional<PointPairMatch> find_point_pair(std::string_view text, std::size_t from);

}  // namespace vornix::detail
