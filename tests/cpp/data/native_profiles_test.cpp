/*
 * Tests native profile resolution and its helpers. A fixture writes profile files under a
 * temporary root. It also records in the context's references map which file each "inherits:Name"
 * or "include:Name" link points to. resolve_native_profile follows only those recorded edges and
 * merges the parent, then the includes, then the profile's own keys. Other tests cover the chain
 * depth bound, cycles, malformed links, per-context caching, and the lookups find_index_sources,
 * find_exact_profile_option and copy_profile_settings.
 */
#include "data/native_profiles.hpp"

#include <string>

#include "data/project_settings_error.hpp"
#include "test_support.hpp"

using nlohmann::json;
using vornix::ProjectSettingsError;
using namespace vornix::detail;

namespace {

class ProfileChains : public ::testing::Test {
protected:
    vornix::test::TempDir root;
    NativeDataContext context;
    void SetUp() override {
        context.root = root.path();
        // Resolution reads its links from source_index["references"], so the index starts with
        // that map empty.
        context.source_index = {{"schema_version", 1}, {"sources", json::array()}, {"references", json::object()}};
    }
    // Writes the profile and records its outgoing edges under its path. The default empty object
    // still gives the path a recorded map.
    void profile(const std::string& path, json value, json edges = json::object()) {
        root.write_json(path, value);
        context.source_index["references"][path] = std::move(edges);
    }
};

TEST_F(ProfileChains, OwnKeysWinOverIncludesWhichWinOverTheParent) {
    profile("base.json", {{"a", 0}, {"b", 2}, {"name", "Base"}});
    profile("extra.json", {{"b", 9}, {"c", 3}});
    profile("p.json", {{"a", 1}, {"inherits", "Base"}, {"include", "Extra"}},
            {{"inherits:Base", "base.json"}, {"include:Extra", "extra.json"}});
    // The own "a" beats the parent's 0, and the include's "b" 9 beats the parent's 2. "c" comes
    // only from the include and "name" only from the parent. The link fields stay in the result.
    EXPECT_EQ(resolve_native_profile(context, "p.json"),
              json({{"a", 1}, {"b", 9}, {"c", 3}, {"inherits", "Base"}, {"include", "Extra"}, {"name", "Base"}}));
}

// Files p0 to p48 form one chain, with p48 at the end and no parent. Starting at p1 walks 48 files
// and passes. Starting at p0 walks 49 and fails, and the message names p48, where the bound is
// hit.
TEST_F(ProfileChains, AllowsFortyEightLevelsAndRefusesTheFortyNinth) {
    for (int level = 0; level < 49; ++level) {
        const std::string path = "p" + std::to_string(level) + ".json";
        const std::string parent = "P" + std::to_string(level + 1);
        if (level == 48) {
            profile(path, {{"level", level}});
        } else {
            // The edge key uses the name as written in the field, "P" plus a number. The file it
            // maps to has a different name.
            profile(path, {{"inherits", parent}}, {{"inherits:" + parent, "p" + std::to_string(level + 1) + ".json"}});
        }
    }
    EXPECT_NO_THROW(resolve_native_profile(context, "p1.json"));
    EXPECT_THROW_MESSAGE(resolve_native_profile(context, "p0.json"), ProjectSettingsError,
                         "cyclic or excessively deep native profile chain at p48.json");
}

TEST_F(ProfileChains, RefusesACycleButNotASharedInclude) {
    // A profile that inherits itself is reported as a cycle at its own path.
    profile("self.json", {{"inherits", "Self"}}, {{"inherits:Self", "self.json"}});
    EXPECT_THROW_MESSAGE(resolve_native_profile(context, "self.json"), ProjectSettingsError,
                         "cyclic or excessively deep native profile chain at self.json");
    profile("shared.json", {{"s", 1}});
    profile("a.json", {{"include", "Shared"}}, {{"include:Shared", "shared.json"}});
    // b reaches shared.json twice, through a's include and through its own array include. That is
    // not taken as a cycle.
    profile("b.json", {{"inherits", "A"}, {"include", json::array({"Shared"})}},
            {{"inherits:A", "a.json"}, {"include:Shared", "shared.json"}});
    EXPECT_EQ(resolve_native_profile(context, "b.json").at("s"), 1);
}

TEST_F(ProfileChains, ReportsMalformedLinks) {
    profile("num.json", {{"inherits", 3}});
    // An include array item must be non-empty text.
    profile("empty-item.json", {{"include", json::array({""})}});
    profile("object.json", {{"include", json::object()}});
    // This file has a recorded map, but the map has no "inherits:Ghost" edge.
    profile("unrecorded.json", {{"inherits", "Ghost"}});
    // It is written without profile(), so there is no references entry for this path, which gives
    // a different message.
    root.write_json("unmapped.json", {{"inherits", "Ghost"}});
    EXPECT_THROW_MESSAGE(resolve_native_profile(context, "num.json"), ProjectSettingsError,
                         "native profile inherits field must be text: num.json");
    EXPECT_THROW_MESSAGE(resolve_native_profile(context, "empty-item.json"), ProjectSettingsError,
                         "native profile include must contain preset names: empty-item.json");
    EXPECT_THROW_MESSAGE(resolve_native_profile(context, "object.json"), ProjectSettingsError,
                         "native profile include must be text or an array: object.json");
    EXPECT_THROW_MESSAGE(resolve_native_profile(context, "unrecorded.json"), ProjectSettingsError,
                         "native profile source has no exact recorded inherits edge for 'Ghost' in unrecorded.json");
    EXPECT_THROW_MESSAGE(resolve_native_profile(context, "unmapped.json"), ProjectSettingsError,
                         "native profile source has no recorded inheritance/include map: unmapped.json");
}

// Both files have empty edge maps, so the empty or null parents and includes must be skipped
// without any edge lookup.
TEST_F(ProfileChains, EmptyOrNullParentAndEmptyIncludeListMeanNone) {
    profile("a.json", {{"inherits", ""}, {"include", json::array()}, {"x", 1}});
    profile("b.json", {{"inherits", nullptr}, {"include", nullptr}, {"x", 2}});
    EXPECT_EQ(resolve_native_profile(context, "a.json").at("x"), 1);
    EXPECT_EQ(resolve_native_profile(context, "b.json").at("x"), 2);
}

TEST_F(ProfileChains, ReadsEachPathTextOncePerContext) {
    profile("d/a.json", {{"x", 1}});
    resolve_native_profile(context, "d/a.json");
    // Rewriting the file after the first resolve leaves results for the same path text unchanged.
    root.write_json("d/a.json", {{"x", 2}});
    EXPECT_EQ(resolve_native_profile(context, "d/a.json").at("x"), 1);
    // "d//a.json" names the same file through different path text, so it is read afresh and sees x
    // = 2.
    EXPECT_EQ(cached_native_profile(context, "d//a.json").at("x"), 2);
}

TEST(FindIndexSources, MatchesExactlyAndTreatsAMissingVersionAsAny) {
    const json index = {{"sources",
                         {{{"slicer_id", "S"}, {"application_version", "1"}, {"machine_uid", "m"}, {"nozzle_uid", "n"}},
                          {{"slicer_id", "S"}, {"machine_uid", "m"}, {"nozzle_uid", "n"}},
                          {{"slicer_id", "S"}, {"nozzle_uid", "n"}},
                          "not an object"}}};
    // Version 1 matches the first entry exactly and also the second, which has no version. The
    // third has no machine_uid, and the last entry is not an object.
    EXPECT_EQ(find_index_sources(index, "S", "1", "m", "n").size(), 2u);
    // Version 2 leaves only the versionless second entry.
    EXPECT_EQ(find_index_sources(index, "S", "2", "m", "n").size(), 1u);
    EXPECT_EQ(find_index_sources(index, "S", "2", "", "n").size(), 1u);
    // Slicer ids compare case-sensitively.
    EXPECT_TRUE(find_index_sources(index, "s", "1", "m", "n").empty());
}

TEST(FindExactProfileOption, FindsOneAvailableOption) {
    const json options = {{{"name", "A"}, {"path", "a.json"}},
                          {{"name", "B"}, {"unavailable_reason", "needs a hardened nozzle"}},
                          {{"name", "C"}},
                          {{"name", "D"}, {"path", "d.json"}},
                          {{"name", "D"}}};
    // The label only prefixes messages. A found option is returned whole, path included.
    EXPECT_EQ(find_exact_profile_option(options, "A", "native process source").at("path"), "a.json");
    EXPECT_THROW_MESSAGE(find_exact_profile_option(options, "B", "L"), ProjectSettingsError,
                         "L native profile 'B' is unavailable: needs a hardened nozzle");
    // An option without a path is unavailable. Its own reason is used if it has one, otherwise a
    // default reason.
    EXPECT_THROW_MESSAGE(find_exact_profile_option(options, "C", "L"), ProjectSettingsError,
                         "L native profile 'C' is unavailable: source preset is unavailable");
    // Two options named D, one of them with a path, are reported as a duplicate rather than
    // resolved to the available one.
    EXPECT_THROW_MESSAGE(find_exact_profile_option(options, "D", "L"), ProjectSettingsError,
                         "L has duplicate native profile name 'D'");
    EXPECT_THROW_MESSAGE(find_exact_profile_option(options, "E", "L"), ProjectSettingsError,
                         "L has no exact native profile named 'E'");
}

TEST(CopyProfileSettings, LeavesOutMetadataKeysAndKeepsVersionOnRequest) {
    const json profile = {{"name", "X"}, {"inherits", "Y"}, {"version", "2.0"}, {"layer_height", "0.2"},
                          {"filament_settings_id", json::array({"PLA"})}};
    json settings = {{"keep", 1}, {"layer_height", "0.1"}};
    // name, inherits, version and filament_settings_id are left out. "keep" stays, and the shared
    // "layer_height" takes the profile's value.
    copy_profile_settings(settings, profile, false);
    EXPECT_EQ(settings, json({{"keep", 1}, {"layer_height", "0.2"}}));
    copy_profile_settings(settings, profile, true);
    // With the flag set, "version" is copied as well.
    EXPECT_EQ(settings, json({{"keep", 1}, {"layer_height", "0.2"}, {"version", "2.0"}}));
    EXPECT_TRUE(is_profile_metadata_key("is_custom_defined"));
    // Metadata key names match case-sensitively.
    EXPECT_FALSE(is_profile_metadata_key("Name"));
}

}  // namespace
