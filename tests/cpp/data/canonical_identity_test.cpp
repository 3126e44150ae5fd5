/*
 * Tests the canonical identity and filament snapshot lookups. resolve_canonical_identity checks
 * that a machine and nozzle pair is in the canonical data, then that the target has a binding for
 * it with the given native profile name, and names the failing identity in the error.
 * native_schema_default and is_ignored_profile_key read optional snapshot sections, and
 * schema_default_array turns a default into an array.
 */
#include "data/canonical_identity.hpp"

#include "data/project_settings_error.hpp"
#include "test_support.hpp"

using nlohmann::json;
using vornix::ProjectSettingsError;
using namespace vornix::detail;

namespace {

// machine:a appears twice; only the first entry counts, so nozzle:0.6 is not a valid pair for it.
// The numeric 4 tests that entry types are compared.
const json canonical = {{"machines",
                         {{{"machine_uid", "machine:a"}, {"supported_nozzle_uids", {"nozzle:0.4", 4}}},
                          {{"machine_uid", "machine:a"}, {"supported_nozzle_uids", {"nozzle:0.6"}}},
                          {{"machine_uid", "machine:b"}, {"supported_nozzle_uids", {"nozzle:0.6"}}}}}};
const json target = {{"machine_bindings",
                      {{{"machine_uid", "machine:a"}, {"nozzle_uid", "nozzle:0.4"}, {"source_profile_name", "A 0.4"}},
                       {{"machine_uid", "machine:b"}, {"nozzle_uid", "nozzle:0.6"}, {"source_profile_name", "B 0.6"}}}}};

// Fixes slicer and version so the messages below have a known text.
void resolve(const std::string& machine, const std::string& nozzle, const std::string& preset) {
    resolve_canonical_identity(canonical, target, "OrcaSlicer", "2.4.2", machine, nozzle, preset);
}

TEST(ResolveCanonicalIdentity, AcceptsABoundCanonicalPair) {
    EXPECT_NO_THROW(resolve("machine:a", "nozzle:0.4", "A 0.4"));
    EXPECT_NO_THROW(resolve("machine:b", "nozzle:0.6", "B 0.6"));
}

// Canonical identity is checked before the binding: machine:a with nozzle:0.4 passes, then profile
// "Other" does not match "A 0.4", so the binding message, with the profile quoted, is thrown.
TEST(ResolveCanonicalIdentity, NamesTheIdentityThatFailed) {
    EXPECT_THROW_MESSAGE(resolve("machine:a", "nozzle:0.4", "Other"), ProjectSettingsError,
                         "no Vornix target machine binding for OrcaSlicer 2.4.2 machine:a nozzle:0.4 "
                         "(native profile 'Other')");
    // Only the first canonical machine of a uid counts.
    EXPECT_THROW_MESSAGE(resolve("machine:a", "nozzle:0.6", "A 0.6"), ProjectSettingsError,
                         "no Vornix canonical machine/nozzle identity for OrcaSlicer 2.4.2 machine:a nozzle:0.6");
    // A nozzle listed as a number never matches its text.
    EXPECT_THROW_PREFIX(resolve("machine:a", "4", "A 0.4"), ProjectSettingsError,
                        "no Vornix canonical machine/nozzle identity for ");
    // A canonical document without a machines member fails on identity, and slicer, version,
    // machine and nozzle appear in that order.
    EXPECT_THROW_PREFIX(resolve_canonical_identity(json::array(), target, "S", "1", "m", "n", "p"),
                        ProjectSettingsError, "no Vornix canonical machine/nozzle identity for S 1 m n");
}

// native_schema_default returns a pointer: nullptr when the section, values or key is absent, and
// a pointer to a null JSON value when the key holds null. Ignored keys match text only, so the
// number 3 never matches "3".
TEST(FilamentSnapshotLookUps, ReadDefaultsAndIgnoredKeys) {
    const json snapshot = {{"native_schema_defaults", {{"values", {{"a", nullptr}, {"b", {1, 2}}}}}},
                           {"ignored_native_profile_keys", {"skip", 3}}};
    ASSERT_NE(native_schema_default(snapshot, "a"), nullptr);
    EXPECT_TRUE(native_schema_default(snapshot, "a")->is_null());
    EXPECT_EQ(native_schema_default(snapshot, "missing"), nullptr);
    EXPECT_EQ(native_schema_default(json::object(), "a"), nullptr);
    EXPECT_EQ(native_schema_default({{"native_schema_defaults", json::object()}}, "a"), nullptr);
    EXPECT_TRUE(is_ignored_profile_key("skip", snapshot));
    EXPECT_FALSE(is_ignored_profile_key("3", snapshot));
    EXPECT_FALSE(is_ignored_profile_key("skip", json::object()));

    // A section that exists but has the wrong JSON type throws rather than counting as absent.
    EXPECT_THROW_MESSAGE(native_schema_default({{"native_schema_defaults", 1}}, "a"), ProjectSettingsError,
                         "filament snapshot native_schema_defaults must be an object");
    EXPECT_THROW_MESSAGE(native_schema_default({{"native_schema_defaults", {{"values", 1}}}}, "a"),
                         ProjectSettingsError, "filament snapshot native_schema_defaults.values must be an object");
    EXPECT_THROW_MESSAGE(is_ignored_profile_key("a", {{"ignored_native_profile_keys", json::object()}}),
                         ProjectSettingsError, "filament snapshot ignored_native_profile_keys must be an array");
}

// A scalar default is wrapped in a one-element array, an array is returned as is, and an empty
// array is refused with the key named.
TEST(SchemaDefaultArray, WrapsScalarsAndRefusesAnEmptyArray) {
    EXPECT_EQ(schema_default_array("1.75", "filament_diameter"), json::array({"1.75"}));
    EXPECT_EQ(schema_default_array(json::array({1, 2}), "k"), json::array({1, 2}));
    EXPECT_THROW_MESSAGE(schema_default_array(json::array(), "filament_type"), ProjectSettingsError,
                         "native schema default for 'filament_type' must not be empty");
}

}  // namespace
