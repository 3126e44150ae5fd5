/*
 * Tests the writer that builds slice information XML from three JSON inputs: a package dialect's
 * slice header list, a metadata request and a target's components switch. Each test calls
 * write_slice_info_config and checks either the exact output text or the message of the
 * MetadataComponentsError it throws. The uuid element is written only when the components set
 * slice_uuid to true. When source_slice_info_xml is given, the uuid comes from the first uuid
 * under that document's config/header, and otherwise from the request's slice_uuid. Each header
 * entry is checked for bad characters before the list is checked for duplicate names.
 */
#include <string>

#include "metadata/metadata_components_error.hpp"
#include "metadata/slice_info.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::MetadataComponentsError;
using vornix::detail::write_slice_info_config;

// The second entry has an empty value, which is accepted and written as value="".
const json two_headers = {
    {"slice_headers", json::array({{{"name", "A"}, {"value", "1"}}, {{"name", "B"}, {"value", ""}}})}};
// Components that ask for the uuid element.
const json with_uuid = {{"slice_uuid", true}};

// Places the element where the reader looks for it, under config/header, so each case changes only
// the element itself.
std::string source_slice_info(const std::string& uuid_element) {
    return "<?xml version=\"1.0\"?>\n<config>\n  <header>\n    " + uuid_element + "\n  </header>\n</config>\n";
}

TEST(SliceInfoConfigTest, WritesHeaderItemsInTargetOrderThenTheRequestIdentifier) {
    // The output uses four-space indentation and a declaration with UTF-8 encoding, lists the
    // header items in dialect array order, and puts the uuid last.
    EXPECT_EQ(write_slice_info_config(two_headers, {{"slice_uuid", "u-1"}}, with_uuid),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<config>\n"
              "    <header>\n"
              "        <header_item key=\"A\" value=\"1\"/>\n"
              "        <header_item key=\"B\" value=\"\"/>\n"
              "        <uuid value=\"u-1\"/>\n"
              "    </header>\n"
              "</config>\n");
}

TEST(SliceInfoConfigTest, WritesNoIdentifierUnlessTheTargetAsksForOne) {
    const json request = {{"slice_uuid", "u-1"}, {"source_slice_info_xml", source_slice_info("<uuid value=\"s\"/>")}};
    // An absent switch and an explicit false both leave the uuid out, even though the request
    // holds a usable identifier and source.
    for (const json& components : {json::object(), json{{"slice_uuid", false}}}) {
        const std::string text = write_slice_info_config(two_headers, request, components);
        EXPECT_EQ(text.find("<uuid"), std::string::npos) << text;
    }
}

// The switch must be a JSON boolean; the string "true" escapes as nlohmann's type_error instead of
// being wrapped as MetadataComponentsError.
TEST(SliceInfoConfigTest, RefusesASliceUuidSwitchThatIsNotBoolean) {
    EXPECT_THROW(write_slice_info_config(two_headers, {{"slice_uuid", "u"}}, {{"slice_uuid", "true"}}),
                 json::type_error);
}

// Name uniqueness is case-sensitive, so "a" next to "A" is written. The fourth entry repeats "A"
// with a bad value, and the character check reports it first. Its offset is byte 3: b=0, a=1, d=2,
// \x01=3. Only after the value is made valid does the duplicate check report.
TEST(SliceInfoConfigTest, NamesDifferingInCaseAreDistinctButARepeatedNameFailsAfterItsOwnChecks) {
    json dialect = two_headers;
    dialect.at("slice_headers").push_back({{"name", "a"}, {"value", "x"}});
    EXPECT_NE(write_slice_info_config(dialect, json::object(), json::object()).find("key=\"a\""), std::string::npos);

    dialect.at("slice_headers").push_back({{"name", "A"}, {"value", "bad\x01"}});
    EXPECT_THROW_MESSAGE(write_slice_info_config(dialect, json::object(), json::object()), MetadataComponentsError,
                         "target.package_dialect.slice_headers[3].value contains an invalid XML 1.0 character at "
                         "byte 3");
    dialect.at("slice_headers").at(3).at("value") = "fine";
    EXPECT_THROW_MESSAGE(write_slice_info_config(dialect, json::object(), json::object()), MetadataComponentsError,
                         "package dialect.slice_headers contains duplicate names");
}

TEST(SliceInfoConfigTest, RefusesBadHeaderLists) {
    struct Case {
        json dialect;
        const char* message;
    };
    const json good = {{"name", "A"}, {"value", "1"}};
    // A single object given in place of the array gets the same message as an empty array.
    // Character offsets count from the start of the field, so "B\xff" fails at byte 1.
    for (const Case& c : {
             Case{json::object(), "package dialect is missing required field 'slice_headers'"},
             Case{{{"slice_headers", json::array()}}, "package dialect.slice_headers must be a non-empty array"},
             Case{{{"slice_headers", good}}, "package dialect.slice_headers must be a non-empty array"},
             Case{{{"slice_headers", {good, "B"}}}, "package dialect.slice_headers entries must be objects"},
             Case{{{"slice_headers", {{{"value", "1"}}}}}, "slice header is missing required field 'name'"},
             Case{{{"slice_headers", {{{"name", "A"}}}}}, "slice header is missing required field 'value'"},
             Case{{{"slice_headers", {{{"name", ""}, {"value", "1"}}}}}, "slice header.name must be non-empty text"},
             Case{{{"slice_headers", {{{"name", "A"}, {"value", 1}}}}}, "slice header.value must be non-empty text"},
             Case{{{"slice_headers", {good, {{"name", "B\xff"}, {"value", "1"}}}}},
                  "target.package_dialect.slice_headers[1].name contains an invalid XML 1.0 character at byte 1"},
         }) {
        // An empty request passes when no uuid is asked for, as the first test case shows, so only
        // the dialect can fail here.
        EXPECT_THROW_MESSAGE(write_slice_info_config(c.dialect, json::object(), json::object()),
                             MetadataComponentsError, c.message);
    }
}

TEST(SliceInfoConfigTest, TakesTheIdentifierFromTheSourceSliceInformationFirst) {
    // The value is entity-decoded when read and escaped again when written, so "a&b" comes back
    // out as a&amp;b.
    const std::string source = source_slice_info("<uuid value=\"a&amp;b\"/><uuid value=\"2nd\"/>");
    const json request = {{"slice_uuid", "from-request"}, {"source_slice_info_xml", source}};
    const std::string text = write_slice_info_config(two_headers, request, with_uuid);
    EXPECT_NE(text.find("<uuid value=\"a&amp;b\"/>"), std::string::npos) << text;
    EXPECT_EQ(text.find("from-request"), std::string::npos);
    EXPECT_EQ(text.find("2nd"), std::string::npos);
}

TEST(SliceInfoConfigTest, RefusesASourceSliceInformationWithoutAUsableIdentifier) {
    struct Case {
        std::string source;
        const char* message;
    };
    const char* no_uuid = "metadata request.source_slice_info_xml has no uuid";
    const char* invalid = "metadata request.source_slice_info_xml is invalid XML";
    // Five thousand nested config elements that are never closed. This case expects the same
    // invalid XML message as other malformed input.
    std::string deeply_nested;
    for (int level = 0; level < 5000; ++level) {
        deeply_nested += "<config>";
    }
    for (const Case& c : {
             // An empty or missing value counts as no uuid. A uuid outside a root config's header
             // also counts as none. An unclosed uuid element makes the document invalid, while a
             // document holding only a comment parses but has no uuid.
             Case{source_slice_info("<uuid value=\"\"/>"), no_uuid},
             Case{source_slice_info("<uuid/>"), no_uuid},
             Case{source_slice_info("<id value=\"x\"/>"), no_uuid},
             Case{"<other><header><uuid value=\"x\"/></header></other>", no_uuid},
             Case{"<config><uuid value=\"x\"/></config>", no_uuid},
             Case{"<config><header><uuid value=\"x\"></header></config>", invalid},
             Case{"not xml", invalid},
             Case{"<?xml version=\"1.0\"?><!-- no element -->", no_uuid},
             Case{deeply_nested, invalid},
             // A reference to NUL would cut the identifier short.
             Case{source_slice_info("<uuid value=\"ab&#0;cd\"/>"), invalid},
         }) {
        // The request's own identifier is not a fallback once a source is given.
        EXPECT_THROW_MESSAGE(
            write_slice_info_config(two_headers, {{"slice_uuid", "u"}, {"source_slice_info_xml", c.source}}, with_uuid),
            MetadataComponentsError, c.message);
    }
}

TEST(SliceInfoConfigTest, RefusesMissingOrUnwritableIdentifiers) {
    struct Case {
        json request;
        const char* message;
    };
    for (const Case& c : {
             // The std::string is built with length 10 so that its trailing NUL is kept. Offsets
             // are measured in the decoded value, so "ab\x1f" fails at byte 2 and "a&#1;" fails at
             // byte 1.
             Case{json::object(), "metadata request is missing required field 'slice_uuid'"},
             Case{{{"slice_uuid", ""}}, "metadata request.slice_uuid must be non-empty text"},
             Case{{{"source_slice_info_xml", ""}}, "metadata request.source_slice_info_xml must be non-empty text"},
             Case{{{"source_slice_info_xml", std::string("<config/>\0", 10)}},
                  "metadata request.source_slice_info_xml must not contain a NUL character"},
             Case{{{"slice_uuid", "ab\x1f"}},
                  "metadata request.slice_uuid contains an invalid XML 1.0 character at byte 2"},
             Case{{{"source_slice_info_xml", source_slice_info("<uuid value=\"a&#1;\"/>")}},
                  "metadata request.source_slice_info_xml uuid contains an invalid XML 1.0 character at byte 1"},
         }) {
        EXPECT_THROW_MESSAGE(write_slice_info_config(two_headers, c.request, with_uuid), MetadataComponentsError,
                             c.message);
    }
}

}  // namespace
