/*
 * Checks the packaged PrusaSlicer 3 catalog against the native helpers. Each source's built
 * configuration must normalise, match its listed machine, nozzle, slot count and default profiles,
 * and produce a summary. The catalog must offer the expected kinds of machine. The packaged
 * target's override contracts must accept the catalog's own values and map request keys onto
 * native fields.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "prusa/hardware_identity.hpp"
#include "prusa/hardware_slots.hpp"
#include "prusa/native_catalog.hpp"
#include "prusa/native_options.hpp"
#include "prusa/native_overrides.hpp"
#include "prusa/native_project.hpp"
#include "prusa/project_summary.hpp"
#include "data/json_text.hpp"
#include "data/target_catalog.hpp"
#include "test_support.hpp"

namespace vornix {
namespace {

using nlohmann::json;
namespace prusa = detail::prusa;

// Catalog sources live in native_project_sources under the packaged data root.
std::filesystem::path native_sources() { return test::packaged_data_root() / "native_project_sources"; }

// Collects material names in preset order, which the default filament list must match.
std::vector<json> material_names(const json& materials) {
    std::vector<json> names;
    for (const auto& material : materials) {
        names.push_back(material.at("name"));
    }
    return names;
}

// Every source of the packaged catalog builds its configuration from the base
// and its patches, normalises, and is named by its own hardware and presets.
TEST(PackagedPrusaCatalog, EverySourceIsItsOwnConfiguration) {
    const json catalog = prusa::read_native_catalog(native_sources());
    const json& sources = catalog.at("sources");
    ASSERT_FALSE(sources.empty());
    // Each machine-and-nozzle pair may appear in only one source.
    std::set<std::pair<std::string, std::string>> identities;
    bool has_parent = false;
    for (const auto& source : sources) {
        const std::string label = source.at("machine_uid").get<std::string>() + " " +
                                  source.at("nozzle_uid").get<std::string>();
        SCOPED_TRACE(label);
        EXPECT_TRUE(identities.emplace(source.at("machine_uid"), source.at("nozzle_uid")).second);
        // Set once any source names a non-null config_parent; the final check needs at least one
        // such source.
        has_parent = has_parent || !source.value("config_parent", json()).is_null();

        const json configuration = prusa::native_source_configuration(catalog, source);
        const json project = prusa::normalized_project(configuration);
        const json& container = project.at("config_containers").at(0);
        const json& hardware = container.at("preset").at("hw_config");

        EXPECT_EQ(prusa::machine_identity(hardware), source.at("machine_uid"));
        // Tool records are keyed by the decimal strings "0" up to tool_count minus one. Each must
        // give the source's nozzle identity.
        const std::uint64_t tools = hardware.at("tool_count").get<std::uint64_t>();
        for (std::uint64_t tool = 0; tool < tools; ++tool) {
            EXPECT_EQ(prusa::nozzle_identity(hardware.at("tools").at(std::to_string(tool))), source.at("nozzle_uid"));
        }
        // The slot count from the hardware's slot paths must equal both the number of material
        // presets and the declared material_slot_count.
        const std::size_t slots = prusa::native_slot_paths(hardware).size();
        EXPECT_EQ(container.at("preset").at("materials").size(), slots);
        EXPECT_EQ(source.at("material_slot_count"), slots);
        for (std::uint64_t slot = 0; slot < slots; ++slot) {
            // Every slot of every packaged source resolves to PLA.
            EXPECT_EQ(prusa::native_slot_snapshot(container, slot).at("values").at("filament_type"), "PLA");
        }

        EXPECT_EQ(source.at("default_print_profile_name"), container.at("preset").at("print").at("name"));
        EXPECT_EQ(source.at("default_filament_profile_names").get<std::vector<json>>(),
                  material_names(container.at("preset").at("materials")));
        // A request for the source's own defaults passes the preset checks.
        prusa::check_native_preset_selection(
            container, {{"native_print_profile_name", source.at("default_print_profile_name")},
                        {"native_filament_profile_names", source.at("default_filament_profile_names")}});

        // The summary's bed type comes from the hardware sheet, and it lists one colour per slot.
        const json summary = prusa::summary(project);
        EXPECT_EQ(summary.at("curr_bed_type"), hardware.at("sheet").at("type"));
        EXPECT_EQ(summary.at("filament_colour").size(), slots);
    }
    EXPECT_TRUE(has_parent);
}

TEST(PackagedPrusaCatalog, OffersSingleToolMultiToolAndFeederMachines) {
    // prusa::catalog reads the same directory as read_native_catalog above; here only its machine
    // ids are checked.
    const json catalog = prusa::catalog(native_sources());
    std::set<std::string> machines;
    for (const auto& source : catalog.at("sources")) {
        machines.insert(source.at("machine_uid").get<std::string>());
    }
    EXPECT_TRUE(machines.count("prusa:mk4s"));
    EXPECT_TRUE(machines.count("prusa:mk4s-mmu3"));
    EXPECT_TRUE(machines.count("prusa:xl-5t"));
}

// The packaged target describes its override fields in the native form: the
// catalog's own values pass their validation unchanged, and the request keys
// reach the native fields of a catalog configuration.
TEST(PackagedPrusaCatalog, TargetContractsAcceptTheCatalogsOwnValues) {
    // Loads the packaged target for this application name and version from the packaged data root.
    const json target = detail::parse_json_text(metadata_target_data("PrusaSlicer", "3.0.0-alpha12",
                                                                     test::packaged_data_root()));
    const json catalog = prusa::read_native_catalog(native_sources());
    for (const auto& source : catalog.at("sources")) {
        json configuration = prusa::native_source_configuration(catalog, source).at("configuration");
        // Contract field names are the native print_settings keys, and each catalog value must
        // validate to itself.
        for (const auto& [name, field] : target.at("process_settings_contract").at("fields").items()) {
            SCOPED_TRACE(name);
            const json& value = configuration.at("print_settings").at(name);
            EXPECT_EQ(prusa::validate_native_override(value, field), value);
        }
        for (const auto& [name, field] : target.at("material_settings_contract").at("fields").items()) {
            SCOPED_TRACE(name);
            // Material fields are per-slot arrays, and each element is validated on its own.
            for (const auto& value : configuration.at("filament_settings").at(name)) {
                EXPECT_EQ(prusa::validate_native_override(value, field), value);
            }
        }
        json written = json::object();
        // The context holds the target, a written record and the configuration. The overrides
        // change the configuration in place, as the checks after them read it back.
        const prusa::NativeOverrideContext context{target, written, configuration};
        prusa::apply_native_process_overrides(context, "wall_loops", 3);
        prusa::apply_native_process_overrides(context, "sparse_infill_density", "20%");
        prusa::apply_native_process_overrides(context, "seam_position", "back");
        // Request keys are renamed onto native ones. wall_loops becomes perimeters, "20%" becomes
        // a percent object with value 20.0, and seam "back" becomes "rear".
        EXPECT_EQ(configuration.at("print_settings").at("perimeters"), 3);
        EXPECT_EQ(configuration.at("print_settings").at("fill_density"), json({{"value", 20.0}, {"is_percent", true}}));
        EXPECT_EQ(configuration.at("print_settings").at("seam_position"), "rear");
    }
}

}  // namespace
}  // namespace vornix
