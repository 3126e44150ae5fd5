#include "data/json_text.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "test_support.hpp"

using vornix::detail::max_json_nesting_depth;
using vornix::detail::parse_json_text;

namespace {

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ParseJsonText, RefusesNestingBeyondTheLimitAsAParseError) {
    EXPECT_NO_THROW(parse_json_text(nested_arrays(max_json_nesting_depth)));
    EXPECT_THROW_PREFIX(parse_json_text(nested_arrays(max_json_nesting_depth + 1)),
                        nlohmann::json::parse_error, "[json.exception.parse_error.101] parse error at byte 513");
    EXPECT_THROW(parse_json_text(std::string(100000, '{')), nlohmann::json::parse_error);
}

TEST(ParseJsonText, CountsOnlyBracketsOutsideStrings) {
    const std::string text = "{\"a\":\"" + std::string(1000, '[') + "\\\"[\"}";
    EXPECT_EQ(parse_json_text(text).at("a").get<std::string>().size(), 1002u);
}

TEST(ParseJsonText, RefusesInvalidUtf8AndEmbeddedNul) {
    EXPECT_THROW(parse_json_text("\"\xc3\x28\""), nlohmann::json::parse_error);
    EXPECT_THROW(parse_json_text(std::string("{\"a\":1}\0{", 9)), nlohmann::json::parse_error);
}

TEST(ParseJsonText, ReportsNulOrNestingWhicheverComesFirst) {
    const std::string nul("\"a\0\"", 4);
    const std::string deep = nested_arrays(max_json_nesting_depth + 1);
    EXPECT_THROW_PREFIX(parse_json_text(nul + deep), nlohmann::json::parse_error,
                        "[json.exception.parse_error.101] parse error at byte 3: syntax error while parsing value - "
                        "NUL byte in JSON text");
    EXPECT_THROW_PREFIX(parse_json_text(deep + nul), nlohmann::json::parse_error,
                        "[json.exception.parse_error.101] parse error at byte 513: syntax error while parsing value - "
                        "nesting exceeds");
    // An escaped quote keeps the string open, and brackets inside it are not counted.
    EXPECT_NO_THROW(parse_json_text("[\"\\\"" + std::string(1000, '[') + "\"]"));
}

TEST(DumpJson, WritesCompactSortedUtf8) {
    EXPECT_EQ(vornix::detail::dump_json(parse_json_text(R"({"b":1, "a":"é"})")), "{\"a\":\"é\",\"b\":1}");
    EXPECT_THROW(vornix::detail::dump_json(std::string("\xff")), nlohmann::json::type_error);
}

}  // namespace

namespace {

// A value matched to its text parses exactly as that text does.
TEST(MatchReparsed, GivesNumbersTheTypesTheirTextParsesTo) {
    using vornix::detail::differs_from_reparsed;
    using vornix::detail::dump_json;
    using vornix::detail::match_reparsed;
    nlohmann::json value = parse_json_text(R"({"a":[-0,-3,7,-0.0,1.5],"b":{"c":-0},"d":"-0"})");
    value["e"] = std::numeric_limits<double>::infinity();
    value["f"] = 4;  // a signed integer, as code writes it
    const nlohmann::json reparsed = parse_json_text(dump_json(value));
    ASSERT_TRUE(differs_from_reparsed(value));
    match_reparsed(value);
    EXPECT_FALSE(differs_from_reparsed(value));
    EXPECT_EQ(value, reparsed);
    for (const auto& [matched, parsed] : {std::pair{value.at("a").at(0), reparsed.at("a").at(0)},
                                         std::pair{value.at("a").at(1), reparsed.at("a").at(1)},
                                         std::pair{value.at("b").at("c"), reparsed.at("b").at("c")},
                                         std::pair{value.at("e"), reparsed.at("e")},
                                         std::pair{value.at("f"), reparsed.at("f")}}) {
        EXPECT_EQ(matched.type(), parsed.type());
        EXPECT_EQ(matched.is_number_unsigned(), parsed.is_number_unsigned());
    }
    EXPECT_TRUE(std::signbit(value.at("a").at(3).get<double>()));
    EXPECT_FALSE(differs_from_reparsed(parse_json_text(R"({"a":[1,-2,0.5,"x",null,true]})")));
}

}  // namespace
