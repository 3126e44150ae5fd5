/*
 * Merges the filament profiles chosen for each material slot into one settings object, following
 * the target's package_dialect.filament_snapshot description. The array_rules entries are read
 * into a key-to-rule table. A rule marked material_source_override makes a setting per-slot; a key
 * without a rule is per-slot when filament_array accepts it. Every other setting must hold one
 * value shared by all profiles, with native schema defaults filling gaps. The keys are the union
 * of every profile's members and the recorded schema defaults, minus metadata and ignored keys. A
 * variant-aware target also returns each profile's extruder variant list, and the merged
 * filament_type array must have exactly one element per profile.
 */
#include "native/filament_snapshot.hpp"

#include <map>
#include <set>

#include "data/canonical_identity.hpp"
#include "data/native_profiles.hpp"
#include "data/project_settings_error.hpp"
#include "source_prep/difference_lists.hpp"

namespace vornix::detail {
namespace {

// One array rule, copied into the table under each of its keys. A member the entry omits keeps its
// default here: not an override, no selection, group size 1.
struct SnapshotRule {
    bool material_source_override = false;
    std::string selection;
    // Kept as the JSON number the target gives, so that no caller number is
    // ever converted to an integer type; compared with widths by value.
    nlohmann::json group_size = 1;
};

using RuleTable = std::map<std::string, SnapshotRule>;

// array_rules may be an object or an array; anything else raises the JSON library's type error
// through get_ref. Iterating an object visits its member values, so both shapes yield rule
// entries.
const nlohmann::json& rule_entries(const nlohmann::json& filament_snapshot) {
    const nlohmann::json& rules = filament_snapshot.at("array_rules");
    if (!rules.is_object()) {
        rules.get_ref<const nlohmann::json::array_t&>();  // the library's type error unless an array
    }
    return rules;
}

RuleTable read_rule_table(const nlohmann::json& filament_snapshot) {
    RuleTable table;
    for (const auto& entry : rule_entries(filament_snapshot)) {
        // Non-object entries and merged_only rules are skipped, so their keys get no rule and
        // filament_array decides their role.
        if (!entry.is_object() || entry.value("merged_only", false)) {
            continue;
        }
        SnapshotRule rule;
        rule.material_source_override = entry.value("material_source_override", false);
        rule.selection = entry.value("selection", std::string());
        // A non-numeric group_size raises the library's type error; a number is stored as given.
        if (const auto size = entry.find("group_size"); size != entry.end()) {
            if (!size->is_number()) {
                size->get<std::uint64_t>();  // the library's type error
            }
            rule.group_size = *size;
        }
        // keys must be an array. Non-text keys are skipped, and a key named by two rules keeps the
        // later one.
        for (const auto& key : entry.at("keys").get_ref<const nlohmann::json::array_t&>()) {
            if (key.is_string()) {
                table[key.get<std::string>()] = rule;
            }
        }
    }
    return table;
}

const SnapshotRule* find_rule(const RuleTable& table, const std::string& key) {
    const auto rule = table.find(key);
    return rule == table.end() ? nullptr : &rule->second;
}

// Variant-aware needs both rules: the variant list must be a per-slot override, and the self index
// must be selected by slot index. Any other combination treats the target as plain.
bool is_variant_aware(const RuleTable& table) {
    const SnapshotRule* variant = find_rule(table, "filament_extruder_variant");
    const SnapshotRule* self_index = find_rule(table, "filament_self_index");
    return variant != nullptr && variant->material_source_override && self_index != nullptr &&
           self_index->selection == "slot_index";
}

// The profile's own list takes precedence over the schema default. An absent, empty or non-array
// list fails, and so does any entry that is empty or not text.
std::vector<std::string> profile_variants(const nlohmann::json& profile, const std::string& name,
                                          const nlohmann::json& filament_snapshot) {
    const nlohmann::json* value = nullptr;
    if (const auto own = profile.find("filament_extruder_variant"); own != profile.end()) {
        value = &*own;
    } else {
        value = native_schema_default(filament_snapshot, "filament_extruder_variant");
    }
    if (value == nullptr || !value->is_array() || value->empty()) {
        throw_project_settings_error("native material profile '" + name +
                                     "' has no resolved filament_extruder_variant list");
    }
    std::vector<std::string> variants;
    for (const auto& variant : *value) {
        if (!variant.is_string() || variant.get_ref<const std::string&>().empty()) {
            throw_project_settings_error("native material profile '" + name +
                                         "' has an invalid filament_extruder_variant entry");
        }
        variants.push_back(variant.get<std::string>());
    }
    return variants;
}

bool snapshot_key(const std::string& key, const nlohmann::json& filament_snapshot) {
    return !is_profile_metadata_key(key) && !is_ignored_profile_key(key, filament_snapshot);
}

// std::set keeps the keys sorted and unique, so settings are built in key order whatever the order
// of the profiles.
std::set<std::string> snapshot_keys(const std::vector<nlohmann::json>& profiles,
                                    const nlohmann::json& filament_snapshot) {
    std::set<std::string> keys;
    for (const auto& profile : profiles) {
        for (const auto& member : profile.items()) {
            if (snapshot_key(member.key(), filament_snapshot)) {
                keys.insert(member.key());
            }
        }
    }
    // Schema defaults add keys even when no profile names them, so such a setting is still filled
    // from its default.
    const auto defaults = filament_snapshot.find("native_schema_defaults");
    if (defaults != filament_snapshot.end() && defaults->is_object()) {
        const auto values = defaults->find("values");
        if (values != defaults->end() && values->is_object()) {
            for (const auto& member : values->items()) {
                if (snapshot_key(member.key(), filament_snapshot)) {
                    keys.insert(member.key());
                }
            }
        }
    }
    return keys;
}

const nlohmann::json* profile_member(const nlohmann::json& profile, const std::string& key) {
    const auto member = profile.find(key);
    return member == profile.end() ? nullptr : &*member;
}

// A setting that all selected profiles share: one value, equal wherever given.
void add_shared_setting(nlohmann::json& snapshot, const std::string& key, const std::vector<nlohmann::json>& profiles,
                        const std::vector<std::string>& names, const nlohmann::json& filament_snapshot) {
    // The first profile holding the key becomes the reference. Any later profile with a different
    // value fails at once, and the error names both profiles.
    const nlohmann::json* reference = nullptr;
    std::size_t holder = 0;
    bool some_lack = false;
    for (std::size_t slot = 0; slot < profiles.size(); ++slot) {
        const nlohmann::json* value = profile_member(profiles[slot], key);
        if (value == nullptr) {
            some_lack = true;
        } else if (reference == nullptr) {
            reference = value;
            holder = slot;
        } else if (*value != *reference) {
            throw_project_settings_error("native material profiles disagree on non-material setting '" + key +
                                         "' between '" + names[holder] + "' and '" + names[slot] +
                                         "'; select profiles with a shared value");
        }
    }
    // When no profile holds the key, the schema default is used, and the key is left out if there
    // is none. When only some profiles hold it, the gap is accepted only if the recorded default
    // equals the shared value. For example, two profiles with 0.4 and one without pass only with a
    // default of 0.4.
    const nlohmann::json* fallback = native_schema_default(filament_snapshot, key);
    if (reference == nullptr) {
        if (fallback != nullptr) {
            snapshot[key] = *fallback;
        }
        return;
    }
    if (some_lack && (fallback == nullptr || *fallback != *reference)) {
        throw_project_settings_error("native material profile '" + names[holder] + "' defines non-material setting '" +
                                     key +
                                     "' while another selected profile omits it; no matching native schema "
                                     "default is recorded");
    }
    snapshot[key] = *reference;
}

nlohmann::json slot_value(const nlohmann::json& profile, const std::string& name, const std::string& key,
                          const nlohmann::json& filament_snapshot) {
    // A scalar becomes a one-element array, so 220 and [220] give the same slot width. An absent
    // member or an empty array falls back to the schema default through schema_default_array, and
    // fails when no default is recorded.
    const nlohmann::json* value = profile_member(profile, key);
    if (value != nullptr && !(value->is_array() && value->empty())) {
        return value->is_array() ? *value : nlohmann::json::array({*value});
    }
    const nlohmann::json* fallback = native_schema_default(filament_snapshot, key);
    if (fallback == nullptr) {
        throw_project_settings_error("native material profile '" + name +
                                     (value == nullptr ? "' omits slice setting '" : "' has an empty slice setting '") +
                                     key + "' and the exact target has no recorded native schema default");
    }
    return schema_default_array(*fallback, key);
}

// A width passes when it equals the rule's group_size, when the rule is a default_or_group
// override, or when it is below 2. A wider array is accepted otherwise only on a variant-aware
// target where the profile's own variant list has that same length. For example, width 2 with no
// rule passes only if the profile itself lists two variants.
bool width_accepted(const SnapshotRule* rule, std::size_t width, bool variant_aware, const nlohmann::json& profile) {
    if (rule != nullptr && rule->group_size == nlohmann::json(width)) {
        return true;
    }
    if (rule != nullptr && rule->material_source_override && rule->selection == "default_or_group") {
        return true;
    }
    if (width < 2) {
        return true;
    }
    const nlohmann::json* variants = profile_member(profile, "filament_extruder_variant");
    return variant_aware && variants != nullptr && variants->is_array() && variants->size() == width;
}

// A per-slot setting: every profile's values, profile after profile.
void add_slot_setting(nlohmann::json& snapshot, const std::string& key, const SnapshotRule* rule,
                      bool variant_aware, const std::vector<nlohmann::json>& profiles,
                      const std::vector<std::string>& names, const nlohmann::json& filament_snapshot) {
    std::vector<nlohmann::json> values;
    for (std::size_t slot = 0; slot < profiles.size(); ++slot) {
        values.push_back(slot_value(profiles[slot], names[slot], key, filament_snapshot));
    }
    // The first slot's width is the reference, and every slot must match it and pass
    // width_accepted. Values are appended slot after slot: with width 2 and three slots, the
    // merged array has six elements, and slot n sits at positions 2n and 2n+1.
    const std::size_t width = values.front().size();
    nlohmann::json merged = nlohmann::json::array();
    for (std::size_t slot = 0; slot < profiles.size(); ++slot) {
        if (values[slot].size() != width) {
            throw_project_settings_error("native material field '" + key + "' has incompatible group widths in '" +
                                         names.front() + "' and '" + names[slot] + "'");
        }
        if (!width_accepted(rule, width, variant_aware, profiles[slot])) {
            throw_project_settings_error("native material field '" + key + "' in '" + names[slot] +
                                         "' has unsupported group width " + std::to_string(width) +
                                         " for its native role");
        }
        for (auto& element : values[slot]) {
            merged.push_back(std::move(element));
        }
    }
    snapshot[key] = std::move(merged);
}

}  // namespace

nlohmann::json compose_native_filament_snapshot(const std::vector<nlohmann::json>& profiles,
                                                const std::vector<std::string>& profile_names,
                                                const nlohmann::json& target,
                                                std::vector<std::vector<std::string>>& variant_groups) {
    // An empty selection, or a name count that differs from the profile count, fails before the
    // target is read.
    if (profiles.empty() || profile_names.size() != profiles.size()) {
        throw_project_settings_error("native source must select one exact filament profile for every source material");
    }
    const nlohmann::json& filament_snapshot = target.at("package_dialect").at("filament_snapshot");
    const RuleTable rules = read_rule_table(filament_snapshot);
    const bool variant_aware = is_variant_aware(rules);

    // Cleared first so a reused vector never keeps groups from an earlier call; it is filled only
    // on a variant-aware target.
    variant_groups.clear();
    if (variant_aware) {
        for (std::size_t slot = 0; slot < profiles.size(); ++slot) {
            variant_groups.push_back(profile_variants(profiles[slot], profile_names[slot], filament_snapshot));
        }
    }

    nlohmann::json snapshot = nlohmann::json::object();
    for (const std::string& key : snapshot_keys(profiles, filament_snapshot)) {
        const SnapshotRule* rule = find_rule(rules, key);
        // A rule decides the role when one exists; otherwise filament_array classifies the key.
        const bool per_slot = rule != nullptr ? rule->material_source_override : filament_array(key);
        if (per_slot) {
            add_slot_setting(snapshot, key, rule, variant_aware, profiles, profile_names, filament_snapshot);
        } else {
            add_shared_setting(snapshot, key, profiles, profile_names, filament_snapshot);
        }
    }
    // Each slot's filament_type must add exactly one element, so a profile whose type array is
    // wider than one fails here.
    const auto types = snapshot.find("filament_type");
    if (types == snapshot.end() || !types->is_array() || types->size() != profiles.size()) {
        throw_project_settings_error("selected native filament profiles must each provide one material type per slot");
    }
    return snapshot;
}

}  // namespace vornix::detail
