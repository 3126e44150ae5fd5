/*
 * Tests collect_filament_options, which lists every native filament option of the fixture's source
 * with its facts, or with the reason it is unavailable, for the machine named "Printer A 0.4
 * nozzle". The collect helper writes the fixture, opens the native data context over
 * native_project_sources, and computes the build plates for machine:a. Those plates supply
 * supported_build_plate_uids. A second group of tests covers collect_retained_filament_options,
 * which builds records from per-slot arrays in a project instead of from profile files.
 */
#include "native/filament_options.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "data/project_settings_error.hpp"
#include "native/build_plate_options.hpp"
#include "native/native_source_index.hpp"
#include "native_fixture.hpp"

namespace vornix::detail {
namespace {

using nlohmann::json;

class FilamentOptions : public ::testing::Test {
protected:
    // Passing nullptr means no plate is selected, so plate support is listed but never makes an
    // option unavailable.
    json collect(const json& selected_build_plate) {
        fixture.write(root);
        NativeDataContext context = open_native_data(root.path() / "native_project_sources");
        const json plates = build_plate_options(fixture.canonical, fixture.target, "machine:a");
        return collect_filament_options(fixture.source(), fixture.target, plates, selected_build_plate, context,
                                        "Printer A 0.4 nozzle");
    }
    // The first build plate binding of the target is the cool plate, plate:cool.
    json cool_plate() const { return fixture.target.at("build_plate_bindings").at(0); }

    test::TempDir root;
    test::NativeFixture fixture = test::native_fixture();
};

// Records keep the source order. An option whose preset or profile file is missing carries only
// its name, availability and reason. An option refused for its machine or its material type has an
// empty material type and vendor and is marked machine_compatible false. The Cool-Free profile
// supports only plate:pei yet stays available, because no plate is selected.
TEST_F(FilamentOptions, EveryOptionIsListedWithItsFactsOrItsReason) {
    EXPECT_EQ(collect(nullptr), json::parse(R"([
        {"name":"Generic PLA @Printer A","available":true,"material_type":"PLA","vendor":"Generic",
         "machine_compatible":true,"supported_build_plate_uids":["plate:cool","plate:pei"]},
        {"name":"Brand PLA Basic @Printer A","available":true,"material_type":"PLA","vendor":"Brand",
         "machine_compatible":true,"supported_build_plate_uids":["plate:cool","plate:pei"]},
        {"name":"Generic PETG @Printer B","available":false,"material_type":"","vendor":"",
         "machine_compatible":false,"supported_build_plate_uids":["plate:cool","plate:pei"],
         "unavailable_reason":"native profile is incompatible with the selected machine"},
        {"name":"Generic Mystery @Printer A","available":false,"material_type":"","vendor":"",
         "machine_compatible":false,"supported_build_plate_uids":["plate:cool","plate:pei"],
         "unavailable_reason":"native profile has no material type"},
        {"name":"Generic PLA Cool-Free @Printer A","available":true,"material_type":"PLA","vendor":"",
         "machine_compatible":true,"supported_build_plate_uids":["plate:pei"]},
        {"name":"Missing PLA @Printer A","available":false,"unavailable_reason":"source preset is unavailable"},
        {"name":"Lost PLA @Printer A","available":false,"unavailable_reason":"native profile file is unavailable"}
    ])"));
}

// Selecting the cool plate turns record 4 unavailable but keeps its facts. Options that support
// the plate stay available.
TEST_F(FilamentOptions, ASelectedPlateMakesProfilesThatCannotPrintOnItUnavailable) {
    const json records = collect(cool_plate());
    EXPECT_EQ(records.at(0).at("available"), true);
    EXPECT_EQ(records.at(4), json::parse(R"({"name":"Generic PLA Cool-Free @Printer A","available":false,
        "material_type":"PLA","vendor":"","machine_compatible":true,"supported_build_plate_uids":["plate:pei"],
        "unavailable_reason":"native profile does not support the selected build plate"})"));
    // The machine test comes before the plate test.
    EXPECT_EQ(records.at(2).at("unavailable_reason"), "native profile is incompatible with the selected machine");
}

// Each case starts from a fresh fixture. A bare string entry fails the name check just as an empty
// name does.
TEST_F(FilamentOptions, MalformedOptionsAndProfilesFailTheListing) {
    struct Case {
        std::function<void(test::NativeFixture&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[](auto& f) { f.source().erase("filament_profile_options"); },
         "native source requires an array 'filament_profile_options'"},
        {[](auto& f) { f.source()["filament_profile_options"].push_back({{"name", ""}}); },
         "native material requires non-empty 'name'"},
        {[](auto& f) { f.source()["filament_profile_options"].push_back("Generic PLA"); },
         "native material requires non-empty 'name'"},
        {[](auto& f) { f.source()["filament_profile_options"].push_back({{"name", "X"}, {"path", ""}}); },
         "native material requires non-empty 'path'"},
        {[](auto& f) { f.source()["filament_profile_options"].push_back({{"name", "X"}, {"path", "filament/none.json"}}); },
         "native source profile is missing: filament/none.json"},
        {[](auto& f) { f.profiles["filament/mystery.json"]["filament_type"] = {"PLA", "PETG"}; },
         "native filament profile 'Generic Mystery @Printer A' does not declare one consistent filament_type"},
        {[](auto& f) { f.profiles["filament/mystery.json"]["compatible_printers"] = "Printer A 0.4 nozzle"; },
         "native compatible_printers must be an array"},
    };
    for (const Case& c : cases) {
        fixture = test::native_fixture();
        c.change(fixture);
        EXPECT_THROW_MESSAGE(collect(nullptr), ProjectSettingsError, c.message);
    }
}

// The third slot repeats Brand PLA, so it is dropped, and the first slot's values decide. That
// slot's " pla " normalizes to PLA, and its cool_plate_temp "0" refuses the cool plate. Brand
// PETG's type 7 is not a string, so its material type is empty, yet the record stays available.
// The textured array is shorter than the slot count without causing an error.
TEST(RetainedFilamentOptions, OneRecordPerDistinctIdentityFromItsFirstSlot) {
    const test::NativeFixture fixture = test::native_fixture();
    const json plates = build_plate_options(fixture.canonical, fixture.target, "machine:a");
    const json project = json::parse(R"({
        "filament_settings_id": ["Brand PLA", "Brand PETG", "Brand PLA"],
        "filament_type": [" pla ", 7, "PETG"],
        "cool_plate_temp": ["0", "35", "35"],
        "textured_plate_temp": ["0", "0"]})");
    EXPECT_EQ(collect_retained_filament_options(project, fixture.target, plates), json::parse(R"([
        {"name":"Brand PLA","material_type":"PLA","vendor":"","available":true,"machine_compatible":true,
         "supported_build_plate_uids":["plate:pei"]},
        {"name":"Brand PETG","material_type":"","vendor":"","available":true,"machine_compatible":true,
         "supported_build_plate_uids":["plate:cool","plate:pei"]}])"));
}

// Three identities against two types is refused, and so is a scalar identity list. A non-string
// identity escapes as json::type_error.
TEST(RetainedFilamentOptions, IdentitiesAndTypesMustBeArraysOfOneLength) {
    const test::NativeFixture fixture = test::native_fixture();
    const json plates = build_plate_options(fixture.canonical, fixture.target, "machine:a");
    EXPECT_THROW_MESSAGE(collect_retained_filament_options(
                             {{"filament_settings_id", {"A", "B", "C"}}, {"filament_type", {"PLA", "PLA"}}},
                             fixture.target, plates),
                         ProjectSettingsError, "retained material identities and types differ");
    EXPECT_THROW_MESSAGE(collect_retained_filament_options({{"filament_settings_id", "A"}}, fixture.target, plates),
                         ProjectSettingsError, "retained source requires an array 'filament_settings_id'");
    EXPECT_THROW(collect_retained_filament_options({{"filament_settings_id", {1}}, {"filament_type", {"PLA"}}},
                                                   fixture.target, plates),
                 json::type_error);
}

}  // namespace
}  // namespace vornix::detail
