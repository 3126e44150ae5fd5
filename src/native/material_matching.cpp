/*
 * Compares material names as text in three shapes: the normal form (trimmed, upper case), the
 * reduced form (the normal form keeping only letters and digits), and a family found as a whole
 * token from a fixed precedence list. native_type_matches_request decides whether a profile's
 * native type can serve a requested type. It tries exact equality, then the family, then the
 * profile's name. prefer_default_material_profile picks one name from a candidate list through a
 * fixed order of tests, each of which must hit exactly one candidate, and returns nothing when no
 * test settles it.
 */
#include "native/material_matching.hpp"

#include <array>

#include "source_prep/ascii_text.hpp"

namespace vornix::detail {
namespace {

// Earlier families win when a text holds several (PETG before PLA, PC before PA).
const std::array<std::string_view, 12>& material_families() {
    static const std::array<std::string_view, 12> families = {"PETG", "PLA", "ABS", "ASA", "TPU", "PVA",
                                                              "PC",   "PA",  "HIPS", "TPE", "PP",  "PVB"};
    return families;
}

// Every occurrence is tried, and one counts only when no ASCII letter or digit touches it on
// either side. So "PLA-CF" holds the token PLA, while "PLAX" does not, and "PA" inside "PASA" is
// not a token.
bool contains_token(std::string_view text, std::string_view token) {
    for (std::size_t at = text.find(token); at != std::string_view::npos; at = text.find(token, at + 1)) {
        const std::size_t end = at + token.size();
        const bool clear_before = at == 0 || !is_ascii_alnum(text[at - 1]);
        const bool clear_after = end == text.size() || !is_ascii_alnum(text[end]);
        if (clear_before && clear_after) {
            return true;
        }
    }
    return false;
}

// The text before the first '@', or the whole name when there is no '@'.
std::string_view name_prefix(std::string_view name) { return name.substr(0, name.find('@')); }

// The reduced normal form of a text, the shape in which names are compared loosely.
std::string reduced(std::string_view text) { return keep_alphanumeric(normalize_material_token(text)); }

// The one candidate that passes the test; nothing when none or several do.
template <typename Test>
std::optional<std::string> unique_candidate(const std::vector<std::string>& candidates, Test test) {
    std::optional<std::string> found;
    for (const std::string& candidate : candidates) {
        if (test(candidate)) {
            // A second hit returns nothing rather than the first match, so the caller moves on to
            // its next test.
            if (found) {
                return std::nullopt;
            }
            found = candidate;
        }
    }
    return found;
}

}  // namespace

std::string normalize_material_token(std::string_view text) { return to_upper_copy(trim_whitespace(text)); }

std::string keep_alphanumeric(std::string_view text) { return ascii_alnum_only(text); }

// Case and padding are ignored. For example " petg-cf " gives "PETG", and "Nylon" gives "NYLON"
// because no family matches.
std::string material_family(std::string_view text) {
    std::string normal = normalize_material_token(text);
    for (const std::string_view family : material_families()) {
        if (contains_token(normal, family)) {
            return std::string(family);
        }
    }
    return normal;
}

bool native_type_matches_request(std::string_view requested_type, std::string_view native_type,
                                 std::string_view profile_name, std::string_view source_material_name) {
    const std::string requested = normalize_material_token(requested_type);
    const std::string native = normalize_material_token(native_type);
    if (requested.empty() || native.empty()) {
        return false;
    }
    if (requested == native) {
        return true;
    }
    // Different families never match. Within one family, a bare family request (or "<family>
    // BASIC") accepts any type of that family. A more specific request such as "PLA-CF" must
    // appear in reduced form ("PLACF") inside the reduced profile name, or the profile name must
    // equal the source material's name.
    const std::string family = material_family(requested);
    if (family != material_family(native)) {
        return false;
    }
    if (requested == family || requested == family + " BASIC") {
        return true;
    }
    const std::string requested_reduced = keep_alphanumeric(requested);
    if (!requested_reduced.empty() && reduced(profile_name).find(requested_reduced) != std::string::npos) {
        return true;
    }
    return normalize_material_token(profile_name) == normalize_material_token(source_material_name);
}

std::optional<std::string> prefer_default_material_profile(const std::vector<std::string>& candidates,
                                                           std::string_view source_material_name,
                                                           std::string_view requested_type,
                                                           std::string_view default_profile_name) {
    // The first test is a candidate named like the source material, ignoring case and padding.
    if (!source_material_name.empty()) {
        const std::string wanted = normalize_material_token(source_material_name);
        if (auto named = unique_candidate(
                candidates, [&](const std::string& name) { return normalize_material_token(name) == wanted; })) {
            return named;
        }
    }
    // Next is the exact default profile name, then a unique candidate whose reduced text before
    // '@' equals the reduced default name.
    for (const std::string& candidate : candidates) {
        if (candidate == default_profile_name) {
            return std::string(default_profile_name);
        }
    }
    if (!default_profile_name.empty()) {
        const std::string wanted = reduced(default_profile_name);
        if (auto by_prefix = unique_candidate(
                candidates, [&](const std::string& name) { return reduced(name_prefix(name)) == wanted; })) {
            return by_prefix;
        }
    }
    const std::string family = material_family(requested_type);
    // requested_type is compared as given, which is why it must already be in normal form.
    if (requested_type == family || requested_type == family + " BASIC") {
        // The reduced form drops the blank, so this looks for e.g. "PLABASIC".
        const std::string basic = keep_alphanumeric(family + " BASIC");
        if (auto basic_profile = unique_candidate(candidates, [&](const std::string& name) {
                return reduced(name).find(basic) != std::string::npos;
            })) {
            return basic_profile;
        }
        // For family PLA this looks for a reduced prefix "GENERICPLA", as in "Generic PLA
        // @printer".
        const std::string generic = reduced("Generic " + family);
        if (auto generic_profile = unique_candidate(
                candidates, [&](const std::string& name) { return reduced(name_prefix(name)) == generic; })) {
            return generic_profile;
        }
    }
    const std::string requested_reduced = keep_alphanumeric(requested_type);
    // Only for a request more specific than its family. For example "PLA-CF" looks for "PLACF"
    // inside the reduced names.
    if (!requested_reduced.empty() && requested_type != family) {
        if (auto containing = unique_candidate(candidates, [&](const std::string& name) {
                return reduced(name).find(requested_reduced) != std::string::npos;
            })) {
            return containing;
        }
    }
    // A lone candidate is taken even when no earlier test picked it.
    if (candidates.size() == 1) {
        return candidates.front();
    }
    return std::nullopt;
}

}  // namespace vornix::detail
