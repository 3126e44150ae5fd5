/*
 * These tests cover the native option checks. A request must carry the target's slicer and
 * version, and its preset names must agree with a native container. options() builds a listing
 * from prusa-3/catalog.json under a temporary root. request() builds a request that matches the
 * target, and members passed to it override the defaults. container() builds a process preset plus
 * one material slot per name. The PrusaOptions fixture writes its catalog document before each
 * scan, so a test can edit the document first. The identity check runs before the catalog is
 * opened, and a NativeCatalogScan keeps the parsed catalog for later calls.
 */
#include "prusa/native_options.hpp"

#include <gtest/gtest.h>

#include "data/project_settings_error.hpp"
#include "test_support.hpp"

namespace vornix {
namespace {

using nlohmann::json;
using detail::prusa::check_native_preset_selection;
using detail::prusa::check_request_matches_target;
using detail::prusa::NativeCatalogScan;
using detail::prusa::options;

// The target supplies the slicer and version that requests must match, and the settings contracts
// that options() copies into its listing.
const json target = json::parse(R"({"project_format": "prusa3",
    "target_contract": {"slicer_id": "PrusaSlicer", "application_version": "3.0.0-alpha12"},
    "process_settings_contract": {"fields": {"layer_height": {"type": "Float"}}, "aliases": {}},
    "material_settings_contract": {"fields": {"temperature": {"type": "Int"}}}})");

// update() overwrites the default members, so passing a null member replaces a value rather than
// removing it.
json request(json members = json::object()) {
    json result = {{"slicer_id", "PrusaSlicer"}, {"application_version", "3.0.0-alpha12"},
                   {"machine_uid", "prusa:alpha"}, {"nozzle_uid", "nozzle:0.4mm"}};
    result.update(members);
    return result;
}

// Each name becomes one material slot, so the number of names is the native capacity that the
// selection checks compare against.
json container(json material_names) {
    json materials = json::array();
    for (auto& name : material_names) {
        materials.push_back({{"name", std::move(name)}});
    }
    return {{"preset", {{"print", {{"name", "0.20mm SPEED"}}}, {"materials", std::move(materials)}}}};
}

// The comparison is exact and case sensitive, so "prusaslicer" is refused. A null version gets the
// settings error, but a missing version key escapes as the library's out_of_range.
TEST(NativeRequestIdentity, MustNameTheTargetSlicerAndVersion) {
    check_request_matches_target(request(), target);
    for (const json& members : {json{{"application_version", "3.0.0-alpha11"}}, json{{"slicer_id", "prusaslicer"}},
                                json{{"application_version", nullptr}}}) {
        EXPECT_THROW_MESSAGE(check_request_matches_target(request(members), target), ProjectSettingsError,
                             "PrusaSlicer 3: request slicer/version differs from target");
    }
    json without_version = request();
    without_version.erase("application_version");
    EXPECT_THROW(check_request_matches_target(without_version, target), json::out_of_range);
}

// Absent members pass, and so does a request that is no object, such as an empty array. One
// filament name may stand for every slot, but it must then equal each slot's name. Four PLA slots
// accept ["PLA"], while the mixed container refuses it with the material message. Any other list
// must have exactly one name per slot: ["PLA", "PETG"] against three slots gives the capacity
// message. ["PLA", "PLA", "PLA"] has the right length but differs at slot two, so it gives the
// material message.
TEST(NativePresetSelection, ComparesTheProcessPresetAndEachSlotsMaterial) {
    const json four = container({"PLA", "PLA", "PLA", "PLA"});
    const json mixed = container({"PLA", "PETG", "PLA"});
    check_native_preset_selection(four, json::array());
    check_native_preset_selection(four, request());
    check_native_preset_selection(four, request({{"native_print_profile_name", "0.20mm SPEED"}}));
    check_native_preset_selection(four, request({{"native_filament_profile_names", {"PLA"}}}));
    check_native_preset_selection(mixed, request({{"native_filament_profile_names", {"PLA", "PETG", "PLA"}}}));

    const std::string process = "PrusaSlicer 3: process preset differs from native configuration; select it in "
                                "PrusaSlicer and export with --save";
    const std::string capacity =
        "PrusaSlicer 3: native material names must select one preset for all slots or match native capacity";
    const std::string material = "PrusaSlicer 3: material preset differs from native configuration; export the "
                                 "selected native material config";
    // The members hold references to the containers and messages above, which outlive this array.
    const struct {
        const json& container;
        json members;
        const std::string& message;
    } refused[] = {
        {four, {{"native_print_profile_name", nullptr}}, process},
        {four, {{"native_print_profile_name", "0.15mm QUALITY"}}, process},
        {four, {{"native_filament_profile_names", json::array()}}, capacity},
        {four, {{"native_filament_profile_names", "PLA"}}, capacity},
        {mixed, {{"native_filament_profile_names", {"PLA", "PETG"}}}, capacity},
        {mixed, {{"native_filament_profile_names", {"PLA"}}}, material},
        {mixed, {{"native_filament_profile_names", {"PLA", "PLA", "PLA"}}}, material},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.members.dump());
        EXPECT_THROW_MESSAGE(check_native_preset_selection(c.container, request(c.members)), ProjectSettingsError,
                             c.message);
    }
}

// Each list() call rewrites the catalog from document and scans it anew, so a test can change
// document before calling it.
class PrusaOptions : public ::testing::Test {
protected:
    json list(const json& options_request = request()) {
        root.write_json("prusa-3/catalog.json", document);
        NativeCatalogScan catalog{root.path(), std::nullopt};
        return options(options_request, target, catalog);
    }

    test::TempDir root;
    // The one source entry uses slicer_id "Other", so the listing shows that identity fields come
    // from the target, not the source.
    json document = json::parse(R"({"application_version": "3.0.0-alpha12", "source": {},
        "base": {"preset": {"hw_config": {"sheet": {"type": "Satin ", "name": "Satin Sheet"}}}, "configuration": {}},
        "sources": [{"machine_uid": "prusa:alpha", "nozzle_uid": "nozzle:0.4mm", "config_patch": [],
                     "slicer_id": "Other", "display_name": "Alpha",
                     "default_print_profile_name": "0.20mm SPEED",
                     "default_filament_profile_names": ["PLA @A", "PLA @B", "PLA @A"]}]})");
};

// The sheet type becomes both project_value and the suffix of build_plate_uid, trailing space
// included. The default filament names keep their repeat, while filament_profiles lists each name
// once in first-seen order.
TEST_F(PrusaOptions, ReportTheSourceWithItsSheetAndAllPlaProfiles) {
    EXPECT_EQ(list(), json::parse(R"({"machine_uid": "prusa:alpha", "nozzle_uid": "nozzle:0.4mm",
        "slicer_id": "PrusaSlicer", "application_version": "3.0.0-alpha12", "display_name": "Alpha",
        "default_print_profile_name": "0.20mm SPEED",
        "default_filament_profile_names": ["PLA @A", "PLA @B", "PLA @A"],
        "build_plates": [{"build_plate_uid": "prusa-sheet:Satin ", "display_name": "Satin Sheet",
                          "project_value": "Satin "}],
        "print_profiles": [{"name": "0.20mm SPEED", "available": true}],
        "filament_profiles": [{"name": "PLA @A", "available": true, "material_type": "PLA"},
                              {"name": "PLA @B", "available": true, "material_type": "PLA"}],
        "process_settings_contract": {"fields": {"layer_height": {"type": "Float"}}, "aliases": {}},
        "material_settings_contract": {"fields": {"temperature": {"type": "Int"}}}})"));
}

// The second call succeeds after the file is deleted, which shows the scan object keeps the
// catalog read by the first call.
TEST_F(PrusaOptions, ReadTheCatalogOnceForAllLookUpsOfOneCall) {
    root.write_json("prusa-3/catalog.json", document);
    NativeCatalogScan catalog{root.path(), std::nullopt};
    const json first = options(request(), target, catalog);
    std::filesystem::remove(root.path() / "prusa-3/catalog.json");
    EXPECT_EQ(options(request(), target, catalog), first);
}

// Each step breaks one more rule, so every message shows which check fires first when the earlier
// ones pass.
TEST_F(PrusaOptions, FailWithTheFirstBrokenRule) {
    // The request identity is checked before the catalog is opened.
    NativeCatalogScan catalog{root.path(), std::nullopt};
    EXPECT_THROW_MESSAGE(options(request({{"application_version", "3.0.0"}}), target, catalog),
                         ProjectSettingsError, "PrusaSlicer 3: request slicer/version differs from target");
    // Nothing has been written under the root yet, so this call reaches the catalog and finds it
    // absent.
    EXPECT_THROW_MESSAGE(options(request(), target, catalog), ProjectSettingsError,
                         "PrusaSlicer 3: bundled native configuration catalog is missing");
    EXPECT_THROW_MESSAGE(list(request({{"nozzle_uid", "nozzle:0.6mm"}})), ProjectSettingsError,
                         "PrusaSlicer 3: no native configuration for selected machine/nozzle");
    // A sheet type that is not a string surfaces as the library's type_error, not a settings
    // error.
    document["base"]["preset"]["hw_config"]["sheet"]["type"] = 1;
    EXPECT_THROW_MESSAGE(list(), json::type_error, "[json.exception.type_error.302] type must be string, but is number");
    document["base"]["preset"]["hw_config"]["sheet"]["type"] = "satin";
    // Filament names are read as strings too, so the number 3 fails the same way.
    document["sources"][0]["default_filament_profile_names"] = {"PLA", 3};
    EXPECT_THROW_MESSAGE(list(), json::type_error, "[json.exception.type_error.302] type must be string, but is number");
}

}  // namespace
}  // namespace vornix
