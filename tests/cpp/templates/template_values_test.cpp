/*
 * Checks the shared helpers behind template import: the key sets, white-space trimming, the
 * truthiness and text of JSON values, reading a member as text, string replacement throughout a
 * document and the splitting of difference tokens. Most tests are tables whose expected values pin
 * exact output text.
 */
#include <set>
#include <string>

#include "templates/template_key_sets.hpp"
#include "templates/template_values.hpp"
#include "test_support.hpp"

namespace vornix::detail {
namespace {

using nlohmann::json;

// No operation has run yet in this test: the sets were built while the
// program was loaded.
TEST(TemplateKeySets, AreReadyBeforeFirstUse) {
    EXPECT_EQ(registry_identity_keys,
              (std::set<std::string>{"bed_exclude_area", "nozzle_diameter", "printable_area", "printable_height",
                                     "printer_settings_id", "printer_variant"}));
    EXPECT_EQ(registry_default_profile_keys,
              (std::set<std::string>{"default_filament_profile", "default_print_profile"}));
    // Counts plus the first and last names in sorted order pin the larger sets without listing
    // them.
    EXPECT_EQ(profile_link_keys.size(), 8u);
    EXPECT_TRUE(profile_link_keys.contains("inherits_group"));
    EXPECT_EQ(registry_machine_keys.size(), 61u);
    EXPECT_EQ(*registry_machine_keys.begin(), "best_object_pos");
    EXPECT_EQ(*registry_machine_keys.rbegin(), "z_hop_types");
    // Each default profile key is at once a machine key and a profile link key.
    for (const std::string& key : registry_default_profile_keys) {
        EXPECT_TRUE(registry_machine_keys.contains(key) && profile_link_keys.contains(key)) << key;
    }
    for (const std::string& key : registry_identity_keys) {
        // Every identity key but bed_exclude_area is a machine key.
        EXPECT_EQ(registry_machine_keys.contains(key), key != "bed_exclude_area") << key;
    }
}

TEST(TemplateValues, TrimSpaceRemovesCSpaceCharactersOnly) {
    // Only the C white-space characters are removed: tab, newline, vertical tab, form feed,
    // carriage return and space.
    EXPECT_EQ(trim_space("\t 0.4\r\n"), "0.4");
    EXPECT_EQ(trim_space("\v\f a b \f"), "a b");
    // A string of nothing but white space trims to empty.
    EXPECT_EQ(trim_space("   "), "");
    EXPECT_EQ(trim_space("\xC2\xA0x"), "\xC2\xA0x");  // a non-breaking space is not ASCII white space
}

TEST(TemplateValues, TruthinessAndScalarText) {
    struct Case {
        json value;
        bool truthy;
        std::string text;
        bool meaningful;
    };
    // Zero, false, null and empty strings, arrays and objects are falsy. Text writes null as None
    // and booleans capitalized, keeps a trailing .0 on floats and the sign of negative zero, and
    // dumps containers. Only null, an empty string, None after trimming and a lower-case null
    // string are not meaningful.
    const Case cases[] = {
        {nullptr, false, "None", false},
        {true, true, "True", true},
        {false, false, "False", true},
        {0, false, "0", true},
        {0.0, false, "0.0", true},
        {-0.0, false, "-0.0", true},
        {7, true, "7", true},
        {json::parse("18446744073709551615"), true, "18446744073709551615", true},
        {0.4, true, "0.4", true},
        {2.0, true, "2.0", true},
        {"", false, "", false},
        {"0", true, "0", true},
        {" None ", true, " None ", false},
        {"null", true, "null", false},
        {"NULL", true, "NULL", true},
        {json::array(), false, "[]", true},
        {json::array({0}), true, "[0]", true},
        {json::array({"a", "b"}), true, "[\"a\",\"b\"]", true},
        {json::object(), false, "{}", true},
        {json::parse(R"({"k":null})"), true, R"({"k":null})", true},
        {"\xE6\x97\xA5", true, "\xE6\x97\xA5", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json_truthy(c.value), c.truthy) << c.value.dump();
        EXPECT_EQ(json_scalar_text(c.value), c.text) << c.value.dump();
        EXPECT_EQ(meaningful_value(c.value), c.meaningful) << c.value.dump();
    }
    // NaN is falsy as well, though it compares unequal to zero.
    EXPECT_FALSE(json_truthy(std::nan("")));
}

// member_text gives text only for truthy members; zero, an empty list, null and an absent member
// all give empty text.
TEST(TemplateValues, MemberTextGivesSetMembersOnly) {
    const json object = json::parse(R"({"zero":0,"yes":true,"blank":" a ","list":[],"none":null})");
    EXPECT_EQ(member_text(object, "zero"), "");
    EXPECT_EQ(member_text(object, "yes"), "True");
    // The value is kept untrimmed.
    EXPECT_EQ(member_text(object, "blank"), " a ");
    EXPECT_EQ(member_text(object, "list"), "");
    EXPECT_EQ(member_text(object, "none"), "");
    EXPECT_EQ(member_text(object, "absent"), "");
    // Any non-object, null included, throws the library's type_error 306 from value(), so
    // member_text must only get objects.
    for (const char* text : {"null", "[1]", "\"s\"", "true", "3"}) {
        const json value = json::parse(text);
        EXPECT_THROW_MESSAGE(member_text(value, "k"), json::type_error,
                             std::string("[json.exception.type_error.306] cannot use value() with ") +
                                 value.type_name());
    }
}

TEST(TemplateValues, ReplaceInJsonStringWalksEveryStringButMemberNames) {
    json value = json::parse(
        R"([{"P 0.4 nozzle":"P 0.4 nozzle;P 0.4 nozzle","n":[4,null,true,["xP 0.4 nozzle"]]},"P 0.4 nozzl"])");
    // Values at any depth change while member names stay. A string holding only part of the
    // pattern is left alone.
    replace_in_json_string(value, "P 0.4 nozzle", "P 0.2 nozzle");
    EXPECT_EQ(value, json::parse(
                         R"([{"P 0.4 nozzle":"P 0.2 nozzle;P 0.2 nozzle","n":[4,null,true,["xP 0.2 nozzle"]]},"P 0.4 nozzl"])"));

    json grows = "aa";
    // Scanning resumes after each inserted text, so a replacement that contains the pattern grows
    // once rather than without end.
    replace_in_json_string(grows, "a", "aa");
    EXPECT_EQ(grows, "aaaa");
    json shrinks = "abcabcab";
    // Matches are taken left to right without overlap; the trailing ab is too short to match.
    replace_in_json_string(shrinks, "abc", "");
    EXPECT_EQ(shrinks, "ab");
    json number = 5;
    replace_in_json_string(number, "5", "6");
    // Non-strings are left as they are.
    EXPECT_EQ(number, 5);
}

TEST(TemplateValues, CollectDifferenceTokens) {
    struct Case {
        const char* value;
        std::set<std::string> tokens;
    };
    // Strings split on semicolons, and the pieces are trimmed, with empty ones dropped. Array
    // items are read one level deep: a nested array becomes its dumped text before splitting, so
    // its tokens keep the brackets and quotes. Other non-strings give their scalar text. A null at
    // the top adds nothing, while a null item adds None.
    const Case cases[] = {
        {R"(["layer_height; wall_loops","","wall_loops;;z_hop"])", {"layer_height", "wall_loops", "z_hop"}},
        {R"("a;b")", {"a", "b"}},
        {"null", {}},
        {"[null]", {"None"}},
        {"[true, 1.5, [\"x;y\"]]", {"True", "1.5", "[\"x", "y\"]"}},
        {R"(" \t;\r\n; ")", {}},
    };
    for (const Case& c : cases) {
        // Seeded with a token to show the function only adds to the set and never clears it.
        std::set<std::string> tokens{"kept"};
        collect_difference_tokens(json::parse(c.value), tokens);
        std::set<std::string> expected = c.tokens;
        expected.insert("kept");
        EXPECT_EQ(tokens, expected) << c.value;
    }
}

}  // namespace
}  // namespace vornix::detail
