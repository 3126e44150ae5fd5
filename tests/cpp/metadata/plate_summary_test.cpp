/*
 * Checks the plate summary JSON writer and its per-object entry builder. write_plate_summary takes
 * the request, which supplies object data and filament lists, and the target summary, which
 * supplies the bed type and switches. The helper written parses the output so that tests can look
 * up single members. Refusals are checked by MetadataComponentsError message, while wrong JSON
 * types and bad bounding boxes surface as the json library's own exceptions.
 */
#include <limits>
#include <string>

#include "metadata/metadata_components_error.hpp"
#include "metadata/plate_summary.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::MetadataComponentsError;
using vornix::detail::plate_summary_object_entry;
using vornix::detail::write_plate_summary;

// Single-object request: with no objects array, the summary's one entry takes its name and box
// from here.
const json cube = {{"name", "cube"},
                   {"bbox_all", {10, 20, 30, 60}},
                   {"filament_colors", {"#FF0000", "#00FF00", "#0000FF"}},
                   {"nozzle_diameter", 0.4},
                   {"layer_height", 0.2}};
// Target summary whose bed_type is used unless bed_type_source asks for the request's.
const json target = {{"bed_type", "Textured PEI Plate"}};

json written(const json& request, const json& target_plate_summary = target) {
    return json::parse(write_plate_summary(request, target_plate_summary));
}

// Output uses two-space indentation and sorted keys. The entry area is (30 - 10) * (60 - 20) =
// 800, its id is 1, and filament_ids count 0 to 2 over the three colours.
TEST(PlateSummaryTest, WritesTheSingleObjectSummaryIndentedByTwoSpaces) {
    EXPECT_EQ(write_plate_summary(cube, target), R"({
  "bbox_all": [
    10,
    20,
    30,
    60
  ],
  "bbox_objects": [
    {
      "area": 800.0,
      "bbox": [
        10,
        20,
        30,
        60
      ],
      "id": 1,
      "layer_height": 0.2,
      "name": "cube"
    }
  ],
  "bed_type": "Textured PEI Plate",
  "filament_colors": [
    "#FF0000",
    "#00FF00",
    "#0000FF"
  ],
  "filament_ids": [
    0,
    1,
    2
  ],
  "first_extruder": 0,
  "first_layer_time": 0.0,
  "is_seq_print": false,
  "nozzle_diameter": 0.4,
  "version": 2
})");
}

// Only the exact text empty clears both lists; other text leaves them as they are, and a non-text
// value is a json type_error.
TEST(PlateSummaryTest, EmptiesTheFilamentListOnlyForTheExactSwitch) {
    json empty = target;
    empty["filament_entries"] = "empty";
    EXPECT_EQ(written(cube, empty).at("filament_colors"), json::array());
    EXPECT_EQ(written(cube, empty).at("filament_ids"), json::array());
    empty["filament_entries"] = "Empty";
    EXPECT_EQ(written(cube, empty).at("filament_ids"), json({0, 1, 2}));
    empty["filament_entries"] = true;
    EXPECT_THROW(write_plate_summary(cube, empty), json::type_error);
}

// With bed_type_source set to input, the bed type must come from the request; with no source it
// comes from the target, which must then have one.
TEST(PlateSummaryTest, TakesTheBedTypeFromTheInputOnlyWhenTheTargetSaysSo) {
    json from_input = target;
    from_input["bed_type_source"] = "input";
    EXPECT_THROW_MESSAGE(write_plate_summary(cube, from_input), MetadataComponentsError,
                         "plate summary is missing required field 'bed_type'");
    json request = cube;
    request["bed_type"] = "Cool Plate";
    EXPECT_EQ(written(request, from_input).at("bed_type"), "Cool Plate");
    EXPECT_EQ(written(request).at("bed_type"), "Textured PEI Plate");
    from_input["bed_type_source"] = 1;
    EXPECT_THROW(write_plate_summary(request, from_input), json::type_error);
    EXPECT_THROW_MESSAGE(write_plate_summary(request, json::object()), MetadataComponentsError,
                         "target plate summary is missing required field 'bed_type'");
}

// Each object's id is its model_index, and area uses only the first four bbox values, so (2 - 1.5)
// * (1 - 0) gives 0.5 while the fifth value stays in bbox. The top-level name may be absent when
// objects is given.
TEST(PlateSummaryTest, ListsEveryObjectInRequestOrder) {
    json request = cube;
    request.erase("name");
    request["objects"] = {{{"name", "b"}, {"model_index", 5}, {"bbox", {0, 0, 2, 3}}},
                          {{"name", "a"}, {"model_index", 2}, {"bbox", {1.5, 0, 2, 1, 9}}}};
    const json entries = written(request).at("bbox_objects");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.at(0), json({{"area", 6.0}, {"bbox", {0, 0, 2, 3}}, {"id", 5}, {"layer_height", 0.2},
                                   {"name", "b"}}));
    EXPECT_EQ(entries.at(1).at("id"), 2);
    EXPECT_EQ(entries.at(1).at("area"), 0.5);
    EXPECT_EQ(entries.at(1).at("bbox"), json({1.5, 0, 2, 1, 9}));
}

// Values keep their JSON type, so text stays text and arrays stay arrays. Valid UTF-8 passes, and
// invalid bytes make the json library's dump throw type_error.
TEST(PlateSummaryTest, CopiesRequestValuesWithTheirJsonTypes) {
    json request = cube;
    request["nozzle_diameter"] = "0.4";
    request["layer_height"] = json::array({0.2, "x"});
    const std::string text = write_plate_summary(request, target);
    EXPECT_NE(text.find("\"nozzle_diameter\": \"0.4\""), std::string::npos) << text;
    EXPECT_EQ(json::parse(text).at("bbox_objects").at(0).at("layer_height"), json::array({0.2, "x"}));
    request["nozzle_diameter"] = {0.4, 0.6};
    request["name"] = "c\xc3\xa9";
    const std::string second = write_plate_summary(request, target);
    EXPECT_NE(second.find("\"nozzle_diameter\": [\n    0.4,\n    0.6\n  ]"), std::string::npos) << second;
    EXPECT_NE(second.find("\"name\": \"c\xc3\xa9\""), std::string::npos) << second;
    request["name"] = "c\xff";
    EXPECT_THROW(write_plate_summary(request, target), json::type_error);
}

// Width bbox[2] - bbox[0] or height bbox[3] - bbox[1] below zero counts as zero, so 10 - 30 = -20
// gives area 0, while 0.5 * 4 gives 2. The product 1e308 * 1e308 overflows to infinity.
TEST(PlateSummaryTest, ObjectEntryAreaCountsEmptyOrInvertedSidesAsZero) {
    struct Case {
        json bbox;
        json area;
    };
    for (const Case& c : {
             Case{{30, 60, 10, 20}, 0.0},
             Case{{0, 0, 5, -1}, 0.0},
             Case{{0, 0, 0.5, 4}, 2.0},
             // The serialiser writes the infinite area as null.
             Case{{0, 0, 1e308, 1e308}, nullptr},
         }) {
        const json entry = plate_summary_object_entry(cube, c.bbox, 3, "n");
        EXPECT_EQ(json::parse(entry.dump()).at("area"), c.area) << c.bbox;
        EXPECT_EQ(entry.at("id").get<std::uint64_t>(), 3u);
    }
    // A NaN coordinate gives area 0 rather than NaN.
    const json nan_box = {0.0, std::numeric_limits<double>::quiet_NaN(), 2.0, 1.0};
    EXPECT_EQ(plate_summary_object_entry(cube, nan_box, 1, "n").at("area").get<double>(), 0.0);
}

// Coordinates are read with at(), so a short box throws out_of_range at its first missing index.
// That index is 2 for two values and 3 for three, so coordinates are read in index order.
TEST(PlateSummaryTest, ObjectEntryLeavesShortOrNonNumericBoxesToTheJsonLibrary) {
    EXPECT_THROW_PREFIX(plate_summary_object_entry(cube, {1, 2, 3}, 1, "n"), json::out_of_range,
                        "[json.exception.out_of_range.401] array index 3 is out of range");
    EXPECT_THROW_PREFIX(plate_summary_object_entry(cube, {1, 2}, 1, "n"), json::out_of_range,
                        "[json.exception.out_of_range.401] array index 2 is out of range");
    EXPECT_THROW(plate_summary_object_entry(cube, {1, 2, true, 4}, 1, "n"), json::type_error);
    EXPECT_THROW(plate_summary_object_entry(cube, {1, 2, 3, "4"}, 1, "n"), json::type_error);
    json without_layer_height = cube;
    without_layer_height.erase("layer_height");
    EXPECT_THROW_MESSAGE(plate_summary_object_entry(without_layer_height, {0, 0, 1, 1}, 1, "n"),
                         MetadataComponentsError, "plate summary is missing required field 'layer_height'");
}

// A null value removes the member. object_with puts a good object first and the faulty one second,
// yet messages say only plate summary object, with no index. model_index 2.0 is refused because it
// is not an integer.
TEST(PlateSummaryTest, RefusesBadRequestMembers) {
    struct Case {
        const char* key;
        json value;  // null removes the member
        const char* message;
    };
    const json good_object = {{"name", "a"}, {"model_index", 1}, {"bbox", {0, 0, 1, 1}}};
    const auto object_with = [&](const char* key, const json& value) {
        json object = good_object;
        if (value.is_null()) {
            object.erase(key);
        } else {
            object[key] = value;
        }
        return json::array({good_object, object});
    };
    for (const Case& c : {
             Case{"bbox_all", nullptr, "plate summary is missing required field 'bbox_all'"},
             Case{"bbox_all", json::array(), "plate summary.bbox_all must be a non-empty array"},
             Case{"filament_colors", "red", "plate summary.filament_colors must be a non-empty array"},
             Case{"name", nullptr, "plate summary is missing required field 'name'"},
             Case{"name", "", "plate summary.name must be non-empty text"},
             Case{"nozzle_diameter", nullptr, "plate summary is missing required field 'nozzle_diameter'"},
             Case{"layer_height", nullptr, "plate summary is missing required field 'layer_height'"},
             Case{"objects", json::array(), "plate summary.objects must be a non-empty array"},
             Case{"objects", object_with("name", nullptr), "plate summary object is missing required field 'name'"},
             Case{"objects", object_with("name", 3), "plate summary object.name must be non-empty text"},
             Case{"objects", object_with("model_index", -5),
                  "plate summary object.model_index must be a non-negative integer ID"},
             Case{"objects", object_with("model_index", 2.0),
                  "plate summary object.model_index must be a non-negative integer ID"},
             Case{"objects", object_with("bbox", json::object()),
                  "plate summary object.bbox must be a non-empty array"},
         }) {
        json request = cube;
        if (c.value.is_null()) {
            request.erase(c.key);
        } else {
            request[c.key] = c.value;
        }
        EXPECT_THROW_MESSAGE(write_plate_summary(request, target), MetadataComponentsError, c.message);
    }
}

}  // namespace
