/*
 * Tests the text rules used to match a requested material against native profiles: token
 * normalization, stripping to alphanumerics, family extraction, type matching, and the tie-break
 * that picks one profile among several candidates. Each table prints its inputs on failure.
 */
#include "native/material_matching.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace vornix::detail {
namespace {

// Only space, tab, CR and LF are trimmed, so a leading vertical tab or form feed stays.
// Upper-casing touches ASCII letters only, leaving UTF-8 bytes unchanged. keep_alphanumeric keeps
// case but drops spaces, punctuation and every non-ASCII byte.
TEST(MaterialMatching, NormalFormTrimsOnlyTheFourBlanksAndUpperCasesAscii) {
    EXPECT_EQ(normalize_material_token("  pla\n"), "PLA");
    EXPECT_EQ(normalize_material_token("\t\r petg-cf \r\n"), "PETG-CF");
    EXPECT_EQ(normalize_material_token(" \t\r\n"), "");
    EXPECT_EQ(normalize_material_token("\vpla"), "\vPLA");
    EXPECT_EQ(normalize_material_token("\fpla "), "\fPLA");
    EXPECT_EQ(normalize_material_token("pla \xc3\xa9t\xc3\xa9"), "PLA \xc3\xa9T\xc3\xa9");
    EXPECT_EQ(keep_alphanumeric("Generic PETG-CF @printer A \xc3\xa9"), "GenericPETGCFprinterA");
}

// A family must stand as a whole token: XPLA does not count, but a later PLA does. "PLA PETG"
// yields PETG, so the search order is not simply left to right in the text. Text with no known
// family, such as PLAX or PA6-CF, yields its own normalized form.
TEST(MaterialMatching, FamilyIsTheEarliestWholeTokenFamily) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"PLA-CF", "PLA"},
        {"PLA+", "PLA"},
        {"brand pla matte", "PLA"},
        {"PETG-CF", "PETG"},
        {"PLA PETG", "PETG"},
        {"PA6-CF", "PA6-CF"},
        {"PCTG", "PCTG"},
        {"PA-CF", "PA"},
        {"PC PA", "PC"},
        {"XPLA PLA", "PLA"},  // a later whole-token occurrence still counts
        {"PLAX", "PLAX"},
        {" asa ", "ASA"},
        {"", ""},
    };
    for (const auto& [text, family] : cases) {
        EXPECT_EQ(material_family(text), family) << text;
    }
}

// Families must match. A variant request such as PETG-CF against plain PETG matches only when the
// profile name carries the variant, or when the source name equals the profile name after trimming
// and case folding. A variant request never matches a plain profile of the bare family. An empty
// or blank side never matches.
TEST(MaterialMatching, TypeMatchRules) {
    struct Case {
        const char* requested;
        const char* native;
        const char* profile;
        const char* source_name;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"PLA", "PLA-CF", "Brand PLA-CF", "", true},
        {"PLA", "PLA MATTE", "Brand PLA Matte", "", true},
        {"pla basic", "PLA SILK", "Brand PLA Silk", "", true},
        {" pla ", "pla", "x", "", true},
        {"PLA", "PETG", "Generic PETG", "", false},
        {"PETG-CF", "PETG", "Generic PETG-CF @printer A", "", true},
        {"PETG-CF", "PETG", "Generic PETG @printer A", "", false},
        {"PETG-CF", "PETG", "Generic PETG @printer A", " generic petg @printer a ", true},
        {"PLA SILK", "PLA", "Generic PLA @printer A", "", false},
        {"PA6-CF", "PA", "Generic PA6-CF", "", false},  // a fibre-filled family of its own
        {"PA6-CF", "PA6-CF", "anything", "", true},
        {"", "", "", "", false},
        {"PLA", "", "Generic PLA", "", false},
        {"", "PLA", "Generic PLA", "", false},
        {" \t", "PLA", "Generic PLA", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(native_type_matches_request(c.requested, c.native, c.profile, c.source_name), c.matches)
            << c.requested << " / " << c.native << " / " << c.profile;
    }
}

// The result is nullopt when no rule separates the candidates, except that a single candidate is
// always returned. A candidate named like the source beats the default, and the default beats the
// Basic and Generic rules. A default that is no candidate still selects the candidate it prefixes,
// as "generic-pla" shows.
TEST(MaterialMatching, TieBreakPrefersNamedThenDefaultThenBasicThenGeneric) {
    struct Case {
        std::vector<std::string> candidates;
        std::string source_name;
        std::string requested;
        std::string default_name;
        std::optional<std::string> preferred;
    };
    const std::vector<Case> cases = {
        // Basic wins for a bare family request.
        {{"Generic PLA @printer A", "Brand PLA Basic @printer A"}, "", "PLA", "", "Brand PLA Basic @printer A"},
        {{"Generic PLA @printer A", "Brand PLA Basic @printer A"}, "", "PLA BASIC", "", "Brand PLA Basic @printer A"},
        // Nothing separates two Generic profiles.
        {{"Generic PLA @printer A", "Generic PLA @printer B"}, "", "PLA", "", std::nullopt},
        // Generic wins when no Basic profile is offered.
        {{"Generic PLA @printer A", "Brand PLA Matte @printer A"}, "", "PLA", "", "Generic PLA @printer A"},
        // The default decides over the type rules...
        {{"Generic PLA @printer A", "Brand PLA Basic @printer A"}, "", "PLA", "Generic PLA @printer A",
         "Generic PLA @printer A"},
        // ...but not over a unique candidate named like the source material.
        {{"Generic PLA @printer A", "Brand PLA Basic @printer A"}, " brand pla basic @printer a", "PLA",
         "Generic PLA @printer A", "Brand PLA Basic @printer A"},
        // A default that is no candidate still picks a candidate of its prefix.
        {{"Generic PLA @printer A", "Brand PLA Basic @printer A"}, "", "PLA", "generic-pla",
         "Generic PLA @printer A"},
        // A variant request picks the candidate that contains it.
        {{"Generic PETG @printer A", "Generic PETG-CF @printer A"}, "", "PETG-CF", "", "Generic PETG-CF @printer A"},
        // A single candidate is chosen even when no rule speaks for it.
        {{"Odd Name"}, "", "PLA", "", "Odd Name"},
        {{"Odd Name", "Other Name"}, "", "PLA", "", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(prefer_default_material_profile(c.candidates, c.source_name, c.requested, c.default_name),
                  c.preferred)
            << c.requested << " default " << c.default_name;
    }
}

}  // namespace
}  // namespace vornix::detail
