/*
 * Builds the packaged native projects and checks that assemble_project_template treats them the
 * way its unit tests expect. nozzle_pairs reads the packaged source index and pairs each 0.4 mm
 * source with every source of another nozzle for the same slicer and machine. native_project turns
 * each source into a resolved machine profile and a saved project. The test then uses the 0.4 mm
 * project as the base and the other nozzle's machine as the registry, runs the printer and
 * compatibility kinds, and checks identity keys, erased keys, profile links, filament ids,
 * nozzle_type and version.
 */
#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "data/json_text.hpp"
#include "data/native_profiles.hpp"
#include "templates/project_template.hpp"
#include "templates/template_key_sets.hpp"
#include "templates/template_values.hpp"
#include "test_support.hpp"

namespace vornix {
namespace {

using nlohmann::json;

// One native source of the packaged data: its resolved machine profile and
// the project settings a slicer saves for it with its default profiles.
struct NativeProject {
    // The source's entry in the source index; its fields name the profiles and the saving
    // application version.
    json source;
    json machine;
    json project;
};

NativeProject native_project(detail::NativeDataContext& context, const json& source) {
    // The machine is resolved first because the copy below reads it; the project starts as a null
    // json and becomes an object on the first write.
    NativeProject native{source, detail::resolve_native_profile(context, source.at("machine_profile_path")), {}};
    json& project = native.project;
    // The machine settings go in before the default print profile's, which are copied over them
    // with the flag set to false.
    detail::copy_profile_settings(project, native.machine, true);
    const json& options = source.at("print_profile_options");
    // Looks up the print profile option whose name equals the source's default print profile name.
    const auto process = std::find_if(options.begin(), options.end(), [&](const json& option) {
        return option.at("name") == source.at("default_print_profile_name");
    });
    detail::copy_profile_settings(project, detail::resolve_native_profile(context, process->at("path")), false);
    project["printer_settings_id"] = source.at("source_machine_profile_name");
    project["print_settings_id"] = source.at("default_print_profile_name");
    project["print_compatible_printers"] = json::array({source.at("source_machine_profile_name")});
    // When the machine has no default_print_profile, value() stores null rather than throwing.
    project["default_print_profile"] = native.machine.value("default_print_profile", json());
    project["filament_settings_id"] = source.at("default_filament_profile_names");
    project["inherits"] = "";
    // A version copied in from the resolved profiles is kept; only a project still without one
    // gets the source's application version.
    if (!project.contains("version")) {
        project["version"] = source.at("application_version");  // the saving slicer's, where the preset has none
    }
    return native;
}

// Pairs of native projects of one machine with a 0.4 mm and another nozzle.
std::vector<std::pair<NativeProject, NativeProject>> nozzle_pairs() {
    const std::filesystem::path root = test::packaged_data_root() / "native_project_sources";
    // The context is rooted at the native sources directory and reads source-index.json from
    // there; its third member starts empty.
    detail::NativeDataContext context{root, json::parse(std::ifstream(root / "source-index.json")), {}};
    std::vector<std::pair<NativeProject, NativeProject>> pairs;
    // Every ordered pair of index entries is tested, so a machine with a 0.4 mm source and three
    // other nozzles gives three pairs, each resolving the 0.4 mm source again.
    for (const json& small : context.source_index.at("sources")) {
        for (const json& other : context.source_index.at("sources")) {
            if (small.at("nozzle_uid") == "nozzle:0.4mm" && other.at("nozzle_uid") != small.at("nozzle_uid") &&
                other.at("slicer_id") == small.at("slicer_id") && other.at("machine_uid") == small.at("machine_uid")) {
                pairs.emplace_back(native_project(context, small), native_project(context, other));
            }
        }
    }
    return pairs;
}

// Dotted decimal versions of the packaged data as numbers, for comparing.
std::vector<unsigned long> version_numbers(const std::string& text) {
    std::vector<unsigned long> numbers;
    std::istringstream stream(text);
    for (std::string part; std::getline(stream, part, '.');) {
        numbers.push_back(std::stoul(part));
    }
    return numbers;
}

json assemble(const json& base, const std::optional<json>& registry, const json& options) {
    // The dumped registry is held in a local so the string_view passed below still points to live
    // text during the call.
    const std::string registry_text = registry ? registry->dump() : std::string();
    return json::parse(assemble_project_template(
        base.dump(), registry ? std::optional<std::string_view>(registry_text) : std::nullopt, options.dump()));
}

TEST(PackagedProjectTemplate, EveryKindOnTheNativeProjectsOfEachSlicer) {
    const auto pairs = nozzle_pairs();
    // Requires at least seven pairs so the loop below cannot pass without checking anything.
    ASSERT_GE(pairs.size(), 7u);
    for (const auto& [small, large] : pairs) {
        const std::string slicer = small.source.at("slicer_id");
        SCOPED_TRACE(slicer + " " + large.source.at("source_machine_profile_name").get<std::string>());
        const json& base = small.project;
        const json& registry = large.machine;
        const std::string printer = detail::trim_space(registry.at("printer_model").get<std::string>());
        const json options = {{"slicer_id", slicer},
                              {"legacy_nozzle_size", small.machine.at("printer_variant")},
                              {"registry_nozzle_size", registry.at("printer_variant")},
                              {"source_version", small.source.at("application_version")}};

        // Without a registry machine and with no kind, the output equals the packaged base, so
        // none of its members is rewritten.
        EXPECT_EQ(assemble(base, std::nullopt, options), base);
        // An empty base with the minimal kind gets the thirteen members of the minimal project.
        EXPECT_EQ(assemble(json::object(), std::nullopt, {{"project_template_kind", "minimal"}}).size(), 13u);
        EXPECT_EQ(assemble(base, registry, {{"project_template_kind", "none"}}), registry);

        for (const char* kind : {"printer", "compatibility"}) {
            json kind_options = options;
            kind_options["project_template_kind"] = kind;
            const json result = assemble(base, registry, kind_options);
            for (const std::string& key : detail::registry_identity_keys) {
                // printable_area is left out of the identity check.
                if (registry.contains(key) && key != "printable_area") {
                    EXPECT_EQ(result.at(key), registry.at(key)) << kind << " " << key;
                }
            }
            for (const std::string_view key : detail::template_erased_keys) {
                EXPECT_FALSE(result.contains(key)) << kind << " " << key;
            }
            EXPECT_EQ(result.at("name"), "project_settings");
            EXPECT_EQ(result.at("from"), "project");
            // The old printer profile name, such as "<model> 0.4 nozzle", comes from the trimmed
            // registry model and the 0.4 mm variant. No profile link member may still contain it,
            // and absent members dump as "null".
            const std::string old_profile = printer + " " + small.machine.at("printer_variant").get<std::string>() + " nozzle";
            for (const std::string& key : detail::profile_link_keys) {
                EXPECT_EQ(result.value(key, json()).dump().find(old_profile), std::string::npos) << kind << " " << key;
            }
            // print_compatible_printers is checked only when the base was saved for the old
            // printer profile.
            if (base.at("printer_settings_id") == old_profile) {
                EXPECT_EQ(result.at("print_compatible_printers"), json::array({registry.at("name")})) << kind;
            }
            // Every filament slot becomes the registry's first default filament profile, and the
            // base's slot count is kept.
            EXPECT_EQ(result.at("filament_settings_id"),
                      json::array_t(base.at("filament_settings_id").size(), registry.at("default_filament_profile").at(0)))
                << kind;
            const bool every_member = slicer == "FlashStudio";
            // FlashStudio takes every registry member, so nozzle_type comes from the registry
            // there and for the compatibility kind, and from the base otherwise.
            const bool machine_settings = every_member || std::string(kind) == "compatibility";
            EXPECT_EQ(result.at("nozzle_type"), machine_settings ? registry.at("nozzle_type") : base.at("nozzle_type"))
                << kind;
            if (every_member) {
                EXPECT_EQ(result.value("version", json()), registry.value("version", json())) << kind;
            } else {
                // The compatibility kind takes the source version; the others never lower the project's.
                const std::string source_version = small.source.at("application_version");
                const std::string base_version = base.at("version");
                const bool keep = std::string(kind) != "compatibility" &&
                                  version_numbers(source_version) < version_numbers(base_version);
                EXPECT_EQ(result.at("version"), keep ? base_version : source_version) << kind;
                // Outside FlashStudio, print settings such as layer_height stay the base's for
                // both kinds.
                EXPECT_EQ(result.at("layer_height"), base.at("layer_height")) << kind;
            }
        }
    }
}

}  // namespace
}  // namespace vornix
