/*
 * Exercises the readers that turn project setting values into numbers, text and bed polygons.
 * number_of_value and value_text convert single JSON values. parse_point_list scans text left to
 * right for coordinate pairs, and the polygon readers build on its output.
 * split_point_list_into_polygons is tested for how it breaks a flat list into groups of four
 * points plus a tail. The local helpers convert BedPolygon to and from plain pairs, so expected
 * shapes can be written as literals and compared whole with EXPECT_EQ.
 */
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "readers/point_lists.hpp"
#include "readers/point_pair_scanner.hpp"
#include "readers/setting_values.hpp"
#include "source_prep/difference_lists.hpp"
#include "test_support.hpp"

namespace {

using namespace vornix::detail;
using nlohmann::json;

using Pairs = std::vector<std::pair<double, double>>;

// Copies each point's x and y into a pair in order, so that whole polygons compare with == and
// print on failure.
Pairs pairs_of(const BedPolygon& polygon) {
    Pairs pairs;
    for (const BedPoint& point : polygon) {
        pairs.emplace_back(point.x, point.y);
    }
    return pairs;
}

// Builds a BedPolygon from literal pairs; this is the inverse of pairs_of and is used to feed
// split_point_list_into_polygons.
BedPolygon polygon_of(const Pairs& pairs) {
    BedPolygon polygon;
    for (const auto& [x, y] : pairs) {
        polygon.push_back({x, y});
    }
    return polygon;
}

// Applies pairs_of to each polygon, keeping the order of the list.
std::vector<Pairs> shapes_of(const std::vector<BedPolygon>& polygons) {
    std::vector<Pairs> shapes;
    for (const BedPolygon& polygon : polygons) {
        shapes.push_back(pairs_of(polygon));
    }
    return shapes;
}

TEST(SettingValues, NumberOfValue) {
    // Text counts only if it is a whole number after trimming whitespace, including vertical tab.
    // Hex, inf and nan are accepted. Units, a decimal comma, an embedded NUL, overflow and
    // underflow are refused. Booleans map to 1 and 0, and an array is read through its first
    // element only when that element is a scalar.
    const std::vector<std::pair<json, std::optional<double>>> cases = {
        {" 12.5 ", 12.5},   {"12.5mm", std::nullopt}, {"", std::nullopt},  {"1e999", std::nullopt},
        {"1e-400", std::nullopt}, {"0x10", 16.0},     {"\v5", 5.0},        {"-Infinity", -HUGE_VAL},
        {true, 1.0},        {false, 0.0},             {json::array(), std::nullopt},
        {json{"7", "x"}, 7.0}, {json::array({json::array({7})}), std::nullopt}, {nullptr, std::nullopt},
        {json::object(), std::nullopt}, {3, 3.0},   {18446744073709551615ULL, 18446744073709551615.0},
        {std::string("1\0", 2), std::nullopt}, {"1,5", std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(number_of_value(value), expected) << value.dump();
    }
    // Checked with isnan because an optional holding NaN never compares equal.
    EXPECT_TRUE(std::isnan(number_of_value("nan").value()));
    EXPECT_EQ(number_of_value("inf"), HUGE_VAL);
}

TEST(SettingValues, ValueTextOfBedShapes) {
    // Null becomes empty text and strings stay unquoted. A whole-valued double keeps its ".0"
    // while an integer does not, and containers are dumped compactly with object keys in sorted
    // order.
    EXPECT_EQ(value_text(nullptr), "");
    EXPECT_EQ(value_text("abc"), "abc");
    EXPECT_EQ(value_text(0.4), "0.4");
    EXPECT_EQ(value_text(15.0), "15.0");
    EXPECT_EQ(value_text(1), "1");
    EXPECT_EQ(value_text(true), "true");
    EXPECT_EQ(value_text(json::parse(R"([1,2,{"b":"é","a":null}])")), "[1,2,{\"a\":null,\"b\":\"é\"}]");
}

TEST(PointLists, PairsFoundLeftToRight) {
    // Each case lists the pairs found; text that forms no pair is skipped rather than failing. For
    // example "12x34x56" yields only (12,34), "1.2.3x4" yields (2.3,4), and "10,20,30,40" yields
    // just (10,20). Unlike number_of_value, "0x10" reads as the pair (0,10) and not as hex.
    const std::vector<std::pair<std::string, Pairs>> cases = {
        {"0x0,256x0,256x256,0x256", {{0, 0}, {256, 0}, {256, 256}, {0, 256}}},
        {"0 X 0 ; 10x5", {{0, 0}, {10, 5}}},
        {"12x34x56", {{12, 34}}},
        {"1,2x3", {{2, 3}}},
        {"-1.5e2x.5", {{-150, 0.5}}},
        {" \t1.x+2.5E+1\r\n", {{1, 25}}},
        {"1.2.3x4", {{2.3, 4}}},
        {"1e5.5x2", {{5.5, 2}}},
        {"5-3x1", {{-3, 1}}},
        {"++5x1", {{5, 1}}},
        {"1ex2 3 x 4", {{3, 4}}},
        {".e5x1", {{5, 1}}},
        {"1x2e", {{1, 2}}},
        {"1x2e+", {{1, 2}}},
        {"1x.x2x3", {{2, 3}}},
        {"1\vx\f2", {{1, 2}}},
        {"0x10", {{0, 10}}},
        {"10,20", {{10, 20}}},
        {"10 20", {{10, 20}}},
        {"10,20,30,40", {{10, 20}}},
        {"10", {}},
        {",10,20", {}},
        {"", {}},
        {"1e999,0", {}},
        {"inf;nan", {}},  // compared below: NaN is never equal
    };
    for (const auto& [text, expected] : cases) {
        // NaN never equals itself, so this case is checked field by field after the loop.
        if (text == "inf;nan") {
            continue;
        }
        EXPECT_EQ(pairs_of(parse_point_list(text)), expected) << text;
    }
    const BedPolygon words = parse_point_list("inf;nan");
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].x, HUGE_VAL);
    EXPECT_TRUE(std::isnan(words[0].y));
    // A JSON array or a bare number is not point text and gives no points.
    EXPECT_TRUE(parse_point_list(json{0, 0}).empty());
    EXPECT_EQ(pairs_of(parse_point_list(json(5))), Pairs{});
}

// An overflowing or underflowing coordinate inside a pair lets stod's std::out_of_range escape. By
// contrast, "1e999,0" in the cases above simply yields nothing.
TEST(PointLists, PairBeyondTheDoubleRangeFails) {
    for (const char* text : {"1e999x0", "0x-1e999", "1e-999x0"}) {
        try {
            parse_point_list(text);
            ADD_FAILURE() << text;
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "stod");
        }
    }
}

TEST(PointLists, LongTextsEndInBoundedTime) {
    // Long digit runs followed by a point defeat a scan that restarts at every
    // position; these are read in one pass.
    std::string digits(1 << 20, '1');
    EXPECT_TRUE(parse_point_list(digits + ".5.5y").empty());
    EXPECT_TRUE(parse_point_list(std::string(1 << 20, ' ') + "x").empty());
    // One hundred thousand pairs must all be returned, with none dropped along the way.
    std::string pairs;
    for (int index = 0; index < 100000; ++index) {
        pairs += "1x2,";
    }
    EXPECT_EQ(parse_point_list(pairs).size(), 100000u);
    // There are 5000 leading zeros before "1." and a run of 2s, so x is 1 + 2/9 to double
    // precision; y has 300 leading zeros before the 7.
    const BedPolygon long_number = parse_point_list(std::string(5000, '0') + "1." + std::string(5000, '2') + "x" +
                                                    std::string(300, '0') + "7");
    ASSERT_EQ(long_number.size(), 1u);
    EXPECT_DOUBLE_EQ(long_number[0].x, 1.0 + 2.0 / 9.0);
    EXPECT_EQ(long_number[0].y, 7.0);
}

TEST(Polygons, ArraysOfPointTexts) {
    // parse_polygon needs a JSON array of point texts and joins the points of every element in
    // order; a bare string gives no points.
    EXPECT_TRUE(parse_polygon("0x0,10x0,10x10").empty());
    EXPECT_EQ(pairs_of(parse_polygon(json{"0x0,10x0", "10x10"})), (Pairs{{0, 0}, {10, 0}, {10, 10}}));
    EXPECT_TRUE(parse_polygon(json::array()).empty());
}

TEST(Polygons, PolygonListForms) {
    // Four single-point texts form one polygon and eight form two, but ten stay one ten-point
    // polygon. After a text that already holds a rectangle, "50x50" is dropped. A bare string, or
    // only two points, gives nothing.
    const json four = {"0x0", "18x0", "18x28", "0x28"};
    EXPECT_EQ(shapes_of(parse_polygon_list(four)), (std::vector<Pairs>{{{0, 0}, {18, 0}, {18, 28}, {0, 28}}}));
    json eight = four;
    for (const char* point : {"50x50", "60x50", "60x60", "50x60"}) {
        eight.push_back(point);
    }
    EXPECT_EQ(parse_polygon_list(eight).size(), 2u);
    json ten = eight;
    ten.push_back("1x1");
    ten.push_back("2x2");
    const auto whole = parse_polygon_list(ten);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].size(), 10u);
    EXPECT_EQ(shapes_of(parse_polygon_list(json{"0x0,18x0,18x28,0x28", "50x50"})),
              (std::vector<Pairs>{{{0, 0}, {18, 0}, {18, 28}, {0, 28}}}));
    EXPECT_TRUE(parse_polygon_list("0x0,1x0,1x1").empty());
    EXPECT_TRUE(parse_polygon_list(json{"0x0", "1x1"}).empty());
}

TEST(Polygons, SplitPaddedRectangles) {
    // Four copies of one point make a collapsed group. With the flag set to true, two collapsed
    // groups and a unit square split into three polygons, each collapsed group kept as it is.
    const Pairs collapsed = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {5, 5}, {5, 5}, {5, 5}, {5, 5}};
    Pairs twelve = collapsed;
    for (const auto& point : Pairs{{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
        twelve.push_back(point);
    }
    EXPECT_EQ(shapes_of(split_point_list_into_polygons(polygon_of(twelve), true)),
              (std::vector<Pairs>{{{0, 0}, {0, 0}, {0, 0}, {0, 0}}, {{5, 5}, {5, 5}, {5, 5}, {5, 5}},
                                  {{0, 0}, {1, 0}, {1, 1}, {0, 1}}}));

    // Replacing the leading collapsed group with a 2x3 rectangle makes the same twelve-point list
    // stay whole with the flag set to true.
    Pairs rectangle_first = twelve;
    const Pairs rectangle = {{0, 0}, {2, 0}, {2, 3}, {0, 3}};
    std::copy(rectangle.begin(), rectangle.end(), rectangle_first.begin());
    const auto whole = split_point_list_into_polygons(polygon_of(rectangle_first), true);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(pairs_of(whole[0]), rectangle_first);

    // Two collapsed groups, a rectangle, and a tail of five points.
    Pairs seventeen = collapsed;
    seventeen.insert(seventeen.end(), rectangle.begin(), rectangle.end());
    for (const auto& point : Pairs{{0, 0}, {4, 0}, {4, 4}, {2, 6}, {0, 4}}) {
        seventeen.push_back(point);
    }
    // With the flag false, the seventeen points split into four polygons.
    EXPECT_EQ(split_point_list_into_polygons(polygon_of(seventeen), false).size(), 4u);

    // A tail without area, or a group that is neither collapsed nor a rectangle, keeps the list whole.
    Pairs flat_tail = collapsed;
    flat_tail.insert(flat_tail.end(), {{0, 0}, {1, 1}, {2, 2}, {3, 3}});
    EXPECT_EQ(split_point_list_into_polygons(polygon_of(flat_tail), true).size(), 1u);
    Pairs skewed = twelve;
    skewed.insert(skewed.begin(), {{0, 0}, {2, 0}, {3, 3}, {0, 3}});
    skewed.insert(skewed.end(), {{9, 9}});  // 17 points: three groups and a tail of five
    EXPECT_EQ(split_point_list_into_polygons(polygon_of(skewed), true).size(), 1u);
    // A NaN in the last point of the square likewise keeps the twelve points as one polygon.
    Pairs nan_tail = twelve;
    nan_tail.back().first = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(split_point_list_into_polygons(polygon_of(nan_tail), true).size(), 1u);

    // Two rectangles with no collapsed group stay one polygon with the flag true and split into
    // two with it false.
    const Pairs two_rectangles = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {5, 5}, {6, 5}, {6, 6}, {5, 6}};
    EXPECT_EQ(split_point_list_into_polygons(polygon_of(two_rectangles), true).size(), 1u);
    EXPECT_EQ(split_point_list_into_polygons(polygon_of(two_rectangles), false).size(), 2u);
}

}  // namespace
