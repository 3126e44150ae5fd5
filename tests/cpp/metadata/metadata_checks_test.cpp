/*
 * Tests the JSON checking helpers for metadata requests by giving each one a small document and
 * comparing the exact MetadataComponentsError message. parse_json_object turns text into an object
 * and refuses anything else. The require_ and optional_ helpers look up one member by key. Their
 * messages combine the caller's label and the key, as in "L.a ...", so changing the wording of a
 * helper breaks these expectations.
 */
#include <string>

#include "metadata/metadata_checks.hpp"
#include "metadata/metadata_components_error.hpp"
#include "source_prep/json_object.hpp"
#include "test_support.hpp"

namespace {

using namespace vornix::detail;
using vornix::MetadataComponentsError;
using nlohmann::json;

TEST(MetadataParse, RefusesRepeatsOtherRootsAndInvalidText) {
    // Duplicate detection works per object: the second top-level "a" is refused, while the next
    // check shows the same key inside the nested object "b" is accepted.
    EXPECT_THROW_MESSAGE(parse_json_object<MetadataComponentsError>(R"({"a":1,"b":{"a":2},"a":3})", "metadata request"),
                         MetadataComponentsError, "duplicate JSON field in metadata request: a");
    EXPECT_NO_THROW(parse_json_object<MetadataComponentsError>(R"({"a":1,"b":{"a":2}})", "metadata request"));
    // A well-formed array is still refused, with its own message rather than the syntax-error
    // prefix, because the root must be an object.
    EXPECT_THROW_MESSAGE(parse_json_object<MetadataComponentsError>("[1]", "metadata request"), MetadataComponentsError,
                         "metadata request must be a JSON object");
    // Only the prefix is compared because the rest of the message comes from the JSON parser. A
    // trailing comma and a comment both count as invalid syntax.
    EXPECT_THROW_PREFIX(parse_json_object<MetadataComponentsError>(R"({"a":1,})", "metadata request"),
                        MetadataComponentsError, "invalid metadata request JSON: ");
    EXPECT_THROW_PREFIX(parse_json_object<MetadataComponentsError>("{/* c */}", "metadata request"),
                        MetadataComponentsError, "invalid metadata request JSON: ");
}

TEST(MetadataChecks, MemberPresenceAndContainers) {
    // A non-object container is reported as missing the field, not as having the wrong type.
    EXPECT_THROW_MESSAGE(require_member(json::array(), "plate", "request"), MetadataComponentsError,
                         "request is missing required field 'plate'");
    const json doc = json::parse(R"({"a":[],"s":"x","o":{}})");
    // With the fourth argument true an empty array is accepted. With false the same member fails
    // with the non-empty message.
    EXPECT_TRUE(require_array(doc, "a", "L", true).empty());
    EXPECT_THROW_MESSAGE(require_array(doc, "a", "L", false), MetadataComponentsError, "L.a must be a non-empty array");
    // A string member fails with the array message even when emptiness is allowed, so the type
    // check and the emptiness check share one wording.
    EXPECT_THROW_MESSAGE(require_array(doc, "s", "L", true), MetadataComponentsError, "L.s must be a non-empty array");
    EXPECT_THROW_MESSAGE(require_non_empty_array(doc, "a", "L"), MetadataComponentsError,
                         "L.a must be a non-empty array");
    EXPECT_THROW_MESSAGE(require_object(doc, "s", "L"), MetadataComponentsError, "L.s must be an object");
    EXPECT_TRUE(require_object(doc, "o", "L").is_object());
}

TEST(MetadataChecks, Texts) {
    // The "nul" value is built with an explicit length of 3 so the embedded NUL byte is kept
    // rather than ending the literal.
    const json doc = {{"null", nullptr}, {"empty", ""}, {"nul", std::string("a\0b", 3)}, {"n", 5}, {"t", "x"}};
    // optional_text returns "" in three cases: an absent member, a non-object container and an
    // empty string. A caller cannot tell these cases apart.
    EXPECT_EQ(optional_text(doc, "absent", "L"), "");
    EXPECT_EQ(optional_text(json::array(), "t", "L"), "");
    EXPECT_EQ(optional_text(doc, "empty", "L"), "");
    // A member that is present but null is not treated as absent; it is refused as non-text.
    EXPECT_THROW_MESSAGE(optional_text(doc, "null", "L"), MetadataComponentsError, "L.null must be text");
    EXPECT_THROW_MESSAGE(optional_text(doc, "nul", "L"), MetadataComponentsError,
                         "L.nul must not contain a NUL character");
    EXPECT_EQ(require_non_empty_text(doc, "t", "L"), "x");
    EXPECT_THROW_MESSAGE(require_non_empty_text(doc, "empty", "L"), MetadataComponentsError,
                         "L.empty must be non-empty text");
    // A number gets the same "non-empty text" message as an empty string rather than a separate
    // type message.
    EXPECT_THROW_MESSAGE(require_non_empty_text(doc, "n", "L"), MetadataComponentsError, "L.n must be non-empty text");
    // require_text with true accepts an empty string but still applies the type check and the NUL
    // check, as the next two lines show.
    EXPECT_EQ(require_text(doc, "empty", "L", true), "");
    EXPECT_THROW_MESSAGE(require_text(doc, "n", "L", true), MetadataComponentsError, "L.n must be non-empty text");
    EXPECT_THROW_MESSAGE(require_text(doc, "nul", "L", true), MetadataComponentsError,
                         "L.nul must not contain a NUL character");
}

TEST(MetadataChecks, IdsAndIdentifiers) {
    // "max" is 18446744073709551615, the largest std::uint64_t value. "float" is 2.0, which is
    // integral in value but stored as a floating-point number.
    const json doc = json::parse(
        R"({"zero":0,"max":18446744073709551615,"neg":-1,"float":2.0,"bool":true,"seven":7,"half":7.5,"e":"","s":"id"})");
    // Both ends of the unsigned 64-bit range are accepted unchanged.
    EXPECT_EQ(require_id(doc, "zero", "L"), 0u);
    EXPECT_EQ(require_id(doc, "max", "L"), 18446744073709551615u);
    // -1, 2.0, true and "id" are all refused, so only JSON unsigned or non-negative integer values
    // count as IDs, and a whole-number float does not.
    for (const char* key : {"neg", "float", "bool", "s"}) {
        EXPECT_THROW_MESSAGE(require_id(doc, key, "L"), MetadataComponentsError,
                             "L." + std::string(key) + " must be a non-negative integer ID");
    }
    // An integer identifier is returned as its decimal text, so 7 becomes "7" and the 64-bit
    // maximum keeps all its digits.
    EXPECT_EQ(require_identifier(doc, "seven", "L"), "7");
    EXPECT_EQ(require_identifier(doc, "max", "L"), "18446744073709551615");
    EXPECT_EQ(require_identifier(doc, "s", "L"), "id");
    EXPECT_THROW_MESSAGE(require_identifier(doc, "half", "L"), MetadataComponentsError,
                         "L.half must be text or a non-negative integer identifier");
    // An empty string is text, so it gets the emptiness message rather than the type message used
    // for 7.5.
    EXPECT_THROW_MESSAGE(require_identifier(doc, "e", "L"), MetadataComponentsError,
                         "L.e must be a non-empty identifier");
    // A negative integer gets the ID message, not the identifier one, so integers are routed
    // through the ID check before any text handling.
    EXPECT_THROW_MESSAGE(require_identifier(doc, "neg", "L"), MetadataComponentsError,
                         "L.neg must be a non-negative integer ID");
}

TEST(MetadataChecks, NumberArrays) {
    // Values are joined by single spaces, and negative zero keeps its sign as "-0".
    EXPECT_EQ(require_number_array(json::parse("[1, 2.5, -0.0]"), 3, "L"), "1 2.5 -0");
    // The 64-bit maximum is converted to double, so the output shows the rounded value in exponent
    // form rather than the exact integer.
    EXPECT_EQ(require_number_array(json::parse("[18446744073709551615]"), 1, "L"), "1.8446744073709552e+19");
    // The type of each element is checked before the count, so this three-element array with a
    // string fails on the string.
    EXPECT_THROW_MESSAGE(require_number_array(json::parse(R"([1, "2", 3])"), 3, "L"), MetadataComponentsError,
                         "L must contain only numeric values");
    EXPECT_THROW_MESSAGE(require_number_array(json::parse("[1, 2]"), 3, "L"), MetadataComponentsError,
                         "L must contain exactly 3 numeric values");
    // A non-array input is reported with the count message, not a type message.
    EXPECT_THROW_MESSAGE(require_number_array(json::object(), 3, "L"), MetadataComponentsError,
                         "L must contain exactly 3 numeric values");
    // A NaN element passes the numeric type check but is refused by a separate finiteness check.
    EXPECT_THROW_MESSAGE(require_number_array(json::array({1.0, std::nan("")}), 2, "L"), MetadataComponentsError,
                         "L must contain only finite values");
}

}  // namespace
