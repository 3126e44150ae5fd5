#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Every JSON text that comes from a caller or a file is parsed here, so that
// no text can nest deeper than the library's recursive copy and dump survive.
namespace vornix::detail {

inline constexpr std::size_t max_json_nesting_depth = 512;

// Strict parse (no comments, exceptions on). Text nested deeper than
// `max_json_nesting_depth`, or holding a NUL byte, fails with the library's
// parse_error 101, like any other text that does not parse.
nlohmann::json parse_json_text(std::string_view text);

// The same parse, which also notes a member name repeated within one object:
// the document is complete (a repeated member keeps its last value), and
// `last_repeated_member` holds the last repeat in text order (empty when
// none). Errors of the JSON library pass through.
nlohmann::json parse_json_noting_repeats(std::string_view text, std::optional<std::string>& last_repeated_member);

// Compact text with sorted members, UTF-8 kept, invalid UTF-8 refused.
std::string dump_json(const nlohmann::json& value);

// A value handed on without its text must hold what its compact text would
// parse to. Only numbers can differ: a signed integer that is not negative
// (as "-0" parses) parses back unsigned, and a non-finite float is written as
// null.
bool differs_from_reparsed(const nlohmann::json& value);
void match_reparsed(nlohmann::json& value);

}  // namespace vornix::detail
