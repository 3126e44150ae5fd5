/*
 * Tests target catalog lookups. supports_target checks the built-in default catalog.
 * metadata_target_catalog reads translations/supported-targets.json from a data root and fails
 * instead of falling back to the defaults. metadata_target_data and select_target_data scan
 * translations/targets for .json documents and pick the one whose target_contract matches the
 * slicer and, if one is given, the version. A TargetDocumentScan keeps one scan's outcome,
 * failures included, for every look-up made through it, while a fresh call or another root scans
 * again.
 */
#include "data/target_catalog.hpp"

#include "data/project_settings_error.hpp"
#include "test_support.hpp"

using nlohmann::json;
using vornix::ProjectSettingsError;

namespace {

// A minimal target document: a target_contract holding only the slicer id and version.
json target(const char* slicer_id, const char* version) {
    return {{"target_contract", {{"slicer_id", slicer_id}, {"application_version", version}}}};
}

TEST(SupportsTarget, MatchesTheDefaultCatalogExactly) {
    EXPECT_TRUE(vornix::detail::supports_target("PrusaSlicer", "3.0.0-alpha12"));
    EXPECT_TRUE(vornix::detail::supports_target("BambuStudio", "02.08.02.61"));
    // Matching is exact on both strings, so a version without the prerelease suffix or a
    // lowercased slicer id is unsupported.
    EXPECT_FALSE(vornix::detail::supports_target("PrusaSlicer", "3.0.0"));
    EXPECT_FALSE(vornix::detail::supports_target("orcaslicer", "2.4.2"));
    EXPECT_EQ(vornix::detail::default_catalog_targets().size(), 8u);
}

TEST(MetadataTargetCatalog, ListsEntriesInFileOrderWithOnlyTheIdentity) {
    vornix::test::TempDir root;
    root.write_json("translations/supported-targets.json",
                    {{"targets",
                      {{{"slicer_id", "Zeta"}, {"application_version", "1"}, {"filename", "z.json"}},
                       {{"slicer_id", "Alpha"}, {"application_version", "2"}},
                       {{"slicer_id", "Zeta"}, {"application_version", "1"}}}}});
    // Entries keep file order and duplicates, and extra fields such as "filename" are dropped. The
    // output is compact JSON with sorted keys and schema_version 1.
    EXPECT_EQ(vornix::metadata_target_catalog(root.path()),
              R"({"schema_version":1,"targets":[{"application_version":"1","slicer_id":"Zeta"},)"
              R"({"application_version":"2","slicer_id":"Alpha"},{"application_version":"1","slicer_id":"Zeta"}]})");
}

TEST(MetadataTargetCatalog, FailsWithoutFallingBackToTheDefaultCatalog) {
    vornix::test::TempDir root;
    EXPECT_THROW_MESSAGE(vornix::metadata_target_catalog(root.path()), ProjectSettingsError,
                         "native source profile is missing: translations/supported-targets.json");
    root.write_json("translations/supported-targets.json",
                    {{"targets", {{{"slicer_id", "A"}, {"application_version", ""}}}}});
    EXPECT_THROW_MESSAGE(vornix::metadata_target_catalog(root.path()), ProjectSettingsError,
                         "target requires non-empty 'application_version'");
    // "targets" as an object rather than an array is refused.
    root.write_json("translations/supported-targets.json", {{"targets", json::object()}});
    EXPECT_THROW_MESSAGE(vornix::metadata_target_catalog(root.path()), ProjectSettingsError,
                         "supported targets requires an array 'targets'");
}

class MetadataTargetData : public ::testing::Test {
protected:
    vornix::test::TempDir root;
    std::string load(const char* slicer_id, const char* version) {
        return vornix::metadata_target_data(slicer_id, version, root.path());
    }
};

TEST_F(MetadataTargetData, SelectsBySlicerAndOptionalVersion) {
    root.write_json("translations/targets/orca.json", target("OrcaSlicer", "2.4.2"));
    root.write_json("translations/targets/bambu-1.json", target("BambuStudio", "1"));
    root.write_json("translations/targets/bambu-2.json", target("BambuStudio", "2"));
    // Because the look-ups below succeed, none of these files is parsed: notes.txt, the file named
    // only ".json", and upper.JSON. numeric.json is read but matches nothing, without error.
    root.write("translations/targets/notes.txt", "not json");
    root.write("translations/targets/.json", "not json");
    root.write("translations/targets/upper.JSON", "not json");
    root.write_json("translations/targets/numeric.json", {{"target_contract", {{"slicer_id", 7}}}});

    // An empty version selects by slicer alone, which works because only one OrcaSlicer document
    // exists.
    EXPECT_EQ(load("OrcaSlicer", ""), target("OrcaSlicer", "2.4.2").dump());
    EXPECT_EQ(load("BambuStudio", "2"), target("BambuStudio", "2").dump());
    // Two BambuStudio documents make a versionless selection ambiguous.
    EXPECT_THROW_MESSAGE(load("BambuStudio", ""), ProjectSettingsError,
                         "packaged slicer/version selection is not unique");
    EXPECT_THROW_MESSAGE(load("OrcaSlicer", "9"), ProjectSettingsError,
                         "unsupported metadata target version: OrcaSlicer 9");
    // The message keeps the empty version, which leaves a trailing space.
    EXPECT_THROW_MESSAGE(load("Nope", ""), ProjectSettingsError, "unsupported metadata target version: Nope ");
}

TEST_F(MetadataTargetData, OneBrokenDocumentFailsEveryLookUp) {
    root.write_json("translations/targets/orca.json", target("OrcaSlicer", "2.4.2"));
    // Even the OrcaSlicer look-up fails, so every document is parsed before any is chosen.
    root.write("translations/targets/broken.json", "{");
    EXPECT_THROW_PREFIX(load("OrcaSlicer", ""), ProjectSettingsError, "invalid packaged target JSON: ");
}

TEST_F(MetadataTargetData, RequiresTheTargetDirectory) {
    EXPECT_THROW_MESSAGE(load("OrcaSlicer", ""), ProjectSettingsError,
                         "packaged target directory is missing: " +
                             (root.path() / "translations" / "targets").string());
}

TEST_F(MetadataTargetData, LeavesAMissingContractToTheLibrary) {
    root.write_json("translations/targets/bare.json", {{"slicer_id", "OrcaSlicer"}});
    // The document has no target_contract, and the library's out_of_range escapes as it is, not as
    // a ProjectSettingsError.
    EXPECT_THROW(load("OrcaSlicer", ""), nlohmann::json::out_of_range);
}

TEST_F(MetadataTargetData, OneScanReadsTheDocumentsOnceForEveryLookUpOfTheCall) {
    root.write_json("translations/targets/orca.json", target("OrcaSlicer", "2.4.2"));
    root.write_json("translations/targets/bambu.json", target("BambuStudio", "1"));
    vornix::detail::TargetDocumentScan scan;
    EXPECT_EQ(vornix::detail::select_target_data(scan, "OrcaSlicer", "", root.path()),
              target("OrcaSlicer", "2.4.2").dump());
    // Later changes reach a new call, never a later look-up of the same call.
    root.write_json("translations/targets/bambu.json", target("BambuStudio", "2"));
    // Neither the rewrite nor this broken file reaches the next look-up through the same scan,
    // which still returns version 1.
    root.write("translations/targets/broken.json", "{");
    EXPECT_EQ(vornix::detail::select_target_data(scan, "BambuStudio", "", root.path()),
              target("BambuStudio", "1").dump());
    // load makes its own scan, so it sees the broken file.
    EXPECT_THROW_PREFIX(load("BambuStudio", ""), ProjectSettingsError, "invalid packaged target JSON: ");
}

TEST_F(MetadataTargetData, OneScanReportsItsFailureAtEveryLookUp) {
    vornix::detail::TargetDocumentScan scan;
    const std::string missing =
        "packaged target directory is missing: " + (root.path() / "translations" / "targets").string();
    // A scan that failed reports the same missing-directory error for every slicer asked about.
    for (const char* slicer_id : {"OrcaSlicer", "BambuStudio"}) {
        EXPECT_THROW_MESSAGE(vornix::detail::select_target_data(scan, slicer_id, "", root.path()),
                             ProjectSettingsError, missing);
    }
    root.write_json("translations/targets/orca.json", target("OrcaSlicer", "2.4.2"));
    root.write("translations/targets/broken.json", "{");
    // scan has already recorded the missing directory, so a new scan is needed to see the files
    // written above. It fails on each of two look-ups.
    vornix::detail::TargetDocumentScan broken;
    for (int look_up = 0; look_up < 2; ++look_up) {
        EXPECT_THROW_PREFIX(vornix::detail::select_target_data(broken, "OrcaSlicer", "", root.path()),
                            ProjectSettingsError, "invalid packaged target JSON: ");
    }
}

TEST_F(MetadataTargetData, AScanOfAnotherDataRootIsMadeAnew) {
    vornix::test::TempDir other;
    root.write_json("translations/targets/orca.json", target("OrcaSlicer", "2.4.2"));
    other.write_json("translations/targets/orca.json", target("OrcaSlicer", "2.5"));
    vornix::detail::TargetDocumentScan scan;
    EXPECT_EQ(vornix::detail::select_target_data(scan, "OrcaSlicer", "", root.path()),
              target("OrcaSlicer", "2.4.2").dump());
    // Reusing the scan with another root scans that root, giving 2.5 rather than the 2.4.2 found
    // earlier.
    EXPECT_EQ(vornix::detail::select_target_data(scan, "OrcaSlicer", "", other.path()),
              target("OrcaSlicer", "2.5").dump());
}

}  // namespace
