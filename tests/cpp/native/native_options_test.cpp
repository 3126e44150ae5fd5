/*
 * Tests native_project_options, which takes request JSON text and a data-root path and returns
 * JSON text. The fixture class rebuilds the documents per test and writes them to a temporary root
 * before each call, so a test edits fixture first and then lists. Cases cover the full listing,
 * plate-driven filament availability, optional source members, the message for each request, index
 * and profile failure, parse and file-system errors, and the prusa3 catalog path.
 */
#include "native/native_options.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "data/json_text.hpp"
#include "data/project_settings_error.hpp"
#include "native_fixture.hpp"

namespace vornix {
namespace {

using nlohmann::json;

class NativeOptions : public ::testing::Test {
protected:
    // Writes the current fixture first, so edits made before calling take effect. Merged members
    // can replace base ids, including with null or a number.
    json list(const json& members = json::object()) {
        fixture.write(root);
        json request = {{"slicer_id", "TestSlicer"},
                        {"application_version", "1.0"},
                        {"machine_uid", "machine:a"},
                        {"nozzle_uid", "nozzle:0.4"}};
        request.update(members);
        return json::parse(native_project_options(request.dump(), root.path()));
    }

    // Declared before fixture, and each test gets a fresh directory.
    test::TempDir root;
    test::NativeFixture fixture = test::native_fixture();
};

TEST_F(NativeOptions, ListsTheChoicesOfTheMachineAndNozzle) {
    const json options = list();
    EXPECT_EQ(options.at("schema_version"), 1);
    EXPECT_EQ(options.at("slicer_id"), "TestSlicer");
    EXPECT_EQ(options.at("application_version"), "1.0");
    EXPECT_EQ(options.at("machine_uid"), "machine:a");
    EXPECT_EQ(options.at("nozzle_uid"), "nozzle:0.4");
    EXPECT_EQ(options.at("source_machine_profile_name"), "Printer A 0.4 nozzle");
    EXPECT_EQ(options.at("availability"), fixture.source().at("availability"));
    EXPECT_EQ(options.at("process_settings_contract"), fixture.target.at("process_settings_contract"));
    EXPECT_EQ(options.at("build_plates"), json::parse(R"([{"build_plate_uid":"plate:cool","name":"Cool Plate"},
                                                          {"build_plate_uid":"plate:pei","name":"Textured PEI Plate"}])"));
    // An option with no path is reported unavailable with "native profile file is unavailable",
    // and an explicit reason is passed through. layer_height from standard.json is copied into its
    // entry; fine.json has none, so its entry has none.
    EXPECT_EQ(options.at("print_profiles"), json::parse(R"([
        {"name":"0.20mm Standard @Printer A","available":true,"layer_height":"0.2"},
        {"name":"0.08mm Fine @Printer A","available":true},
        {"name":"0.28mm Draft @Printer A","available":false,"unavailable_reason":"native profile file is unavailable"},
        {"name":"0.12mm Detail @Printer A","available":false,"unavailable_reason":"source preset is unavailable"}])"));
    // All seven filament options are listed. Entry 4 is the Cool-Free PLA, which counts as
    // available while no plate is chosen.
    EXPECT_EQ(options.at("filament_profiles").size(), 7u);
    EXPECT_EQ(options.at("filament_profiles").at(4).at("available"), true);  // no plate selected
    EXPECT_EQ(options.at("default_print_profile_name"), "0.20mm Standard @Printer A");
    EXPECT_EQ(options.at("default_filament_profile_names"), json::array({"Generic PLA @Printer A"}));
    EXPECT_FALSE(options.contains("compatibility_source"));
    // Exactly 13 members, so no extra or leftover keys are allowed.
    EXPECT_EQ(options.size(), 13u);
}

TEST_F(NativeOptions, ASelectedBuildPlateJudgesTheFilamentProfiles) {
    const json options = list({{"build_plate_uid", "plate:cool"}});
    EXPECT_EQ(options.at("build_plates").size(), 2u);
    // Selecting plate:cool turns the same Cool-Free entry unavailable, while the plate list keeps
    // both plates.
    EXPECT_EQ(options.at("filament_profiles").at(4).at("unavailable_reason"),
              "native profile does not support the selected build plate");
}

// Missing defaults become "" and an empty array. compatibility_source keeps the three source_*
// members and drops path.
TEST_F(NativeOptions, OptionalSourceMembersHaveDefaultsAndTheCompatibilityProjectIsSummarised) {
    fixture.source().erase("default_print_profile_name");
    fixture.source().erase("default_filament_profile_names");
    fixture.source()["compatibility_project"] = {{"source_slicer_id", "OtherSlicer"},
                                                 {"source_application_version", "2.0"},
                                                 {"source_profile_name", "0.20mm Standard"},
                                                 {"path", "compat/project.json"}};
    const json options = list();
    EXPECT_EQ(options.at("default_print_profile_name"), "");
    EXPECT_EQ(options.at("default_filament_profile_names"), json::array());
    EXPECT_EQ(options.at("compatibility_source"), json::parse(R"({"source_slicer_id":"OtherSlicer",
        "source_application_version":"2.0","source_profile_name":"0.20mm Standard"})"));
}

TEST_F(NativeOptions, EachFailureHasItsMessage) {
    struct Case {
        const char* title;
        std::function<void(test::NativeFixture&)> change;
        json members;
        std::string message;
    };
    const auto unchanged = [](test::NativeFixture&) {};
    // A null, numeric or empty id all give the same "non-empty" message. An unknown nozzle and a
    // duplicated source share one message. Raw json exceptions from the index reach the caller
    // prefixed with "invalid native options JSON: ".
    const std::vector<Case> cases = {
        {"empty version", unchanged, {{"application_version", ""}}, "options request requires non-empty 'application_version'"},
        {"missing slicer", unchanged, {{"slicer_id", nullptr}}, "options request requires non-empty 'slicer_id'"},
        {"numeric machine", unchanged, {{"machine_uid", 3}}, "options request requires non-empty 'machine_uid'"},
        {"empty plate", unchanged, {{"build_plate_uid", ""}}, "options request requires non-empty 'build_plate_uid'"},
        {"unknown version", unchanged, {{"application_version", "9.9"}}, "unsupported metadata target version: TestSlicer 9.9"},
        {"unknown nozzle", unchanged, {{"nozzle_uid", "nozzle:0.6"}}, "no unique native source for requested machine/nozzle"},
        {"two sources", [](auto& f) { f.index["sources"].push_back(f.source()); }, json::object(),
         "no unique native source for requested machine/nozzle"},
        {"plate the machine lacks", unchanged, {{"build_plate_uid", "plate:engineering"}},
         "build_plate_uid is not supported by the requested target/machine"},
        {"canonical machine without the nozzle", [](auto& f) { f.canonical["machines"][0]["supported_nozzle_uids"] = json::array(); },
         json::object(), "no Vornix canonical machine/nozzle identity for TestSlicer 1.0 machine:a nozzle:0.4"},
        {"index schema 2", [](auto& f) { f.index["schema_version"] = 2; }, json::object(),
         "native source index has an unsupported schema"},
        {"index references an array", [](auto& f) { f.index["references"] = json::array(); }, json::object(),
         "native source index has an unsupported schema"},
        {"no machine profile name", [](auto& f) { f.source().erase("source_machine_profile_name"); }, json::object(),
         "native source requires non-empty 'source_machine_profile_name'"},
        {"no print options", [](auto& f) { f.source().erase("print_profile_options"); }, json::object(),
         "native source requires an array 'print_profile_options'"},
        {"empty process path", [](auto& f) { f.source()["print_profile_options"][0]["path"] = ""; }, json::object(),
         "native process requires non-empty 'path'"},
        {"process path outside the data", [](auto& f) { f.source()["print_profile_options"][0]["path"] = "../x.json"; },
         json::object(), "native source path contains traversal: ../x.json"},
        {"option without name", [](auto& f) { f.source()["print_profile_options"][0].erase("name"); }, json::object(),
         "invalid native options JSON: [json.exception.out_of_range.403] key 'name' not found"},
        {"source without availability", [](auto& f) { f.source().erase("availability"); }, json::object(),
         "invalid native options JSON: [json.exception.out_of_range.403] key 'availability' not found"},
        {"non-text unavailable reason", [](auto& f) { f.source()["print_profile_options"][2]["unavailable_reason"] = 1; },
         json::object(), "invalid native options JSON: [json.exception.type_error.302] type must be string, but is number"},
        {"non-text default print profile", [](auto& f) { f.source()["default_print_profile_name"] = 1; }, json::object(),
         "invalid native options JSON: [json.exception.type_error.302] type must be string, but is number"},
        {"incomplete compatibility project", [](auto& f) { f.source()["compatibility_project"] = {{"source_slicer_id", "X"}}; },
         json::object(), "invalid native options JSON: [json.exception.out_of_range.403] key 'source_application_version' not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Resets the fixture because the previous case's change is still applied to the shared
        // member.
        fixture = test::native_fixture();
        c.change(fixture);
        EXPECT_THROW_MESSAGE(list(c.members), ProjectSettingsError, c.message);
    }
}

TEST_F(NativeOptions, RequestTextMustBeAJsonObject) {
    fixture.write(root);
    // A valid array is rejected as a non-object. A truncated "{" and 100000 nested '[' both
    // surface as parse_error.101 under the same prefix.
    EXPECT_THROW_MESSAGE(native_project_options("[]", root.path()), ProjectSettingsError,
                         "options request must be a JSON object");
    EXPECT_THROW_PREFIX(native_project_options("{", root.path()), ProjectSettingsError,
                        "invalid native options JSON: [json.exception.parse_error.101]");
    EXPECT_THROW_PREFIX(native_project_options(std::string(100000, '['), root.path()), ProjectSettingsError,
                        "invalid native options JSON: [json.exception.parse_error.101]");
}

TEST_F(NativeOptions, FileSystemErrorsAreNamedAsSuch) {
    fixture.write(root);
    // A data root whose name is too long for the file system.
    const std::filesystem::path unreachable = root.path() / std::string(5000, 'x');
    EXPECT_THROW_PREFIX(native_project_options(R"({"slicer_id":"TestSlicer","application_version":"1.0",
                                                  "machine_uid":"machine:a","nozzle_uid":"nozzle:0.4"})",
                                               unreachable),
                        ProjectSettingsError, "native options file access failed: ");
}

// canonical.json is removed after writing and the call still succeeds, so this path does not need
// it. The sheet type "satin" yields the uid "prusa-sheet:satin". The default filament name "PLA"
// yields one available profile whose material_type is also "PLA".
TEST_F(NativeOptions, PrusaTargetsAreAnsweredFromTheirCatalogAlone) {
    fixture.target["project_format"] = "prusa3";
    fixture.target["material_settings_contract"] = {{"fields", json::object()}};
    fixture.write(root);
    std::filesystem::remove(root.path() / "translations/canonical.json");
    json catalog = json::parse(R"({"application_version": "3.0.0-alpha12", "source": null,
        "base": {"preset": {"hw_config": {"sheet": {"type": "satin", "name": "Satin Sheet"}}}},
        "sources": [{"machine_uid": "machine:a", "nozzle_uid": "nozzle:0.4", "config_patch": [],
                     "default_print_profile_name": "0.20mm SPEED", "default_filament_profile_names": ["PLA"]}]})");
    root.write_json("native_project_sources/prusa-3/catalog.json", catalog);
    const json request = {{"slicer_id", "TestSlicer"}, {"application_version", "1.0"}, {"machine_uid", "machine:a"},
                          {"nozzle_uid", "nozzle:0.4"}};
    const json options = json::parse(native_project_options(request.dump(), root.path()));
    EXPECT_EQ(options.at("build_plates").at(0).at("build_plate_uid"), "prusa-sheet:satin");
    EXPECT_EQ(options.at("filament_profiles"), json::parse(R"([{"name":"PLA","available":true,"material_type":"PLA"}])"));
    // Removing a required catalog member makes the raw out_of_range error reach the caller under
    // the JSON prefix.
    catalog["sources"][0].erase("default_print_profile_name");
    root.write_json("native_project_sources/prusa-3/catalog.json", catalog);
    EXPECT_THROW_PREFIX(native_project_options(request.dump(), root.path()), ProjectSettingsError,
                        "invalid native options JSON: [json.exception.out_of_range.403]");
}

}  // namespace
}  // namespace vornix
