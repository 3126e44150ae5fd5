/*
 * Tests the writers for three per-plate metadata members: an XML document naming one plate and its
 * mode, a compact JSON filament-sequence object and an indented JSON copy of the caller's
 * wipe-tower placement. Each writer takes a target component as JSON and returns text. Bad
 * component values are reported as MetadataComponentsError carrying the field path, except where
 * the JSON library's own type error reaches the caller.
 */
#include <string>

#include "metadata/component_members.hpp"
#include "metadata/metadata_components_error.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::MetadataComponentsError;
using vornix::detail::write_custom_gcode_per_layer;
using vornix::detail::write_filament_sequence;
using vornix::detail::write_wipe_tower_placement;

TEST(CustomGcodePerLayerTest, DeclaresOnePlateWithTheTargetIdAndMode) {
    // The exact text pins the layout: an XML declaration, four-space indentation per level and
    // self-closing plate_info and mode elements carrying the two component values.
    EXPECT_EQ(write_custom_gcode_per_layer({{"plate_id", "1"}, {"mode", "MultiAsSingle"}}),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<custom_gcodes_per_layer>\n"
              "    <plate>\n"
              "        <plate_info id=\"1\"/>\n"
              "        <mode value=\"MultiAsSingle\"/>\n"
              "    </plate>\n"
              "</custom_gcodes_per_layer>\n");
}

TEST(CustomGcodePerLayerTest, EscapesMarkupAndKeepsBlanksInValues) {
    // Tab and newline become character references rather than staying raw, because an XML reader
    // normalizes raw whitespace in attribute values to spaces.
    const std::string text = write_custom_gcode_per_layer({{"plate_id", "a&\"<"}, {"mode", "x\ty\n"}});
    EXPECT_NE(text.find("<plate_info id=\"a&amp;&quot;&lt;\"/>"), std::string::npos) << text;
    EXPECT_NE(text.find("<mode value=\"x&#x9;y&#xA;\"/>"), std::string::npos) << text;
}

TEST(CustomGcodePerLayerTest, RefusesMissingOrUnwritableTargetTexts) {
    struct Case {
        json component;
        const char* message;
    };
    // The cases cover a missing member, an empty string, a number instead of text and a forbidden
    // character. Byte offsets count from zero, so the bytes after the one-byte "M" sit at byte 1.
    for (const Case& c : {
             Case{{{"plate_id", "1"}}, "target custom gcode per layer is missing required field 'mode'"},
             Case{{{"plate_id", ""}, {"mode", "M"}}, "target custom gcode per layer.plate_id must be non-empty text"},
             Case{{{"plate_id", 1}, {"mode", "M"}}, "target custom gcode per layer.plate_id must be non-empty text"},
             Case{{{"plate_id", "1"}, {"mode", "M\xef\xbf\xbe"}},
                  "target custom gcode per layer.mode contains an invalid XML 1.0 character at byte 1"},
         }) {
        EXPECT_THROW_MESSAGE(write_custom_gcode_per_layer(c.component), MetadataComponentsError, c.message);
    }
}

TEST(FilamentSequenceTest, SingleModeWritesOnlyTheSequenceKeyAndLeavesMergeKeysUnread) {
    const json component = {{"plate_key", "plate_1"}, {"sequence_key", "sequence"}, {"merge_sequence_keys", 5}};
    // A merge_sequence_keys value of 5 would be refused if it were read, so a plain result shows
    // that single mode ignores it. The output is compact JSON with the sequence key mapped to an
    // empty array.
    EXPECT_EQ(write_filament_sequence(component, false, "BambuStudio"), R"({"plate_1":{"sequence":[]}})");
}

TEST(FilamentSequenceTest, AddsMergeKeysInMergedModeAndAlwaysForQidiStudio) {
    struct Case {
        json merge_keys;
        bool merged;
        const char* slicer_id;
        const char* expected;
    };
    for (const Case& c : {
             // Merge keys are deduplicated, including one equal to the sequence key, and members
             // come out sorted. An object contributes its values rather than its keys, a string
             // gives one key and null gives none. One slicer id adds the keys even when unmerged,
             // but only with its exact spelling, since the lowercase form adds nothing.
             Case{{"z", "s", "a", "z"}, true, "OrcaSlicer", R"({"p":{"a":[],"s":[],"z":[]}})"},
             Case{{"m"}, false, "QIDIStudio", R"({"p":{"m":[],"s":[]}})"},
             Case{{"m"}, false, "qidistudio", R"({"p":{"s":[]}})"},
             Case{{{"k2", "b"}, {"k1", "a"}}, true, "OrcaSlicer", R"({"p":{"a":[],"b":[],"s":[]}})"},
             Case{"single", true, "OrcaSlicer", R"({"p":{"s":[],"single":[]}})"},
             Case{nullptr, true, "OrcaSlicer", R"({"p":{"s":[]}})"},
         }) {
        const json component = {{"plate_key", "p"}, {"sequence_key", "s"}, {"merge_sequence_keys", c.merge_keys}};
        EXPECT_EQ(write_filament_sequence(component, c.merged, c.slicer_id), c.expected) << c.merge_keys;
    }
    // With no merge_sequence_keys member at all, neither merged mode nor that slicer id adds
    // anything beyond the sequence key.
    const json without = {{"plate_key", "p"}, {"sequence_key", "s"}};
    EXPECT_EQ(write_filament_sequence(without, true, "QIDIStudio"), R"({"p":{"s":[]}})");
}

TEST(FilamentSequenceTest, RefusesBadKeys) {
    EXPECT_THROW_MESSAGE(write_filament_sequence({{"sequence_key", "s"}}, false, "OrcaSlicer"), MetadataComponentsError,
                         "target filament sequence is missing required field 'plate_key'");
    EXPECT_THROW_MESSAGE(write_filament_sequence({{"plate_key", "p"}, {"sequence_key", ""}}, false, "OrcaSlicer"),
                         MetadataComponentsError, "target filament sequence.sequence_key must be non-empty text");
    const json component = {{"plate_key", "p"}, {"sequence_key", "s"}, {"merge_sequence_keys", {"a", 1}}};
    // A non-text merge key is not wrapped in MetadataComponentsError; the JSON library's
    // type_error reaches the caller instead.
    EXPECT_THROW_PREFIX(write_filament_sequence(component, true, "OrcaSlicer"), json::type_error,
                        "[json.exception.type_error.302] type must be string, but is number");
}

TEST(WipeTowerPlacementTest, WritesTheCallerObjectIndentedByTwoSpaces) {
    const json inputs = {{"wipe_tower_placement", {{"b", 1.5}, {"a", {{"x", 2}}}, {"c", json::array()}}}};
    // Members are sorted and indented by two spaces, with numbers kept as given, while an empty
    // object stays on one line as {}.
    EXPECT_EQ(write_wipe_tower_placement(inputs), "{\n  \"a\": {\n    \"x\": 2\n  },\n  \"b\": 1.5,\n  \"c\": []\n}");
    EXPECT_EQ(write_wipe_tower_placement({{"wipe_tower_placement", json::object()}}), "{}");
}

TEST(WipeTowerPlacementTest, RefusesAnInputThatIsNotAnObject) {
    // An array is a JSON container too, but it is still refused; only an object is accepted.
    EXPECT_THROW_MESSAGE(write_wipe_tower_placement({{"wipe_tower_placement", json::array()}}), MetadataComponentsError,
                         "request.component_inputs.wipe_tower_placement must be an object");
}

}  // namespace
