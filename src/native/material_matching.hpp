#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text rules that decide whether a native filament profile can serve a
// requested material, and which of several fitting profiles to prefer. No
// table of equivalences: families are recognised as whole tokens.
namespace vornix::detail {

// Trims space, tab, CR and LF at both ends and upper-cases ASCII letters.
std::string normalize_material_token(std::string_view text);

// Only the ASCII letters and digits, in order, case kept.
std::string keep_alphanumeric(std::string_view text);

// The first family name (in precedence order) found as a whole token in the
// normal form, else the normal form itself.
std::string material_family(std::string_view text);

bool native_type_matches_request(std::string_view requested_type, std::string_view native_type,
                                 std::string_view profile_name, std::string_view source_material_name);

// `requested_type` must already be in normal form. No value means the
// candidates cannot be told apart.
std::optional<std::string> prefer_default_material_profile(const std::vector<std::string>& candidates,
                                                           std::string_view source_material_name,
                                                           std::string_view requested_type,
                                                           std::string_view default_profile_name);

}  // namespace vornix::detail
