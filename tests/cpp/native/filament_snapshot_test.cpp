/*
 * Tests compose_native_filament_snapshot, which merges one filament profile per slot into a single
 * snapshot under the target's package_dialect.filament_snapshot. That section holds array_rules,
 * native_schema_defaults and ignored keys. Per-slot values are concatenated slot by slot, and
 * shared settings must agree or match a recorded default. Each slot's extruder variant list is
 * reported through the groups out-parameter. snapshot_of names profiles "profile 1", "profile 2",
 * and so on, matching the names in the expected messages.
 */
#include "native/filament_snapshot.hpp"

#include "data/project_settings_error.hpp"
#include "test_support.hpp"

using nlohmann::json;
using vornix::ProjectSettingsError;
using vornix::detail::compose_native_filament_snapshot;

namespace {

using Groups = std::vector<std::vector<std::string>>;

// Wraps a filament_snapshot section in the target shape the composer reads.
json target_with(const json& filament_snapshot) { return {{"package_dialect", {{"filament_snapshot", filament_snapshot}}}}; }

// A target whose extruder variants are mapped per slot.
const json variant_rules = json::array({
    {{"keys", {"filament_extruder_variant"}}, {"material_source_override", true}, {"selection", "default_or_group"}},
    {{"keys", {"filament_self_index"}}, {"material_source_override", true}, {"selection", "slot_index"}},
    {{"keys", {"nozzle_temperature", 5}}, {"material_source_override", true}},
    {{"keys", {"pair_setting"}}, {"material_source_override", true}, {"group_size", 2}},
    {{"keys", {"filament_unrelated"}}, {"merged_only", true}, {"material_source_override", false}},
    "not a rule",
});

// Names are 1-based, so an error about the first profile mentions 'profile 1'.
json snapshot_of(const std::vector<json>& profiles, const json& target, Groups* groups = nullptr) {
    std::vector<std::string> names;
    for (std::size_t slot = 0; slot < profiles.size(); ++slot) {
        names.push_back("profile " + std::to_string(slot + 1));
    }
    // Receives the groups when the caller passes none, since the composer always writes them.
    Groups ignored;
    return compose_native_filament_snapshot(profiles, names, target, groups != nullptr ? *groups : ignored);
}

// The rules list includes a non-string key and a non-object entry, and the composer accepts both
// without error.
TEST(NativeFilamentSnapshot, CombinesPerSlotAndSharedSettings) {
    const json target = target_with({{"array_rules", variant_rules},
                                     {"native_schema_defaults",
                                      {{"values",
                                        {{"filament_extruder_variant", {"Standard", "High Flow"}},
                                         {"cooling", "1"},
                                         {"filament_flow_ratio", "0.98"},
                                         {"ignored_setting", "x"}}}}},
                                     {"ignored_native_profile_keys", {"ignored_setting", "compatible_printers"}}});
    // cooling appears only here but equals its default "1", so it stays a shared scalar.
    const json first = {{"name", "A"},  // profile metadata never reaches the snapshot
                        {"inherits", "base"},
                        {"filament_type", "PLA"},
                        {"filament_extruder_variant", {"Standard", "High Flow"}},
                        {"nozzle_temperature", {"220", "225"}},
                        {"pair_setting", {"1", "2"}},
                        {"filament_unrelated", "u1"},
                        {"bridge_speed", "30"},
                        {"cooling", "1"}};
    const json second = {{"filament_type", {"PETG"}},
                         {"filament_extruder_variant", {"Standard", "High Flow"}},
                         {"nozzle_temperature", {"230", "235"}},
                         {"pair_setting", {"3", "4"}},
                         {"filament_unrelated", "u2"},
                         {"bridge_speed", "30"}};
    Groups groups;
    const json snapshot = snapshot_of({first, second}, target, &groups);
    // Shared settings that agree stay scalars. filament_flow_ratio is absent from both profiles,
    // so its default is repeated once per slot. Rule-listed per-slot keys are concatenated, giving
    // two nozzle temperatures per slot because each profile lists two variants. Ignored keys and
    // profile metadata are dropped.
    EXPECT_EQ(snapshot, json({{"bridge_speed", "30"},
                              {"cooling", "1"},
                              {"filament_extruder_variant", {"Standard", "High Flow", "Standard", "High Flow"}},
                              {"filament_flow_ratio", {"0.98", "0.98"}},
                              {"filament_type", {"PLA", "PETG"}},
                              {"filament_unrelated", {"u1", "u2"}},
                              {"nozzle_temperature", {"220", "225", "230", "235"}},
                              {"pair_setting", {"1", "2", "3", "4"}}}));
    // One group per slot, each taken from that profile's own variant list.
    EXPECT_EQ(groups, (Groups{{"Standard", "High Flow"}, {"Standard", "High Flow"}}));

    // Two entries per slot are accepted through a profile's own variant list,
    // not through the recorded default one.
    json without_own_variants = second;
    // Without its own list, profile 2 falls back on the default, and its two temperatures are
    // refused as an unsupported group width.
    without_own_variants.erase("filament_extruder_variant");
    EXPECT_THROW_MESSAGE(snapshot_of({first, without_own_variants}, target), ProjectSettingsError,
                         "native material field 'nozzle_temperature' in 'profile 2' has unsupported group width 2 "
                         "for its native role");
}

// With a single profile and no variant rules, a rule-listed array is kept as given. Other values
// become one-element arrays, and the groups are cleared even though they held "stale".
TEST(NativeFilamentSnapshot, OneProfileWithoutVariantsKeepsItsValues) {
    const json target = target_with({{"array_rules", {{"r", {{"keys", {"shared_pair"}}}}}}});
    Groups groups{{"stale"}};
    const json snapshot =
        snapshot_of({{{"filament_type", "PLA"}, {"shared_pair", {"1", "2"}}, {"filament_max_speed", "7"}}}, target,
                    &groups);
    EXPECT_TRUE(groups.empty());
    EXPECT_EQ(snapshot.at("shared_pair"), json({"1", "2"}));
    EXPECT_EQ(snapshot.at("filament_type"), json({"PLA"}));
    EXPECT_EQ(snapshot.at("filament_max_speed"), json({"7"}));
    // Two entries for one slot without a rule that allows it.
    EXPECT_THROW_MESSAGE(
        snapshot_of({{{"filament_type", "PLA"}, {"filament_max_speed", {"1", "2"}}},
                     {{"filament_type", "PLA"}, {"filament_max_speed", {"1", "2"}}}},
                    target_with({{"array_rules", json::array()}})),
        ProjectSettingsError, "native material field 'filament_max_speed' in 'profile 1' has unsupported group width 2 for its native role");
}

// speed is missing from the first profile, but the second's "30" equals the recorded default, so
// the setting is kept as the scalar "30".
TEST(NativeFilamentSnapshot, SharedSettingsMustAgreeOrMatchTheirDefault) {
    const json rules = {{"array_rules", json::array()}};
    const json with_default = {{"array_rules", json::array()}, {"native_schema_defaults", {{"values", {{"speed", "30"}}}}}};
    const json pla = {{"filament_type", "PLA"}};
    EXPECT_EQ(snapshot_of({pla, {{"filament_type", "PLA"}, {"speed", "30"}}}, target_with(with_default)).at("speed"),
              "30");
    // With no default, profiles that both define speed with different values are refused.
    EXPECT_THROW_MESSAGE(
        snapshot_of({{{"filament_type", "PLA"}, {"speed", "30"}}, {{"filament_type", "PLA"}, {"speed", "40"}}},
                    target_with(rules)),
        ProjectSettingsError,
        "native material profiles disagree on non-material setting 'speed' between 'profile 1' and 'profile 2'; "
        "select profiles with a shared value");
    // When one profile omits speed and the other's value differs from the default, this error is
    // raised instead.
    EXPECT_THROW_MESSAGE(snapshot_of({pla, {{"filament_type", "PLA"}, {"speed", "40"}}}, target_with(with_default)),
                         ProjectSettingsError,
                         "native material profile 'profile 2' defines non-material setting 'speed' while another "
                         "selected profile omits it; no matching native schema default is recorded");
}

// Each case exercises one refusal. The omission error names the profile that lacks the key, here
// profile 1, not the one that defines it. A missing filament_type, or two types per slot even
// under a group_size 2 rule, gets the one-material-type-per-slot message.
TEST(NativeFilamentSnapshot, RefusesProfilesThatCannotBeCombined) {
    const json plain = target_with({{"array_rules", json::array()}});
    const json variants = target_with({{"array_rules", variant_rules}});
    const json pla = {{"filament_type", "PLA"}};
    struct Case {
        std::vector<json> profiles;
        json target;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{}, plain, "native source must select one exact filament profile for every source material"},
        {{{{"filament_type", json::array()}}}, plain,
         "native material profile 'profile 1' has an empty slice setting 'filament_type' and the exact target has "
         "no recorded native schema default"},
        {{pla, {{"filament_type", "PLA"}, {"filament_density", "1.2"}}}, plain,
         "native material profile 'profile 1' omits slice setting 'filament_density' and the exact target has no "
         "recorded native schema default"},
        {{{{"filament_type", {"PLA"}}, {"filament_density", {"1"}}}, {{"filament_type", "PLA"}, {"filament_density", {"1", "2"}}}},
         plain, "native material field 'filament_density' has incompatible group widths in 'profile 1' and 'profile 2'"},
        {{{{"filament_type", {"PLA", "PETG"}}}}, target_with({{"array_rules", {{{"keys", {"filament_type"}}, {"material_source_override", true}, {"group_size", 2}}}}}),
         "selected native filament profiles must each provide one material type per slot"},
        {{{{"speed", "1"}}}, plain, "selected native filament profiles must each provide one material type per slot"},
        {{pla}, variants, "native material profile 'profile 1' has no resolved filament_extruder_variant list"},
        {{{{"filament_type", "PLA"}, {"filament_extruder_variant", {"a", ""}}}}, variants,
         "native material profile 'profile 1' has an invalid filament_extruder_variant entry"},
    };
    for (const auto& c : cases) {
        EXPECT_THROW_MESSAGE(snapshot_of(c.profiles, c.target), ProjectSettingsError, c.message);
    }
    // Two names for one profile is treated like an empty selection.
    std::vector<std::string> one_name{"A", "B"};
    Groups groups;
    EXPECT_THROW_MESSAGE(compose_native_filament_snapshot({pla}, one_name, plain, groups), ProjectSettingsError,
                         "native source must select one exact filament profile for every source material");
}

// Rule shapes are not validated by the composer itself. A non-array rule list, non-array keys, a
// string group_size or merged_only, or a rule without keys raises an nlohmann exception. A target
// without package_dialect raises one too.
TEST(NativeFilamentSnapshot, MalformedRulesAreErrorsOfTheJsonLibrary) {
    const json pla = {{"filament_type", "PLA"}};
    for (const json& rules : {json(5), json::array({{{"keys", "x"}}}), json::array({{{"keys", {"x"}}, {"group_size", "2"}}}),
                              json::array({{{"keys", {"x"}}, {"merged_only", "yes"}}}), json::array({json::object()})}) {
        EXPECT_THROW(snapshot_of({pla}, target_with({{"array_rules", rules}})), nlohmann::json::exception) << rules;
    }
    EXPECT_THROW(snapshot_of({pla}, json::object()), nlohmann::json::exception);
}

}  // namespace
