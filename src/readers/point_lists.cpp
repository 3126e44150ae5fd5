/*
 * Parses bed shapes stored in setting values into point lists and splits them into polygons.
 * parse_point_list reads x/y pairs from a value's text through the pair scanner. When the scanner
 * finds none, it falls back to the first two separator-split tokens. parse_polygon concatenates
 * those points across an array. parse_polygon_list checks whether any element's text contains a
 * comma. If one does, it splits each element separately; otherwise it splits the whole
 * concatenated list. split_point_list_into_polygons holds the size rules that cut a flat list into
 * shapes, and polygon_json writes a polygon back as [x, y] pairs.
 */
#include "readers/point_lists.hpp"

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "readers/point_pair_scanner.hpp"
#include "readers/setting_values.hpp"
#include "source_prep/ascii_text.hpp"
#include "source_prep/decimal_text.hpp"
#include "source_prep/difference_lists.hpp"

namespace vornix::detail {
namespace {

// Compared against twice the area. Values at or below it count as zero, both for collapsed groups
// and for the closing shape.
constexpr double area_tolerance = 1e-9;

bool is_point_separator(char c) {
    // With these separators, "10x20", "10,20" and "10 20" all split into the tokens 10 and 20.
    return c == 'x' || c == 'X' || c == ',' || c == ';' || is_c_space(c);
}

std::size_t skip_separators(std::string_view text, std::size_t position) {
    while (position < text.size() && is_point_separator(text[position])) {
        ++position;
    }
    return position;
}

std::size_t find_separator(std::string_view text, std::size_t position) {
    while (position < text.size() && !is_point_separator(text[position])) {
        ++position;
    }
    return position;
}

// The first two tokens of a text split at separator runs: the text before a
// run is a token even when empty, the text after the last run only when it is
// not. Empty when the text has fewer than two tokens.
std::optional<BedPoint> first_token_pair(std::string_view text) {
    // With no separator, the text is one token and yields nothing. "x7" gives an empty first
    // token, passed on as "". "5x" has second_start equal to second_end, so it yields no point.
    const std::size_t first_end = find_separator(text, 0);
    if (first_end == text.size()) {
        return std::nullopt;
    }
    const std::size_t second_start = skip_separators(text, first_end);
    const std::size_t second_end = find_separator(text, second_start);
    if (second_start == second_end) {
        return std::nullopt;
    }
    // Only the first two tokens are read, so "1x2x3" gives (1, 2).
    const std::optional<double> x = number_of_value(std::string(text.substr(0, first_end)));
    const std::optional<double> y = number_of_value(std::string(text.substr(second_start, second_end - second_start)));
    if (!x || !y) {
        return std::nullopt;
    }
    return BedPoint{*x, *y};
}

bool same_point(const BedPoint& a, const BedPoint& b) { return a.x == b.x && a.y == b.y; }

// Counts values that are distinct under the given equality by comparing each value with all
// earlier ones. It is applied to whole points, to x only and to y only on four-point groups.
template <typename Same>
std::size_t distinct_count(const BedPoint* points, std::size_t count, Same same) {
    std::size_t distinct = 0;
    for (std::size_t index = 0; index < count; ++index) {
        bool seen = false;
        for (std::size_t earlier = 0; earlier < index && !seen; ++earlier) {
            seen = same(points[earlier], points[index]);
        }
        distinct += seen ? 0 : 1;
    }
    return distinct;
}

// Twice the signed area of the closed ring, summed edge by edge in order.
double doubled_area(const BedPoint* points, std::size_t count) {
    // This is the shoelace sum, wrapping back to the first point. For (0,0),(2,0),(2,1),(0,1) it
    // sums 0+2+2+0 = 4, twice the area of 2.
    double area = 0.0;
    for (std::size_t index = 0; index < count; ++index) {
        const BedPoint& here = points[index];
        const BedPoint& next = points[(index + 1) % count];
        area += here.x * next.y - next.x * here.y;
    }
    return area;
}

bool is_axis_rectangle(const BedPoint* group, double area) {
    // The counts alone also pass a crossed order. (0,0),(2,0),(0,1),(2,1) sums 0+2-2+0 = 0, so the
    // area test rejects it.
    return distinct_count(group, 4, same_point) == 4 &&
           distinct_count(group, 4, [](const BedPoint& a, const BedPoint& b) { return a.x == b.x; }) == 2 &&
           distinct_count(group, 4, [](const BedPoint& a, const BedPoint& b) { return a.y == b.y; }) == 2 &&
           std::fabs(area) > area_tolerance;
}

}  // namespace

BedPolygon parse_point_list(const nlohmann::json& value) {
    const std::string text = trim_whitespace(value_text(value));
    BedPolygon points;
    // Each search resumes at the end of the previous match.
    for (std::optional<PointPairMatch> pair = find_point_pair(text, 0); pair;
         pair = find_point_pair(text, pair->end)) {
        const double x = read_decimal_prefix(std::string(pair->x));
        const double y = read_decimal_prefix(std::string(pair->y));
        points.push_back({x, y});
    }
    // The fallback runs only when the scanner found nothing, and it adds at most one point.
    if (points.empty()) {
        if (const std::optional<BedPoint> point = first_token_pair(text)) {
            points.push_back(*point);
        }
    }
    return points;
}

BedPolygon parse_polygon(const nlohmann::json& value) {
    BedPolygon polygon;
    // A non-array value, even a string holding points, gives an empty polygon.
    if (!value.is_array()) {
        return polygon;
    }
    for (const nlohmann::json& element : value) {
        const BedPolygon points = parse_point_list(element);
        polygon.insert(polygon.end(), points.begin(), points.end());
    }
    return polygon;
}

std::vector<BedPolygon> parse_polygon_list(const nlohmann::json& value) {
    if (!value.is_array()) {
        return {};
    }
    bool per_element = false;
    for (const nlohmann::json& element : value) {
        // A comma in any single element switches every element to being split on its own.
        per_element = per_element || value_text(element).find(',') != std::string::npos;
    }
    if (!per_element) {
        // Without commas, all elements form one flat list, which may then be cut into fours.
        return split_point_list_into_polygons(parse_polygon(value), false);
    }
    std::vector<BedPolygon> polygons;
    for (const nlohmann::json& element : value) {
        std::vector<BedPolygon> shapes = split_point_list_into_polygons(parse_point_list(element), true);
        polygons.insert(polygons.end(), std::make_move_iterator(shapes.begin()), std::make_move_iterator(shapes.end()));
    }
    return polygons;
}

std::vector<BedPolygon> split_point_list_into_polygons(const BedPolygon& points, bool per_element) {
    const std::size_t count = points.size();
    // Fewer than three points make no shape. Three to seven points are one polygon as they stand.
    if (count <= 2) {
        return {};
    }
    if (count <= 7) {
        return {points};
    }
    std::vector<BedPolygon> groups;
    if (count % 4 == 0 && !per_element) {
        // A multiple of four from a flat list is cut into fours without checking the shapes. For
        // example, 12 points give three groups.
        for (std::size_t start = 0; start < count; start += 4) {
            groups.emplace_back(points.begin() + static_cast<std::ptrdiff_t>(start),
                                points.begin() + static_cast<std::ptrdiff_t>(start + 4));
        }
        return groups;
    }
    // Shapes stored as rectangles padded with collapsed groups, then one
    // closing shape of any size, split apart; anything else stays whole.
    const std::size_t grouped = count - 4 - count % 4;
    // `grouped` leaves a tail of four to seven points. Count 10 gives grouped 4 with a 6-point
    // tail. Count 13 gives grouped 8 with a 5-point tail. A per-element count of 12 gives grouped
    // 8 with a 4-point tail.
    bool all_rectangles = true;
    std::size_t degenerate = 0;
    for (std::size_t start = 0; start < grouped; start += 4) {
        const BedPoint* group = points.data() + start;
        const double area = doubled_area(group, 4);
        // A group is collapsed when it repeats a point and has no area. Every other group must be
        // a rectangle. After one group fails that test, later groups are not tested.
        if (distinct_count(group, 4, same_point) <= 3 && std::fabs(area) <= area_tolerance) {
            ++degenerate;
        } else if (all_rectangles) {
            all_rectangles = is_axis_rectangle(group, area);
        }
        groups.emplace_back(group, group + 4);
    }
    const double tail_area = doubled_area(points.data() + grouped, count - grouped);
    // The split needs at least two collapsed groups, every other group a rectangle, and a tail
    // with area. Otherwise all the points come back as one polygon.
    if (!all_rectangles || degenerate < 2 || !(std::fabs(tail_area) > area_tolerance)) {
        return {points};
    }
    groups.emplace_back(points.begin() + static_cast<std::ptrdiff_t>(grouped), points.end());
    return groups;
}

nlohmann::json polygon_json(const BedPolygon& polygon) {
    // Each point becomes a two-element [x, y] array, and an empty polygon gives [].
    nlohmann::json points = nlohmann::json::array();
    for (const BedPoint& point : polygon) {
        points.push_back({point.x, point.y});
    }
    return points;
}

}  // namespace vornix::detail
