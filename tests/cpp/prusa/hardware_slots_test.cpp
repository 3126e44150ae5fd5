/*
 * Tests the helpers that turn PrusaSlicer hardware JSON into material slots. native_slot_paths
 * flattens tools into slot paths, expanding a tool with a feeder into one path per feeder slot.
 * native_slot_snapshot uses those paths, the container's material presets and its per-slot
 * filament arrays to describe one slot; native_slot_index validates slot numbers;
 * remap_object_extruders rewrites an object's extruder settings through a source-to-output slot
 * mapping. Bad counts, indexes and mappings raise ProjectSettingsError; missing keys and wrong
 * JSON types surface as library exceptions.
 */
#include <string>
#include <vector>

#include "data/project_settings_error.hpp"
#include "prusa/hardware_slots.hpp"
#include "prusa/native_project_fixture.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::ProjectSettingsError;
using namespace vornix::detail::prusa;
using Paths = std::vector<std::string>;

// Tool 0 carries a feeder of three slots, tool 1 none.
json feeder_hardware() {
    // Slot records are keyed tool.slot; 0.2 is an empty record, so its material fields read as
    // null in the snapshot.
    return json::parse(R"({
      "tool_count": 2,
      "tools": {
        "0": {"features": {"nozzle_diameter": "0.4"}, "feeder": {"slot_count": 3, "model": "MMU3"}},
        "0.0": {"slicer_material": "pla", "material_package_instance": {"spool": 1}},
        "0.1": {"slicer_material": "petg"},
        "0.2": {},
        "1": {"features": {"nozzle_diameter": "0.6"}}
      }
    })");
}

// Widens the fixture container to the four slots of feeder_hardware: two presets are added to
// those it already has, and each filament array gets four values, one per slot in path order.
json feeder_container() {
    json container = vornix::test::native_container();
    container["preset"]["hw_config"] = feeder_hardware();
    container["preset"]["materials"].push_back({{"name", "Third"}, {"id", "third"}});
    container["preset"]["materials"].push_back({{"name", "Fourth"}, {"id", "fourth"}});
    container["configuration"]["filament_settings"] = {{"temperature", {200, 210, 220, 230}},
                                                        {"filament_colour", {"#1", "#2", "#3", "#4"}}};
    return container;
}

TEST(NativeSlotIndex, AcceptsOnlyNonnegativeIntegers) {
    EXPECT_EQ(native_slot_index(json(0)), 0u);
    // The accepted range tops out at 2^63 - 1.
    EXPECT_EQ(native_slot_index(json(std::uint64_t{9223372036854775807u})), 9223372036854775807u);
    // One past that maximum, an integral double, a negative, a string, null and a boolean are all
    // refused.
    for (const json& value : {json(2.0), json(-1), json("3"), json(nullptr), json(true),
                              json(std::uint64_t{9223372036854775808u})}) {
        EXPECT_THROW_MESSAGE(native_slot_index(value), ProjectSettingsError,
                             "PrusaSlicer 3: slot index must be a nonnegative integer");
    }
}

TEST(NativeSlotPaths, ListsToolsAndFeederSlotsInPhysicalOrder) {
    // Without feeders each tool gives its own path, and a tool record need not be an object.
    const json plain = json::parse(R"({"tool_count": 2, "tools": {"0": {}, "1": "no record object"}})");
    EXPECT_EQ(native_slot_paths(plain), (Paths{"0", "1"}));
    // The feeder slots replace their tool in place, so tool 1 still follows them.
    EXPECT_EQ(native_slot_paths(feeder_hardware()), (Paths{"0.0", "0.1", "0.2", "1"}));
    json empty_feeder = feeder_hardware();
    empty_feeder["tools"]["0"]["feeder"]["slot_count"] = 0;
    // Zero feeder slots drop tool 0 altogether rather than falling back to its tool path.
    EXPECT_EQ(native_slot_paths(empty_feeder), (Paths{"1"}));
    EXPECT_EQ(native_slot_paths(json::parse(R"({"tool_count": 0, "tools": {}})")), Paths{});
}

TEST(NativeSlotPaths, RefusesMalformedHardware) {
    // tool_count needs that many records keyed 0, 1 and so on. A string or boolean count, and a
    // tools array, are library type errors.
    EXPECT_THROW_PREFIX(native_slot_paths(json::parse(R"({"tool_count": 2, "tools": {"0": {}}})")), json::out_of_range,
                        "[json.exception.out_of_range.403] key '1' not found");
    EXPECT_THROW_MESSAGE(native_slot_paths(json::parse(R"({"tool_count": "2", "tools": {}})")), json::type_error,
                         "[json.exception.type_error.302] type must be number, but is string");
    EXPECT_THROW_MESSAGE(native_slot_paths(json::parse(R"({"tool_count": true, "tools": {"0": {}}})")),
                         json::type_error, "[json.exception.type_error.302] type must be number, but is boolean");
    EXPECT_THROW_PREFIX(native_slot_paths(json::parse(R"({"tool_count": 1, "tools": []})")), json::type_error,
                        "[json.exception.type_error.304]");
    json hardware = feeder_hardware();
    // slot_count is required once a feeder is present.
    hardware["tools"]["0"]["feeder"].erase("slot_count");
    EXPECT_THROW_PREFIX(native_slot_paths(hardware), json::out_of_range, "[json.exception.out_of_range.403]");
    // Negative, fractional and out-of-range counts are refused with the same message.
    for (const json& count : {json(-1), json(1.5), json(1e300)}) {
        hardware["tools"]["0"]["feeder"]["slot_count"] = count;
        EXPECT_THROW_MESSAGE(native_slot_paths(hardware), ProjectSettingsError,
                             "PrusaSlicer 3: native hardware count must be a nonnegative integer");
    }
    // A forged count would otherwise build that many identifiers.
    hardware["tools"]["0"]["feeder"]["slot_count"] = 1000000000000;
    // 1e12 is far past the five tool records of feeder_hardware.
    EXPECT_THROW_MESSAGE(native_slot_paths(hardware), ProjectSettingsError,
                         "PrusaSlicer 3: feeder slot count exceeds the hardware's tool records");
    // Each count alone fits the records; together they would square them.
    const json many_feeders = json::parse(R"({"tool_count": 3, "tools": {
        "0": {"feeder": {"slot_count": 3}}, "1": {"feeder": {"slot_count": 3}}, "2": {"feeder": {"slot_count": 3}}}})");
    // Here the total, 3 + 3 + 3 = 9, is what exceeds the three records.
    EXPECT_THROW_MESSAGE(native_slot_paths(many_feeders), ProjectSettingsError,
                         "PrusaSlicer 3: feeder slot count exceeds the hardware's tool records");
}

TEST(NativeSlotSnapshot, DescribesOneSlot) {
    const json container = feeder_container();
    // Slot 0 takes preset materials[0], element 0 of each filament array, the features of its
    // owning tool 0, and the slicer_material and material_package_instance of record 0.0.
    EXPECT_EQ(native_slot_snapshot(container, 0), json::parse(R"({
        "preset": {"name": "Prusament PLA", "id": "pla"},
        "values": {"filament_colour": "#1", "temperature": 200},
        "tool_features": {"nozzle_diameter": "0.4"},
        "slicer_material": "pla",
        "material_package_instance": {"spool": 1}})"));
    // The empty record 0.2 gives null for both record fields, while the tool features still come
    // from tool 0.
    EXPECT_EQ(native_slot_snapshot(container, 2), json::parse(R"({
        "preset": {"name": "Third", "id": "third"},
        "values": {"filament_colour": "#3", "temperature": 220},
        "tool_features": {"nozzle_diameter": "0.4"},
        "slicer_material": null,
        "material_package_instance": null})"));
    // The overload taking precomputed paths gives the same snapshot as the one that derives them.
    EXPECT_EQ(native_slot_snapshot(container, native_slot_paths(feeder_hardware()), 2), native_slot_snapshot(container, 2));
    json plain = vornix::test::native_container();
    // The fixture has no feeder, so slot 1 is tool 1, and its own record supplies slicer_material
    // and features.
    plain["preset"]["hw_config"]["tools"]["1"]["slicer_material"] = "petg";
    plain["configuration"]["filament_settings"] = {{"temperature", {215, 240}}};
    EXPECT_EQ(native_slot_snapshot(plain, 1).at("slicer_material"), "petg");
    EXPECT_EQ(native_slot_snapshot(plain, 1).at("tool_features"), json({{"nozzle_diameter", "0.6"}}));
}

TEST(NativeSlotSnapshot, RefusesSlotsAndArraysBeyondTheHardware) {
    json container = feeder_container();
    // Four slots exist, so index 4 is one past the end.
    EXPECT_THROW_MESSAGE(native_slot_snapshot(container, 4), ProjectSettingsError,
                         "PrusaSlicer 3: source material index exceeds native hardware capacity");
    // Every filament field must be an array with one value per slot; a scalar field is named in
    // the message.
    container["configuration"]["filament_settings"]["a_scalar"] = 1;
    EXPECT_THROW_MESSAGE(native_slot_snapshot(container, 0), ProjectSettingsError,
                         "PrusaSlicer 3: native filament field has an inconsistent slot count: a_scalar");
    container = feeder_container();
    // A missing slot record, a missing preset and a non-object record are library errors raised
    // while reading the slot.
    container["preset"]["hw_config"]["tools"].erase("0.1");
    EXPECT_THROW_PREFIX(native_slot_snapshot(container, 1), json::out_of_range,
                        "[json.exception.out_of_range.403] key '0.1' not found");
    container = feeder_container();
    container["preset"]["materials"].erase(3);
    EXPECT_THROW_PREFIX(native_slot_snapshot(container, 3), json::out_of_range, "[json.exception.out_of_range.401]");
    container = feeder_container();
    container["preset"]["hw_config"]["tools"]["0.2"] = "loaded";
    EXPECT_THROW_PREFIX(native_slot_snapshot(container, 2), json::type_error, "[json.exception.type_error.306]");
    // With no tools there is no slot at all, so even index 0 exceeds capacity.
    json no_tools = json::parse(R"({"preset": {"hw_config": {"tool_count": 0, "tools": {}}, "materials": []},
                                   "configuration": {"filament_settings": {}}})");
    EXPECT_THROW_MESSAGE(native_slot_snapshot(no_tools, 0), ProjectSettingsError,
                         "PrusaSlicer 3: source material index exceeds native hardware capacity");
}

TEST(RemapObjectExtruders, MapsSourceSlotsToOutputSlots) {
    // Worked example: extruder values are 1-based, so source slot 2 maps through
    // source_slot_output_indexes[1] = 0 to output 1, and _extruder 1 maps through [0] = 3 to 4.
    // wipe_tower_extruder 0 stays 0, and extruders and extruder_x are left alone.
    const json record = {{"source_slot_output_indexes", {3, 0}}, {"output_slot_count", 4}};
    json settings = {{"extruder", 2}, {"wipe_tower_extruder", 0}, {"extruders", 2}, {"extruder_x", 2},
                     {"_extruder", 1}, {"layer_height", 0.2}};
    remap_object_extruders(settings, record, 4);
    EXPECT_EQ(settings, (json{{"extruder", 1}, {"wipe_tower_extruder", 0}, {"extruders", 2}, {"extruder_x", 2},
                              {"_extruder", 4}, {"layer_height", 0.2}}));
    // The rewritten value is stored unsigned.
    EXPECT_TRUE(settings.at("extruder").is_number_unsigned());

    json narrow = {{"extruder", 2}};
    // The last argument bounds the output slots. Output 0 fits a palette of 1, while source 1 maps
    // to output 3 and is refused.
    remap_object_extruders(narrow, record, 1);
    EXPECT_EQ(narrow, json({{"extruder", 1}}));
    narrow = {{"extruder", 1}};
    EXPECT_THROW_MESSAGE(remap_object_extruders(narrow, record, 1), ProjectSettingsError,
                         "PrusaSlicer 3: source object uses a material absent from the selected merge palette");
    // Source slot 3 has no entry in the two-entry mapping.
    narrow = {{"extruder", 3}};
    EXPECT_THROW_MESSAGE(remap_object_extruders(narrow, record, 4), ProjectSettingsError,
                         "PrusaSlicer 3: source object references an absent material slot");
    // An integral double is refused with the same message as in native_slot_index.
    narrow = {{"extruder", 1.0}};
    EXPECT_THROW_MESSAGE(remap_object_extruders(narrow, record, 4), ProjectSettingsError,
                         "PrusaSlicer 3: slot index must be a nonnegative integer");
    narrow = {{"extruder", 1}};
    // A mapping without output_slot_count throws the library's key error.
    EXPECT_THROW_PREFIX(remap_object_extruders(narrow, {{"source_slot_output_indexes", {0}}}, 4), json::out_of_range,
                        "[json.exception.out_of_range.403] key 'output_slot_count' not found");
}

TEST(RemapObjectExtruders, LeavesSettingsWithoutAMappingAlone) {
    const json settings = {{"extruder", 7}};
    // A null or empty record, or one without source_slot_output_indexes, leaves even the
    // out-of-range extruder 7 unchanged.
    for (const json& record : {json(nullptr), json::object(), json({{"output_slot_count", 1}})}) {
        json copy = settings;
        remap_object_extruders(copy, record, 1);
        EXPECT_EQ(copy, settings);
    }
    // Settings that are not an object are left as they are.
    json scalar = 5;
    remap_object_extruders(scalar, {{"source_slot_output_indexes", json::array()}}, 1);
    EXPECT_EQ(scalar, 5);
}

}  // namespace
