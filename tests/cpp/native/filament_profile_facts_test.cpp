/*
 * Tests the three per-profile facts the filament listing relies on: a profile's normalized
 * material type, whether it refuses a build plate through its plate temperatures, and whether its
 * compatible_printers list names the machine. Each table prints the profile on failure.
 */
#include "native/filament_profile_facts.hpp"

#include <gtest/gtest.h>

#include "data/project_settings_error.hpp"
#include "test_support.hpp"

namespace vornix::detail {
namespace {

using nlohmann::json;

// A type is trimmed and upper-cased. Every array entry must normalize to the same value. A blank
// value, an empty or non-string entry, a missing key or a non-object profile yields "".
TEST(FilamentProfileFacts, MaterialTypeIsOneConsistentNormalForm) {
    const std::vector<std::pair<json, std::string>> cases = {
        {{{"filament_type", {" pla ", "PLA\n"}}}, "PLA"},
        {{{"filament_type", " petg-cf\t"}}, "PETG-CF"},
        {{{"filament_type", "  "}}, ""},
        {{{"filament_type", {"PLA", ""}}}, ""},
        {{{"filament_type", {"PLA", 5}}}, ""},
        {{{"filament_type", {"PLA", "PETG", 5}}}, ""},  // an unusable entry wins over disagreement
        {{{"filament_type", 5}}, ""},
        {{{"filament_type", nullptr}}, ""},
        {{{"filament_vendor", {"Brand"}}}, ""},
        {json::array({"PLA"}), ""},
    };
    for (const auto& [profile, type] : cases) {
        EXPECT_EQ(native_profile_material_type(profile, "P"), type) << profile.dump();
    }
    // Usable entries that disagree, or an empty array, throw an error naming the profile.
    for (const json& type : {json::array({"PLA", "PETG"}), json::array()}) {
        EXPECT_THROW_MESSAGE(native_profile_material_type({{"filament_type", type}}, "Brand PLA"),
                             ProjectSettingsError,
                             "native filament profile 'Brand PLA' does not declare one consistent filament_type");
    }
}

// The cool plate reads cool_plate_temp. A plate is refused only when that array is non-empty and
// every entry is numeric zero or exactly "0". "0.0", " 0", a scalar "0", an empty array, other
// plates' keys and a non-object profile all leave the plate supported.
TEST(FilamentProfileFacts, PlateIsRefusedOnlyByAllZeroTemperatures) {
    const json cool = {{"sidecar_value", "cool_plate"}};
    const std::vector<std::pair<json, bool>> cases = {
        {json::object(), true},
        {{{"cool_plate_temp", {"0", 0}}}, false},
        {{{"cool_plate_temp", {0.0, -0.0}}}, false},
        {{{"cool_plate_temp", {"0", 35}}}, true},
        {{{"cool_plate_temp", {"0", "35"}}}, true},
        {{{"cool_plate_temp", {"0.0"}}}, true},
        {{{"cool_plate_temp", {" 0"}}}, true},
        {{{"cool_plate_temp", "0"}}, true},
        {{{"cool_plate_temp", json::array()}}, true},
        {{{"textured_plate_temp", {0}}}, true},
        {json("not a profile"), true},
    };
    for (const auto& [profile, supported] : cases) {
        EXPECT_EQ(material_supports_plate(profile, cool), supported) << profile.dump();
    }
    EXPECT_FALSE(material_supports_plate({{"_temp", {0}}}, json::object()));
    // A plate whose sidecar_value is not a string, or a plate that is not an object, throws
    // type_error.
    EXPECT_THROW(material_supports_plate(json::object(), {{"sidecar_value", 3}}), json::type_error);
    EXPECT_THROW(material_supports_plate(json::object(), json::array()), json::type_error);
}

// A missing or empty list admits every machine. Otherwise the name must match an entry exactly,
// with no case folding or trimming. Non-string entries never match, and a non-object profile
// counts as compatible.
TEST(FilamentProfileFacts, MachineCompatibilityIsAnExactNameInTheList) {
    const std::vector<std::pair<json, bool>> cases = {
        {json::object(), true},
        {{{"compatible_printers", json::array()}}, true},
        {{{"compatible_printers", {"Printer A 0.4 nozzle"}}}, true},
        {{{"compatible_printers", {"printer a 0.4 nozzle"}}}, false},
        {{{"compatible_printers", {"Printer A 0.4 nozzle "}}}, false},
        {{{"compatible_printers", {1, "Other"}}}, false},
        {json(5), true},
    };
    for (const auto& [profile, compatible] : cases) {
        EXPECT_EQ(material_compatible_with_machine(profile, "Printer A 0.4 nozzle"), compatible) << profile.dump();
    }
    // A list that is null or a single string is refused rather than read as one name.
    for (const json& printers : {json(nullptr), json("Printer A 0.4 nozzle")}) {
        EXPECT_THROW_MESSAGE(material_compatible_with_machine({{"compatible_printers", printers}}, "Printer A"),
                             ProjectSettingsError, "native compatible_printers must be an array");
    }
}

}  // namespace
}  // namespace vornix::detail
