#pragma once

#include <vector>

#include <nlohmann/json.hpp>

// Bed shapes stored as point texts ("0x0", "256x0", ... or one
// "0x0,18x0,18x28,0x28" text per shape) read into points and polygons.
namespace vornix::detail {

struct BedPoint {
    double x;
    double y;
};
// Points in the order read; nothing closed, oriented or checked.
using BedPolygon = std::vector<BedPoint>;

// Every "<x> x <y>" pair of the value's trimmed text, left to right; without
// any, the first two tokens between runs of x, ',', ';' and white space when
// both are numbers. A pair coordinate beyond the double range throws
// std::out_of_range("stod").
BedPolygon parse_point_list(const nlohmann::json& value);

// The points of every element of an array, in order; [] for anything else.
BedPolygon parse_polygon(const nlohmann::json& value);

// An array of point texts, or of one text per shape once any element holds a
// comma, split into polygons.
std::vector<BedPolygon> parse_polygon_list(const nlohmann::json& value);

// Fewer than three points give no polygon, three to seven one polygon. Longer
// lists split into groups of four: always when `per_element` is false and the
// count is a multiple of four, otherwise only when rectangle groups and at
// least two degenerate groups are followed by a tail of non-zero area.
std::vector<BedPolygon> split_point_list_into_polygons(const BedPolygon& points, bool per_element);

// [x, y] pairs.
nlohmann::json polygon_json(const BedPolygon& polygon);

}  // namespace vornix::detail
