/*
 * Tests the data file helpers with real temporary directories and symlinks. resolve_data_path
 * joins a relative path to a data root and returns the canonical file path. It refuses, with the
 * unchanged relative text in the message, paths that are absolute or empty, that contain "." or
 * "..", that leave the root through links, or that do not name an existing file.
 * load_json_object_file, read_data_file and the data_required_* helpers put the caller's label or
 * path into their errors.
 */
#include "data/data_files.hpp"

#include <filesystem>

#include "data/project_settings_error.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using vornix::ProjectSettingsError;
using namespace vornix::detail;

namespace {

// The expected message is message_prefix followed by the relative text exactly as passed.
struct PathCase {
    const char* relative;
    const char* message_prefix;
};

// root holds translations/a.json; outside holds secret.json, which paths must not reach through
// links.
class ResolveDataPath : public ::testing::Test {
protected:
    vornix::test::TempDir outside;
    vornix::test::TempDir root;
    void SetUp() override {
        root.write("translations/a.json", "{}");
        outside.write("secret.json", "{}");
    }
};

TEST_F(ResolveDataPath, RejectsEachRuleWithTheRelativeTextUnchanged) {
    // out links to the outside directory, self links to root itself, leak.json links to a file
    // outside, and dir is a real directory.
    fs::create_directory_symlink(outside.path(), root.path() / "out");
    fs::create_symlink(root.path(), root.path() / "self");
    fs::create_symlink(outside.path() / "secret.json", root.path() / "leak.json");
    fs::create_directory(root.path() / "dir");
    // "./translations/a.json" would land inside root but is still refused for its "." component.
    // "self" resolves to the root itself and is refused as escaping, and a directory is reported
    // as missing like an absent file.
    const PathCase cases[] = {
        {"", "native source path must be relative: "},
        {"/x", "native source path must be relative: "},
        {"//x", "native source path must be relative: "},
        {".", "native source path contains traversal: "},
        {"./translations/a.json", "native source path contains traversal: "},
        {"translations/./a.json", "native source path contains traversal: "},
        {"..", "native source path contains traversal: "},
        {"translations/../a.json", "native source path contains traversal: "},
        {"out/secret.json", "native source path escapes its data root: "},
        {"self", "native source path escapes its data root: "},
        {"leak.json", "native source path escapes its data root: "},
        {"dir", "native source profile is missing: "},
        {"translations/missing.json", "native source profile is missing: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        EXPECT_THROW_MESSAGE(resolve_data_path(root.path(), c.relative), ProjectSettingsError,
                             std::string(c.message_prefix) + c.relative);
    }
}

TEST_F(ResolveDataPath, AcceptsDoubledSeparatorsAndLinksInsideTheRoot) {
    fs::create_symlink(root.path() / "translations/a.json", root.path() / "link.json");
    // weakly_canonical resolves the links, so results are compared with the real file's path.
    const fs::path canonical = fs::weakly_canonical(root.path() / "translations/a.json");
    // An empty component from a doubled separator is accepted, and a link to a file inside the
    // root resolves to that file.
    EXPECT_EQ(resolve_data_path(root.path(), "translations//a.json"), canonical);
    EXPECT_EQ(resolve_data_path(root.path(), "link.json"), canonical);
}

TEST_F(ResolveDataPath, ResolvesARootReachedThroughALink) {
    fs::create_directory_symlink(root.path(), outside.path() / "root");
    fs::create_directory_symlink(root.path() / "translations", root.path() / "linked");
    const fs::path canonical = fs::weakly_canonical(root.path() / "translations/a.json");
    // A root reached through a link outside it is resolved first, so paths inside it, and links
    // among its own directories, still count as inside.
    EXPECT_EQ(resolve_data_path(outside.path() / "root", "translations/a.json"), canonical);
    EXPECT_EQ(resolve_data_path(outside.path() / "root", "linked/a.json"), canonical);
}

// Each failure carries the caller's label: an empty file gives nlohmann's parse error 101, a
// top-level array is refused as not an object, and an invalid UTF-8 byte inside a string fails the
// parse.
TEST(LoadJsonObjectFile, WordsFailuresWithTheLabel) {
    vornix::test::TempDir root;
    EXPECT_THROW_PREFIX(load_json_object_file(root.write("empty.json", ""), "supported targets"),
                        ProjectSettingsError, "invalid supported targets JSON: [json.exception.parse_error.101]");
    EXPECT_THROW_MESSAGE(load_json_object_file(root.write("array.json", "[]"), "packaged target"),
                         ProjectSettingsError, "packaged target must be a JSON object");
    EXPECT_THROW_PREFIX(load_json_object_file(root.write("bad.json", "{\"a\":\"\xff\"}"), "native profile"),
                        ProjectSettingsError, "invalid native profile JSON: ");
    const fs::path missing = root.path() / "missing.json";
    EXPECT_THROW_MESSAGE(read_data_file(missing), ProjectSettingsError,
                         "native project source file is missing: " + missing.string());
}

TEST(LoadJsonObjectFile, KeepsTheLastOfARepeatedMember) {
    vornix::test::TempDir root;
    // nlohmann keeps the last value of a repeated key, so "a" reads 2.
    EXPECT_EQ(load_json_object_file(root.write("twice.json", R"({"a":1,"a":2})"), "x").at("a"), 2);
}

TEST(RequiredMembers, NameTheLabelAndKey) {
    // A missing key, a member of the wrong type and a value that is not an object all give the
    // same message.
    const nlohmann::json cases[] = {nlohmann::json::object(), {{"targets", nlohmann::json::object()}},
                                    nlohmann::json::array()};
    for (const auto& value : cases) {
        EXPECT_THROW_MESSAGE(data_required_array(value, "targets", "supported targets"), ProjectSettingsError,
                             "supported targets requires an array 'targets'");
    }
    // Empty text and a number are both refused as not non-empty text.
    for (const nlohmann::json value : {nlohmann::json{{"slicer_id", ""}}, nlohmann::json{{"slicer_id", 3}}}) {
        EXPECT_THROW_MESSAGE(data_required_text(value, "slicer_id", "target"), ProjectSettingsError,
                             "target requires non-empty 'slicer_id'");
    }
    EXPECT_EQ(data_required_text({{"slicer_id", "OrcaSlicer"}}, "slicer_id", "target"), "OrcaSlicer");
}

}  // namespace
