/*
 * Tests the JSON text layer. parse_json_text refuses excess nesting and embedded NUL bytes as
 * nlohmann parse errors, and it finds nesting by counting brackets outside strings. For that
 * reason several cases check how escapes open and close strings. parse_json_noting_repeats must
 * build the same value and fail with the same message, while naming a repeated object key.
 * dump_json writes compact, key-sorted UTF-8. match_reparsed and differs_from_reparsed bring a
 * built value to the number types that its dumped text would parse back to.
 */
#include "data/json_text.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "test_support.hpp"

using vornix::detail::max_json_nesting_depth;
using vornix::detail::parse_json_text;

namespace {

// Gives depth opening brackets and then as many closing ones. For example, depth 2 gives "[[]]",
// nested exactly two levels.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ParseJsonText, RefusesNestingBeyondTheLimitAsAParseError) {
    EXPECT_NO_THROW(parse_json_text(nested_arrays(max_json_nesting_depth)));
    // The error falls on the first bracket past the limit. Byte 513 puts the limit at 512 levels.
    EXPECT_THROW_PREFIX(parse_json_text(nested_arrays(max_json_nesting_depth + 1)),
                        nlohmann::json::parse_error, "[json.exception.parse_error.101] parse error at byte 513");
    // A run of unclosed braces far past the limit still ends in a parse error.
    EXPECT_THROW(parse_json_text(std::string(100000, '{')), nlohmann::json::parse_error);
}

TEST(ParseJsonText, CountsOnlyBracketsOutsideStrings) {
    // The value is 1000 '[' characters, an escaped quote, and one more '[', which makes 1002
    // characters. The escaped quote must not close the string, or the trailing brackets would be
    // counted.
    const std::string text = "{\"a\":\"" + std::string(1000, '[') + "\\\"[\"}";
    EXPECT_EQ(parse_json_text(text).at("a").get<std::string>().size(), 1002u);
}

TEST(ParseJsonText, RefusesInvalidUtf8AndEmbeddedNul) {
    EXPECT_THROW(parse_json_text("\"\xc3\x28\""), nlohmann::json::parse_error);
    // The explicit length 9 keeps the NUL and the brace after it. A plain literal would stop at
    // the NUL.
    EXPECT_THROW(parse_json_text(std::string("{\"a\":1}\0{", 9)), nlohmann::json::parse_error);
}

TEST(ParseJsonText, ReportsNulOrNestingWhicheverComesFirst) {
    // Length 4 keeps the NUL inside the quoted string.
    const std::string nul("\"a\0\"", 4);
    const std::string deep = nested_arrays(max_json_nesting_depth + 1);
    // With the NUL first, the error is at byte 3, inside the first string. With the deep arrays
    // first, the nesting error is at byte 513.
    EXPECT_THROW_PREFIX(parse_json_text(nul + deep), nlohmann::json::parse_error,
                        "[json.exception.parse_error.101] parse error at byte 3: syntax error while parsing value - "
                        "NUL byte in JSON text");
    EXPECT_THROW_PREFIX(parse_json_text(deep + nul), nlohmann::json::parse_error,
                        "[json.exception.parse_error.101] parse error at byte 513: syntax error while parsing value - "
                        "nesting exceeds");
    // An escaped quote keeps the string open, and brackets inside it are not counted.
    EXPECT_NO_THROW(parse_json_text("[\"\\\"" + std::string(1000, '[') + "\"]"));
}

TEST(ParseJsonText, ReadsStringsOfEscapesWhole) {
    struct Case {
        std::string text;
        std::string value;
    };
    // newline_run is 10000 two-character escapes, 20000 characters in all. In the failing case
    // below, the outer '[', the quote, the run, the closing quote and the comma take 20004 bytes,
    // and the outer bracket is depth 1. So the 512th inner bracket reaches depth 513 at byte
    // 20516.
    std::string newline_run;
    for (std::size_t i = 0; i < 10000; ++i) {
        newline_run += "\\n";
    }
    for (const Case& c : {
             Case{"[\"" + newline_run + "\"]", std::string(10000, '\n')},
             // An escaped backslash before the quote leaves the quote to close the string.
             Case{R"(["a\\"])", "a\\"},
             Case{R"(["\\\"[{"])", "\\\"[{"},
             Case{R"(["\"", "]"])", "\""},
         }) {
        // Only the first 40 characters are printed on failure, because the first case is over
        // 20000 characters long.
        EXPECT_EQ(parse_json_text(c.text).at(0).get<std::string>(), c.value) << c.text.substr(0, 40);
    }
    // Brackets after a run of escapes are counted again once the string closes.
    EXPECT_THROW_PREFIX(parse_json_text("[\"" + newline_run + "\"," + nested_arrays(max_json_nesting_depth) + "]"),
                        nlohmann::json::parse_error, "[json.exception.parse_error.101] parse error at byte 20516");
    // An escape at the end of an unclosed string.
    EXPECT_THROW(parse_json_text("[\"\\"), nlohmann::json::parse_error);
}

// The noting parse must give a value equal to the plain parse, and one that dumps to the same
// text. With no repeated key, repeated stays empty.
TEST(ParseJsonNotingRepeats, BuildsWhatThePlainParseBuilds) {
    std::string wide_array = "[";
    for (std::size_t i = 0; i < 5000; ++i) {
        // The array holds 5000 sibling objects that reuse the names "k" and "x". They are not
        // repeats, because each object is separate.
        wide_array += i == 0 ? "{}" : ",{\"k\":[1,{\"x\":null}]}";
    }
    wide_array += "]";
    for (const std::string& text : {
             std::string(R"({"b":[1,-0,2.5,"s",true,null,[],{}],"a":{"a":{"a":-3}},"c":18446744073709551615})"),
             std::string("3"),
             std::string(R"("text")"),
             std::string("[[[]],[{}],{\"\":0}]"),
             wide_array,
             nested_arrays(max_json_nesting_depth),
         }) {
        std::optional<std::string> repeated;
        const nlohmann::json noted = vornix::detail::parse_json_noting_repeats(text, repeated);
        EXPECT_EQ(noted, parse_json_text(text)) << text.substr(0, 40);
        // Comparing dumps also catches number-type differences that == ignores, such as -0 parsed
        // as a signed integer against an unsigned 0.
        EXPECT_EQ(noted.dump(), parse_json_text(text).dump());
        EXPECT_FALSE(repeated.has_value());
    }
}

TEST(ParseJsonNotingRepeats, KeepsTheLastValueAndNamesTheLastRepeat) {
    // repeated starts out holding a stale value, which shows that the call overwrites it.
    std::optional<std::string> repeated = "stale";
    const nlohmann::json document =
        vornix::detail::parse_json_noting_repeats(R"({"a":1,"b":{"c":1,"c":[2]},"a":{"d":0},"e":[{"f":1},{"f":2}]})", repeated);
    // Each repeated key keeps its later value, as the plain parse does.
    EXPECT_EQ(document, parse_json_text(R"({"a":{"d":0},"b":{"c":[2]},"e":[{"f":1},{"f":2}]})"));
    // Both "a" and "c" repeat. The name reported is "a", whose second occurrence comes last in the
    // text. The equal "f" keys sit in separate array elements and are not repeats.
    EXPECT_EQ(repeated, std::optional<std::string>("a"));
}

// The texts are a trailing comma, a number out of double range, trailing content, invalid UTF-8,
// excess nesting and an embedded NUL. For each one, the noting parse must throw with the plain
// parse's exact message.
TEST(ParseJsonNotingRepeats, FailsAsThePlainParseFails) {
    for (const std::string& text : {std::string("{\"a\":1,}"), std::string("[1e400]"), std::string("{} {}"),
                                    std::string("\"\xc3\x28\""), nested_arrays(max_json_nesting_depth + 1),
                                    std::string("{\"a\":\"\0\"}", 9)}) {
        std::string plain_message;
        try {
            parse_json_text(text);
        } catch (const nlohmann::json::exception& error) {
            plain_message = error.what();
        }
        ASSERT_FALSE(plain_message.empty()) << text;
        std::optional<std::string> repeated;
        try {
            vornix::detail::parse_json_noting_repeats(text, repeated);
            // Reaching here means the noting parse accepted text that the plain parse refused.
            ADD_FAILURE() << text;
        } catch (const nlohmann::json::exception& error) {
            EXPECT_EQ(error.what(), plain_message);
        }
    }
    std::optional<std::string> repeated;
    // 1e400 exceeds the double range, and the failure keeps the library's out_of_range type rather
    // than becoming a parse_error.
    EXPECT_THROW(vornix::detail::parse_json_noting_repeats("[1e400]", repeated), nlohmann::json::out_of_range);
}

TEST(DumpJson, WritesCompactSortedUtf8) {
    EXPECT_EQ(vornix::detail::dump_json(parse_json_text(R"({"b":1, "a":"é"})")), "{\"a\":\"é\",\"b\":1}");
    // A string holding the lone byte 0xFF is not UTF-8, so dumping it throws the library's
    // type_error.
    EXPECT_THROW(vornix::detail::dump_json(std::string("\xff")), nlohmann::json::type_error);
}

}  // namespace

namespace {

// A value matched to its text parses exactly as that text does.
TEST(MatchReparsed, GivesNumbersTheTypesTheirTextParsesTo) {
    using vornix::detail::differs_from_reparsed;
    using vornix::detail::dump_json;
    using vornix::detail::match_reparsed;
    // Here -0 and -3 parse as signed integers, 7 as unsigned, -0.0 and 1.5 as doubles, and "-0"
    // stays a string.
    nlohmann::json value = parse_json_text(R"({"a":[-0,-3,7,-0.0,1.5],"b":{"c":-0},"d":"-0"})");
    // Infinity dumps as null, so after matching, "e" must have null's type.
    value["e"] = std::numeric_limits<double>::infinity();
    value["f"] = 4;  // a signed integer, as code writes it
    // The expected result is this same value, dumped and parsed again.
    const nlohmann::json reparsed = parse_json_text(dump_json(value));
    // Even values read by parse_json_text differ: the signed zero from -0 dumps as 0, and 0
    // reparses as unsigned.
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
    // The double -0.0 keeps its sign, because it dumps as -0.0 and reparses as a negative-zero
    // double.
    EXPECT_TRUE(std::signbit(value.at("a").at(3).get<double>()));
    // Here -2 is signed and 1 is unsigned both before and after a reparse, so nothing differs.
    EXPECT_FALSE(differs_from_reparsed(parse_json_text(R"({"a":[1,-2,0.5,"x",null,true]})")));
}

}  // namespace
