/*
 * Checks the JSON catalog that native_project_source_catalog returns as text for a slicer id and
 * version, read from a native_project_sources directory. For most slicer ids it reads
 * source-index.json and the machine profiles a NativeFixture writes, keeps only entries whose
 * slicer and version match exactly, and joins each with hardware settings from its profile. For
 * the id PrusaSlicer it reads only prusa-3/catalog.json. The tests cover filtering, defaults for
 * absent members, and the message of each kind of failure, raised as ProjectSettingsError.
 */
#include "native/source_catalog.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "data/project_settings_error.hpp"
#include "native_fixture.hpp"

namespace vornix {
namespace {

using nlohmann::json;

class SourceCatalog : public ::testing::Test {
protected:
    // Writes the current fixture before every call, so edits made to fixture.index,
    // fixture.source() or fixture.profiles in a test take effect; the directory read is always
    // root/native_project_sources.
    json catalog(std::string_view slicer_id = "TestSlicer", std::string_view version = "1.0") {
        fixture.write(root);
        return json::parse(native_project_source_catalog(slicer_id, version, root.path() / "native_project_sources"));
    }

    // Each test gets a fresh temporary root and a fixture whose source() entry is listed for
    // TestSlicer 1.0.
    test::TempDir root;
    test::NativeFixture fixture = test::native_fixture();
};

TEST_F(SourceCatalog, ListsEveryMatchingSourceWithItsHardwareInIndexOrder) {
    // The second entry points at machine/common.json and drops availability and
    // default_print_profile_name. The expected output shows these become {} and "", that
    // hardware_settings comes from that profile without printer_model, and that its
    // compatibility_project object passes through where the first entry gets null.
    json second = fixture.source();
    second["nozzle_uid"] = "nozzle:0.6";
    second["machine_profile_path"] = "machine/common.json";
    second.erase("availability");
    second.erase("default_print_profile_name");
    second["compatibility_project"] = {{"path", "compat/p.json"}};
    fixture.index["sources"].push_back(second);
    // A non-object entry is skipped silently, unlike an object whose slicer_id has the wrong type,
    // which throws in EachFailureHasItsMessage.
    fixture.index["sources"].push_back("not an entry");
    json other_version = fixture.source();
    // An entry for version 2.0 is left out of a 1.0 catalog.
    other_version["application_version"] = "2.0";
    fixture.index["sources"].push_back(other_version);
    fixture.index["sources"].push_back(fixture.source());  // the same machine and nozzle again

    // Expects three entries in index order, with the repeated machine and nozzle kept as its own
    // entry rather than merged.
    EXPECT_EQ(catalog(), json::parse(R"({"schema_version":1,"slicer_id":"TestSlicer","application_version":"1.0",
        "sources":[
          {"machine_uid":"machine:a","nozzle_uid":"nozzle:0.4","source_machine_profile_name":"Printer A 0.4 nozzle",
           "availability":{"machine":"available","process":"available","material":"available"},
           "default_print_profile_name":"0.20mm Standard @Printer A",
           "hardware_settings":{"printer_model":"Printer A","nozzle_diameter":["0.4"]},
           "compatibility_project":null},
          {"machine_uid":"machine:a","nozzle_uid":"nozzle:0.6","source_machine_profile_name":"Printer A 0.4 nozzle",
           "availability":{},"default_print_profile_name":"",
           "hardware_settings":{"nozzle_diameter":["0.4"]},
           "compatibility_project":{"path":"compat/p.json"}},
          {"machine_uid":"machine:a","nozzle_uid":"nozzle:0.4","source_machine_profile_name":"Printer A 0.4 nozzle",
           "availability":{"machine":"available","process":"available","material":"available"},
           "default_print_profile_name":"0.20mm Standard @Printer A",
           "hardware_settings":{"printer_model":"Printer A","nozzle_diameter":["0.4"]},
           "compatibility_project":null}]})"));
}

TEST_F(SourceCatalog, UnknownSlicerOrVersionListsNothing) {
    // Matching is exact: a different case, an empty version and a trailing space each fail. The
    // result still carries schema_version 1 and echoes the requested slicer and version, with an
    // empty sources array.
    for (const auto& [slicer, version] : std::vector<std::pair<std::string, std::string>>{
             {"testslicer", "1.0"}, {"TestSlicer", ""}, {"TestSlicer", "1.0 "}, {"Other", "1.0"}}) {
        EXPECT_EQ(catalog(slicer, version), json({{"schema_version", 1},
                                                  {"slicer_id", slicer},
                                                  {"application_version", version},
                                                  {"sources", json::array()}}));
    }
    // An entry without a version is listed only for the empty version.
    fixture.source().erase("application_version");
    EXPECT_EQ(catalog("TestSlicer", "").at("sources").size(), 1u);
}

TEST_F(SourceCatalog, EachFailureHasItsMessage) {
    struct Case {
        std::function<void(test::NativeFixture&)> change;
        std::string message;
    };
    // The three schema cases show that a wrong schema_version, a missing sources list and a
    // present references member all give the same message. Type errors keep the library's own text
    // after a fixed prefix.
    const std::vector<Case> cases = {
        {[](auto& f) { f.index["schema_version"] = 2; }, "native source index has an unsupported schema"},
        {[](auto& f) { f.index.erase("sources"); }, "native source index has an unsupported schema"},
        {[](auto& f) { f.index["references"] = json::array(); }, "native source index has an unsupported schema"},
        {[](auto& f) { f.source().erase("machine_profile_path"); },
         "native source requires non-empty 'machine_profile_path'"},
        {[](auto& f) { f.source()["nozzle_uid"] = ""; }, "native source requires non-empty 'nozzle_uid'"},
        {[](auto& f) { f.source()["machine_profile_path"] = "machine/none.json"; },
         "native source profile is missing: machine/none.json"},
        {[](auto& f) { f.profiles["machine/printer_a.json"]["inherits"] = "unrecorded"; },
         "native profile source has no exact recorded inherits edge for 'unrecorded' in machine/printer_a.json"},
        {[](auto& f) { f.source()["default_print_profile_name"] = 3; },
         "invalid native source catalog JSON: [json.exception.type_error.302] type must be string, but is number"},
        {[](auto& f) { f.index["sources"].push_back({{"slicer_id", 7}}); },
         "invalid native source catalog JSON: [json.exception.type_error.302] type must be string, but is number"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh fixture, because change edits the shared fixture in place and one
        // case's edit would otherwise leak into the next.
        fixture = test::native_fixture();
        c.change(fixture);
        EXPECT_THROW_MESSAGE(catalog(), ProjectSettingsError, c.message);
    }
}

// Each stage of reading has its own message. A missing index names its full path, unparsable index
// text gives a prefix followed by the parser's detail, and a profile that parses but is not an
// object is refused.
TEST_F(SourceCatalog, UnreadableDataIsNamedByItsKind) {
    fixture.write(root);
    std::filesystem::remove(root.path() / "native_project_sources/source-index.json");
    const std::filesystem::path directory = root.path() / "native_project_sources";
    EXPECT_THROW_MESSAGE(native_project_source_catalog("TestSlicer", "1.0", directory), ProjectSettingsError,
                         "native project source file is missing: " + (directory / "source-index.json").string());
    // Only the prefix is fixed, because the parser's detail text for the truncated JSON follows
    // it.
    root.write("native_project_sources/source-index.json", "{\"schema_version\":1,");
    EXPECT_THROW_PREFIX(native_project_source_catalog("TestSlicer", "1.0", directory), ProjectSettingsError,
                        "invalid native source index JSON: ");
    // Rewrites a good index before corrupting the profile, so the failure comes from the profile
    // read and not from the index.
    fixture.write(root);
    root.write("native_project_sources/machine/printer_a.json", "[1]");
    EXPECT_THROW_MESSAGE(native_project_source_catalog("TestSlicer", "1.0", directory), ProjectSettingsError,
                         "native profile must be a JSON object");
}

TEST_F(SourceCatalog, FileSystemErrorsAreNamedAsSuch) {
    // A 5000-character file name is far past usual file-name length limits, so the operating
    // system refuses it and the filesystem error is wrapped under its own prefix.
    fixture.source()["machine_profile_path"] = "machine/" + std::string(5000, 'x') + ".json";
    EXPECT_THROW_PREFIX(catalog(), ProjectSettingsError, "native source catalog file access failed: ");
}

TEST_F(SourceCatalog, PrusaSlicerReadsOnlyItsOwnCatalog) {
    // No source index is written: the PrusaSlicer branch never opens it.
    const std::filesystem::path directory = root.path() / "native_project_sources";
    // The catalog's base, config_patch and config_parent do not appear in the output. Only
    // machine_uid and nozzle_uid of each source are kept, source is copied, and a fixed
    // filament_slot_policy is added.
    root.write_json("native_project_sources/prusa-3/catalog.json",
                    {{"application_version", "3.0.0-alpha12"}, {"source", "vendor"}, {"base", json::object()},
                     {"sources", {{{"machine_uid", "prusa:mk4s"}, {"nozzle_uid", "nozzle:0.4mm"},
                                   {"config_patch", json::array()}, {"config_parent", nullptr}}}}});
    EXPECT_EQ(json::parse(native_project_source_catalog("PrusaSlicer", "3.0.0-alpha12", directory)),
              json::parse(R"({"schema_version":1,"slicer_id":"PrusaSlicer","application_version":"3.0.0-alpha12",
                  "source":"vendor","filament_slot_policy":"preserve_native_capacity",
                  "sources":[{"machine_uid":"prusa:mk4s","nozzle_uid":"nozzle:0.4mm"}]})"));
    // An empty version and another alpha are both refused with the same message while the catalog
    // for 3.0.0-alpha12 exists.
    for (const char* version : {"", "3.0.0-alpha11"}) {
        EXPECT_THROW_MESSAGE(native_project_source_catalog("PrusaSlicer", version, directory), ProjectSettingsError,
                             "unsupported PrusaSlicer version");
    }
    // Malformed catalog text yields the JSON parse_error.101, wrapped after the catalog prefix.
    root.write("native_project_sources/prusa-3/catalog.json", "{\"application_version\":");
    EXPECT_THROW_PREFIX(native_project_source_catalog("PrusaSlicer", "3.0.0-alpha12", directory), ProjectSettingsError,
                        "invalid native source catalog JSON: [json.exception.parse_error.101]");
    std::filesystem::remove(root.path() / "native_project_sources/prusa-3/catalog.json");
    EXPECT_THROW_MESSAGE(native_project_source_catalog("PrusaSlicer", "3.0.0-alpha12", directory), ProjectSettingsError,
                         "PrusaSlicer 3: bundled native configuration catalog is missing");
    // Another spelling of the slicer id is an ordinary slicer of the index.
    fixture.write(root);
    // The lowercase id takes the index path, and the fixture's index has no entries for it, so the
    // list is empty.
    EXPECT_EQ(json::parse(native_project_source_catalog("prusaslicer", "3.0.0-alpha12", directory)).at("sources"),
              json::array());
}

}  // namespace
}  // namespace vornix
