/*
 * Checks the extruder variant lists of a composed project against the variant groups of its
 * selected profiles and writes the matching self index. Profile names are mapped to their groups
 * first; then the project settings text is parsed and each identity of `filament_settings_id` is
 * looked up in turn. This builds the expected variant list and the slot numbers in identity order.
 * The project text is rewritten only when the listed variants equal the expected ones.
 */
#include "native/variant_mapping.hpp"

#include <map>

#include "data/json_text.hpp"
#include "data/project_settings_error.hpp"

namespace vornix::detail {
namespace {

using VariantMap = std::map<std::string, std::vector<std::string>>;

// Slots may repeat a profile name, but each repeat must bring the same group; the first group
// stays in the map. The caller must keep `variant_groups` at least as long as `profile_names`.
VariantMap profile_variant_map(const std::vector<std::string>& profile_names,
                               const std::vector<std::vector<std::string>>& variant_groups) {
    VariantMap variants;
    for (std::size_t slot = 0; slot < profile_names.size(); ++slot) {
        const auto [entry, added] = variants.emplace(profile_names[slot], variant_groups[slot]);
        if (!added && entry->second != variant_groups[slot]) {
            throw_project_settings_error("native material profile '" + profile_names[slot] +
                                         "' has inconsistent variant groups");
        }
    }
    return variants;
}

}  // namespace

void check_native_variant_mapping(nlohmann::json& compose_result, const std::vector<std::string>& profile_names,
                                  const std::vector<std::vector<std::string>>& variant_groups) {
    // An empty group list skips every check and leaves the result untouched.
    if (variant_groups.empty()) {
        return;
    }
    const auto settings_text = compose_result.is_object() ? compose_result.find("project_settings_json")
                                                          : compose_result.end();
    if (variant_groups.size() != profile_names.size() || settings_text == compose_result.end() ||
        !settings_text->is_string()) {
        throw_project_settings_error("native material variant mapping does not match the composed project");
    }
    const VariantMap variants = profile_variant_map(profile_names, variant_groups);

    nlohmann::json project = parse_json_text(settings_text->get_ref<const std::string&>());
    const auto identities = project.is_object() ? project.find("filament_settings_id") : project.end();
    const auto listed = project.is_object() ? project.find("filament_extruder_variant") : project.end();
    if (identities == project.end() || listed == project.end() || !identities->is_array() || !listed->is_array()) {
        throw_project_settings_error("native variant-aware project has no final material identities or variant list");
    }
    nlohmann::json expected = nlohmann::json::array();
    nlohmann::json self_index = nlohmann::json::array();
    // Slot numbers count from 1, since the counter rises before use. Example: identities A, B with
    // A giving variants x, y and B giving z yield expected [x, y, z] and self index ["1", "1",
    // "2"].
    std::size_t slot = 0;
    for (const auto& identity : *identities) {
        ++slot;
        if (!identity.is_string()) {
            throw_project_settings_error("native variant-aware project has a non-text material identity");
        }
        const auto profile = variants.find(identity.get<std::string>());
        if (profile == variants.end()) {
            throw_project_settings_error("native variant-aware project has no selected profile map for '" +
                                         identity.get<std::string>() + "'");
        }
        for (const std::string& variant : profile->second) {
            expected.push_back(variant);
            self_index.push_back(std::to_string(slot));
        }
    }
    // Order matters: the same variants listed in another order are refused.
    if (*listed != expected) {
        throw_project_settings_error(
            "native material variant fields were not projected in the same order as their identities");
    }
    // The project is stored back as text in `project_settings_json`, so that member keeps its
    // string form.
    project["filament_self_index"] = std::move(self_index);
    *settings_text = dump_json(project);
}

}  // namespace vornix::detail
