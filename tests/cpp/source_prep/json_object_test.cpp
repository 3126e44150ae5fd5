/*
 * Runs each parse_json_object case once for each of the two error classes, so both classes must
 * carry the same messages. The cases are a nested parse that succeeds, text the parser rejects, a
 * number that overflows, a member name repeated inside one object, and a root that is not an
 * object. Each failure puts the caller's label into its message.
 */
#include <string>

#include "data/project_settings_error.hpp"
#include "metadata/metadata_components_error.hpp"
#include "source_prep/json_object.hpp"
#include "test_support.hpp"

namespace {

using vornix::detail::parse_json_object;

template <typename Error>
class ParseJsonObjectTest : public ::testing::Test {};

using ErrorClasses = ::testing::Types<vornix::ProjectSettingsError, vornix::MetadataComponentsError>;
TYPED_TEST_SUITE(ParseJsonObjectTest, ErrorClasses);

TYPED_TEST(ParseJsonObjectTest, ReturnsObjectsAndAcceptsNamesRepeatedAcrossObjects) {
    const nlohmann::json document =
        parse_json_object<TypeParam>(R"({"a":{"a":1,"b":[{"a":2},{"a":3}]},"b":"x"})", "project");
    EXPECT_EQ(document.at("a").at("b").at(1).at("a"), 3);
    EXPECT_EQ(document.at("b"), "x");
}

TYPED_TEST(ParseJsonObjectTest, RefusesTextThatDoesNotParse) {
    // The parser itself rejects every text here and reports parse_error.101. The inputs are empty
    // input, trailing content, a trailing comma, a comment, a missing value, a stray byte inside a
    // string, and 600 nested brackets.
    const std::string texts[] = {"",        "{} {}",         "{\"a\":1} x",          "{\"a\":1,}",
                                 "{/*c*/}", "{\"a\":1,\"a\":}", "{\"a\":\"\xff\"}", std::string(600, '[')};
    for (const std::string& text : texts) {
        EXPECT_THROW_PREFIX(parse_json_object<TypeParam>(text, "target data"), TypeParam,
                            "invalid target data JSON: [json.exception.parse_error.101]");
    }
}

// Overflow comes from the library as an out_of_range error, not a parse error, but it still gets
// the same invalid-JSON wording and the label.
TYPED_TEST(ParseJsonObjectTest, OverflowingNumberReadsAsInvalidJson) {
    EXPECT_THROW_MESSAGE(parse_json_object<TypeParam>(R"({"a":1e400})", "canonical data"), TypeParam,
                         "invalid canonical data JSON: [json.exception.out_of_range.406] number overflow "
                         "parsing '1e400'");
}

TYPED_TEST(ParseJsonObjectTest, NamesTheLastMemberRepeatedWithinOneObject) {
    struct Case {
        const char* text;
        const char* repeated;
    };
    // When several names repeat, the message names the one whose repeat comes last in the text. In
    // the third case b repeats before a, so a is named; in the fourth, inner c repeats before
    // outer b, so b is named.
    for (const Case& c : {
             Case{R"({"a":1,"a":2})", "a"},
             Case{R"([{"a":1,"a":2}])", "a"},
             Case{R"({"b":1,"b":2,"a":1,"a":3})", "a"},
             Case{R"({"a":1,"b":{"c":1,"c":2},"b":{"d":0}})", "b"},
             Case{R"({"x":{"only":1},"x":{"only":2}})", "x"},
             Case{R"({"":1,"":2})", ""},
         }) {
        EXPECT_THROW_MESSAGE(parse_json_object<TypeParam>(c.text, "project settings request"), TypeParam,
                             std::string("duplicate JSON field in project settings request: ") + c.repeated);
    }
}

TYPED_TEST(ParseJsonObjectTest, RefusesARootThatIsNotAnObject) {
    // Each of these texts parses, then fails the object check, and that message carries no parser
    // detail.
    for (const char* text : {"[1,2]", "\"x\"", "null", "3"}) {
        EXPECT_THROW_MESSAGE(parse_json_object<TypeParam>(text, "base project settings"), TypeParam,
                             "base project settings must be a JSON object");
    }
}

}  // namespace
