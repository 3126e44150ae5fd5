/*
 * Checks the packaged data against the resolvers. Every profile that the packaged source index
 * names must resolve to an object. Each source's identity must match exactly one index entry and
 * must resolve a canonical identity through its slicer and version target. That target's machine
 * bindings for the source's machine profile name must agree with the resolved profile's printer
 * model and nozzle diameter.
 */
#include <map>
#include <string>
#include <vector>

#include "data/canonical_identity.hpp"
#include "data/data_files.hpp"
#include "data/native_profiles.hpp"
#include "data/target_catalog.hpp"
#include "test_support.hpp"

using nlohmann::json;
using namespace vornix::detail;

namespace {

// Builds a new context on the packaged native sources directory with its index loaded, so each
// test resolves with an empty cache.
NativeDataContext packaged_context() {
    NativeDataContext context;
    context.root = vornix::test::packaged_data_root() / "native_project_sources";
    context.source_index = load_json_object_file(context.root / "source-index.json", "native source index");
    return context;
}

// Every profile path that a source entry names: its machine and each available option.
std::vector<std::string> named_profile_paths(const json& source) {
    // The machine path is required. Options without a path are unavailable and are skipped.
    std::vector<std::string> paths{source.at("machine_profile_path").get<std::string>()};
    for (const char* list : {"print_profile_options", "filament_profile_options"}) {
        for (const json& option : source.at(list)) {
            if (option.contains("path")) paths.push_back(option.at("path").get<std::string>());
        }
    }
    return paths;
}

TEST(PackagedProfiles, EveryProfileThatTheIndexNamesResolves) {
    NativeDataContext context = packaged_context();
    const json& sources = context.source_index.at("sources");
    // Keeps the loop below from passing vacuously over an empty source list.
    ASSERT_FALSE(sources.empty());
    for (const json& source : sources) {
        for (const std::string& path : named_profile_paths(source)) {
            SCOPED_TRACE(path);
            json resolved;
            // The assignment sits inside the macro so that the resolved value can still be checked
            // afterwards.
            EXPECT_NO_THROW(resolved = resolve_native_profile(context, path));
            EXPECT_TRUE(resolved.is_object());
        }
    }
}

TEST(PackagedProfiles, EachSourceIsTheOnlyOneOfItsIdentityAndItsTargetBindsIt) {
    NativeDataContext context = packaged_context();
    const json canonical =
        load_json_object_file(resolve_data_path(vornix::test::packaged_data_root(), "translations/canonical.json"),
                              "canonical data");
    std::map<std::string, json> targets;  // by slicer id and version
    for (const json& source : context.source_index.at("sources")) {
        const std::string slicer = source.at("slicer_id"), version = source.at("application_version");
        const std::string machine = source.at("machine_uid"), nozzle = source.at("nozzle_uid");
        SCOPED_TRACE(slicer + " " + machine + " " + nozzle);
        EXPECT_EQ(find_index_sources(context.source_index, slicer, version, machine, nozzle).size(), 1u);
        // try_emplace loads each slicer and version target once. loaded is true only on the first
        // insertion.
        auto [entry, loaded] = targets.try_emplace(slicer + " " + version);
        if (loaded) {
            entry->second =
                json::parse(vornix::metadata_target_data(slicer, version, vornix::test::packaged_data_root()));
        }
        const json& target = entry->second;
        EXPECT_NO_THROW(resolve_canonical_identity(canonical, target, slicer, version, machine, nozzle,
                                                   source.at("source_machine_profile_name")));
        const json machine_profile = resolve_native_profile(context, source.at("machine_profile_path"));
        for (const json& binding : target.at("machine_bindings")) {
            // Only bindings for this source's machine profile name are compared.
            if (binding.at("source_profile_name") != source.at("source_machine_profile_name")) continue;
            EXPECT_EQ(binding.at("printer_model"), machine_profile.at("printer_model"));
            EXPECT_EQ(binding.at("nozzle_diameter"), machine_profile.at("nozzle_diameter"));
        }
    }
}

}  // namespace
