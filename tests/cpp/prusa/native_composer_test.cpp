/*
 * Tests compose and compose_builtin, which take a native project container or a catalog scan plus
 * a request. They return the normalised project as JSON text together with its effective settings
 * summary, metadata defaults, slot projection and related members. The cases cover several paths:
 * an identity request returns the normalised project with default colours filled in; hardware,
 * sheet, preset and mode selections pass only when they agree with the source; process overrides,
 * palette, preset name and wipe tower members reach the project; merge_sources is handled before
 * material checks; and the built-in path composes a packaged configuration and reports where it
 * came from.
 */
#include <string>
#include <utility>
#include <vector>

#include "data/json_text.hpp"
#include "data/project_settings_error.hpp"
#include "prusa/composition_fixture.hpp"
#include "prusa/native_composer.hpp"
#include "prusa/native_project.hpp"
#include "prusa/native_project_fixture.hpp"
#include "prusa/project_summary.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::ProjectSettingsError;
using vornix::detail::prusa::NativeCatalogScan;
using vornix::test::native_container;
using vornix::test::prusa_request;
using vornix::test::prusa_target;
using vornix::test::with;
using namespace vornix::detail::prusa;

// project_settings_json is a string member, so it is parsed back into JSON for comparison.
json composed_project(const json& result) {
    return vornix::detail::parse_json_text(result.at("project_settings_json").get<std::string>());
}

// operator[] on non-const json creates the path if it is missing.
json& container_of(json& project) { return project["config_containers"][0]; }

TEST(PrusaCompose, IdentityRequestReturnsTheNormalisedProjectAndFixedMembers) {
    json container = native_container();
    // Removing extruder_colour shows that compose fills in the default, one #FF8000 per slot, on
    // top of what normalized_project alone produces.
    container["configuration"]["project_settings"].erase("extruder_colour");
    const json result = compose(container, prusa_request(), prusa_target());

    json expected = normalized_project(container);
    container_of(expected)["configuration"]["project_settings"]["extruder_colour"] = {"#FF8000", "#FF8000"};
    const json project = composed_project(result);
    EXPECT_EQ(project, expected);
    // The text must equal dump_json of the parsed project, so it is exactly the form dump_json
    // produces.
    EXPECT_EQ(result.at("project_settings_json"), vornix::detail::dump_json(project));
    // effective_settings must equal summary run on the returned project.
    EXPECT_EQ(result.at("effective_settings"), summary(project));
    // Both bed values in metadata_defaults repeat curr_bed_type from the summary.
    const json& bed_type = result.at("effective_settings").at("curr_bed_type");
    EXPECT_EQ(result.at("metadata_defaults"), json({{"identify_id", 1},
                                                    {"plate_value", bed_type},
                                                    {"sidecar_bed_value", bed_type},
                                                    {"plate_summary", false},
                                                    {"geometry_layout", "core"}}));
    // The identity projection maps each of the two slots to itself, and the indices are stored as
    // unsigned integers.
    EXPECT_EQ(result.at("slot_projection"), json::parse(R"({"output_slot_count": 2, "source_to_output": [0, 1]})"));
    EXPECT_TRUE(result.at("slot_projection").at("source_to_output").at(1).is_number_unsigned());
    EXPECT_EQ(result.at("wipe_tower_dialect"), json({{"project_format", "prusa3"}}));
    EXPECT_EQ(result.at("build_item_properties"), json::object());
    // merged_slots and process_source appear only with merge_sources or on the built-in path
    // respectively.
    EXPECT_FALSE(result.contains("merged_slots"));
    EXPECT_FALSE(result.contains("process_source"));
}

TEST(PrusaCompose, HardwareAndSheetSelections) {
    json one_nozzle = native_container();
    // Setting tool 1's nozzle to 0.4 gives both tools the same nozzle, so a single nozzle_uid can
    // match.
    one_nozzle["preset"]["hw_config"]["tools"]["1"]["features"]["nozzle_diameter"] = 0.4;
    // Empty strings count as no selection; the other selections agree with the fixture's hardware
    // and sheet.
    const std::vector<std::pair<json, json>> passing = {
        {native_container(), {{"machine_uid", "prusa:core-one-2t"}}},
        {native_container(), {{"machine_uid", ""}, {"nozzle_uid", ""}, {"build_plate_uid", ""}}},
        {native_container(), {{"build_plate_uid", "prusa-sheet:smooth"}}},
        {one_nozzle, {{"nozzle_uid", "nozzle:0.4mm"}}},
    };
    for (const auto& [container, members] : passing) {
        EXPECT_NO_THROW(compose(container, with(prusa_request(), members), prusa_target())) << members;
    }
    // With the fixture's two different nozzles, any single nozzle choice fails. The sheet uid is
    // compared case-sensitively, so SMOOTH is refused where smooth passes.
    const std::vector<std::pair<json, std::string>> failing = {
        {{{"machine_uid", "prusa:core-one"}}, "selected machine differs from source hardware"},
        {{{"nozzle_uid", "nozzle:0.4mm"}}, "selected nozzle differs from source hardware"},
        {{{"nozzle_uid", "nozzle:0.6mm"}}, "selected nozzle differs from source hardware"},
        {{{"build_plate_uid", "prusa-sheet:SMOOTH"}},
         "sheet selection differs from native config; export the selected sheet's config"},
        {{{"native_print_profile_name", "0.15mm QUALITY"}},
         "process preset differs from native configuration; select it in PrusaSlicer and export with --save"},
    };
    for (const auto& [members, message] : failing) {
        EXPECT_THROW_MESSAGE(compose(native_container(), with(prusa_request(), members), prusa_target()),
                             ProjectSettingsError, "PrusaSlicer 3: " + message);
    }
    // A non-string machine_uid throws the library's type_error instead.
    EXPECT_THROW(compose(native_container(), with(prusa_request(), {{"machine_uid", 5}}), prusa_target()),
                 json::type_error);
    // The request's application_version must equal the target's.
    EXPECT_THROW_MESSAGE(compose(native_container(), with(prusa_request(), {{"application_version", "3.0.0"}}),
                                 prusa_target()),
                         ProjectSettingsError, "PrusaSlicer 3: request slicer/version differs from target");
}

TEST(PrusaCompose, ModesAdmitOnlyWhatPreservesTheNativeProject) {
    // Accepted values are the preserving or neutral ones: an empty multi-colour list, one that
    // equals filament_colour, a preserve flag of exactly true and the vornix_native source.
    // source_profile and consumer_type pass the checks whatever their values.
    const std::vector<json> passing = {
        {{"material_mode", "preserve_template"}, {"hardware_mode", "auto"}, {"filament_slot_mode", "preserve"}},
        {{"hardware_mode", "preserve_source"}, {"filament_slot_mode", "auto"}},
        {{"filament_multi_colour", json::array()}},
        {{"filament_multi_colour", {"#112233"}}, {"filament_colour", {"#112233"}}},
        {{"preserve_source_material_settings", true}, {"project_source", "vornix_native"}},
        {{"source_profile", {1, 2}}, {"consumer_type", nullptr}},
    };
    for (const json& members : passing) {
        EXPECT_NO_THROW(compose(native_container(), with(prusa_request(), members), prusa_target())) << members;
    }
    // Any material_uid or material_uids member is refused, even an empty array. A non-string mode
    // fails like a wrong one, a multi-colour list without a matching filament_colour is refused,
    // and the preserve flag must be the boolean true, so 1 fails.
    const std::vector<std::pair<json, std::string>> failing = {
        {{{"material_uid", "m"}}, "use a native material config or per-slot native_settings for Prusa 3"},
        {{{"material_uids", json::array()}}, "use a native material config or per-slot native_settings for Prusa 3"},
        {{{"material_mode", "target_native_preset"}}, "Prusa 3 requires preserve_template material mode"},
        {{{"material_mode", 1}}, "Prusa 3 requires preserve_template material mode"},
        {{{"hardware_mode", "target_binding"}}, "Prusa 3 requires preserved native hardware"},
        {{{"filament_slot_mode", "compact"}},
         "Prusa 3 preserves native hardware slot capacity; slot compaction is not supported"},
        {{{"filament_multi_colour", {"#112233"}}}, "Prusa 3 multi-colour filament metadata is not supported"},
        {{{"preserve_source_material_settings", false}},
         "Prusa 3 preserves native material settings; replace them through explicit native_settings"},
        {{{"preserve_source_material_settings", 1}},
         "Prusa 3 preserves native material settings; replace them through explicit native_settings"},
        {{{"project_source", "template"}}, "unsupported built-in source mode"},
    };
    for (const auto& [members, message] : failing) {
        EXPECT_THROW_MESSAGE(compose(native_container(), with(prusa_request(), members), prusa_target()),
                             ProjectSettingsError, "PrusaSlicer 3: " + message);
    }
}

TEST(PrusaCompose, ProcessOverridesPaletteAndPresetName) {
    // Request names map to native ones: wall_loops becomes perimeters, layer_height keeps its
    // name, and project_preset_name becomes preset.print.name.
    const json request = with(prusa_request(), json::parse(R"({
        "layer_height": 0.15, "process_settings": {"wall_loops": 3},
        "filament_colour": ["#00aa00"], "project_preset_name": "My print"})"));
    const json project = composed_project(compose(native_container(), request, prusa_target()));
    const json& container = project.at("config_containers").at(0);
    const json& print = container.at("configuration").at("print_settings");
    EXPECT_EQ(print.at("layer_height"), 0.15);
    EXPECT_EQ(print.at("perimeters"), 3);
    // The one-entry colour list recolours only slot 0.
    EXPECT_EQ(container.at("configuration").at("filament_settings").at("filament_colour"),
              json({"#00aa00", "#000000"}));
    EXPECT_EQ(container.at("preset").at("print").at("name"), "My print");

    // An unknown top-level override is refused with a tagged message.
    EXPECT_THROW_MESSAGE(compose(native_container(), with(prusa_request(), {{"ironing", true}}), prusa_target()),
                         ProjectSettingsError, "PrusaSlicer 3: unsupported process override 'ironing' [sdk_not_supported]");
    // A process_settings array throws type_error.
    EXPECT_THROW(compose(native_container(), with(prusa_request(), {{"process_settings", {1, 2}}}), prusa_target()),
                 json::type_error);
}

TEST(PrusaCompose, WipeTowerSettingsGoThroughTheTowerPatch) {
    // wipe_tower_x is stored as a float in the first bed's wipe_tower, and y and rotation keep
    // their values of 15 and 0.
    const json moved = composed_project(
        compose(native_container(), with(prusa_request(), {{"wipe_tower_x", 100}}), prusa_target()));
    EXPECT_EQ(moved.at("config_containers").at(0).at("beds").at(0).at("wipe_tower"),
              json({{"x", 100.0}, {"y", 15.0}, {"rotation_angle", 0.0}}));

    // The string "40" becomes a float. Composing the placed project again with only a rotation
    // keeps x and y from the previous pass, so the patch changes only the requested members.
    const json placed = composed_project(compose(
        native_container(), with(prusa_request(), {{"wipe_tower_y", "40"}, {"wipe_tower_rotation_angle", 90}}),
        prusa_target()));
    const json turned = composed_project(
        compose(placed, with(prusa_request(), {{"wipe_tower_rotation_angle", 45}}), prusa_target()));
    const json& tower = turned.at("config_containers").at(0).at("beds").at(0).at("wipe_tower");
    EXPECT_EQ(tower, json({{"x", 15.0}, {"y", 40.0}, {"rotation_angle", 45.0}}));

    // enable_prime_tower "1" becomes print_settings.wipe_tower true, and prime_tower_width becomes
    // wipe_tower_width 35.0.
    const json switched = composed_project(compose(
        native_container(), with(prusa_request(), {{"enable_prime_tower", "1"}, {"prime_tower_width", 35}}),
        prusa_target()));
    const json& print = switched.at("config_containers").at(0).at("configuration").at("print_settings");
    EXPECT_EQ(print.at("wipe_tower"), true);
    EXPECT_EQ(print.at("wipe_tower_width"), 35.0);
    // Booleans accept only true/false or 1/0, so "yes" is refused.
    EXPECT_THROW_MESSAGE(compose(native_container(), with(prusa_request(), {{"enable_prime_tower", "yes"}}),
                                 prusa_target()),
                         ProjectSettingsError, "PrusaSlicer 3: boolean override requires true/false or 1/0");
}

TEST(PrusaCompose, MergeRunsBeforeTheMaterialIdentityCheck) {
    json container = native_container();
    // A four-entry wiping matrix, two slots squared, is placed before merging.
    container["configuration"]["project_settings"]["wiping_volumes_matrix"] = {0, 70, 70, 0};
    const json merge = json::parse(R"([{"source_id": "a", "slots": [
        {"source_slot_id": 0, "slot_name": "PLA", "material_id": "m1", "preview_color": "#FF0000"}]}])");
    // Merging yields merged_slots, with source_slot_id renamed to slot_id, and one mapping per
    // source, while the projection still has two output slots.
    const json result = compose(container, with(prusa_request(), {{"merge_sources", merge}}), prusa_target());
    EXPECT_EQ(result.at("merged_slots"),
              json::parse(R"([{"slot_id": 0, "slot_name": "PLA", "material_id": "m1", "preview_color": "#FF0000"}])"));
    EXPECT_EQ(result.at("source_slot_mappings").at(0).at("source_id"), "a");
    EXPECT_EQ(result.at("slot_projection").at("output_slot_count"), 2u);

    EXPECT_THROW_MESSAGE(
        compose(container, with(prusa_request(), {{"merge_sources", merge}, {"material_uid", "m"}}), prusa_target()),
        ProjectSettingsError, "PrusaSlicer 3: use a native material config or per-slot native_settings for Prusa 3");
    // The empty merge list is reported instead of the material_uid refusal, which shows that
    // merge_sources is checked before the material identity.
    EXPECT_THROW_MESSAGE(compose(container, with(prusa_request(), {{"merge_sources", json::array()}, {"material_uid", "m"}}),
                                 prusa_target()),
                         ProjectSettingsError, "PrusaSlicer 3: merge_sources must be a nonempty array");
}

TEST(PrusaComposeBuiltin, ComposesThePackagedConfigurationWithItsProvenance) {
    // The scan points at the packaged native_project_sources directory.
    NativeCatalogScan catalog{vornix::test::packaged_data_root() / "native_project_sources", std::nullopt};
    const json request =
        with(prusa_request(), {{"machine_uid", "prusa:mk4s-mmu3"}, {"nozzle_uid", "nozzle:0.4mm"}});
    // The built-in path reports process and material provenance. The mk4s-mmu3 source has five
    // material slots, each with the same PLA profile, and five output slots.
    const json result = compose_builtin(request, prusa_target(), catalog);
    EXPECT_EQ(result.at("process_source"), json({{"source_slicer_id", "PrusaSlicer"},
                                                 {"source_application_version", "3.0.0-alpha12"},
                                                 {"source_profile_name", "0.20mm SPEED @MK4S 0.4"}}));
    EXPECT_EQ(result.at("material_source").at("source_profile_names"),
              json(std::vector<std::string>(5, "Prusament PLA @MK4S")));
    EXPECT_EQ(result.at("slot_projection").at("output_slot_count"), 5u);

    // A nozzle with no catalog source fails with a ProjectSettingsError, and only the common
    // prefix is checked.
    EXPECT_THROW_PREFIX(compose_builtin(with(request, {{"nozzle_uid", "nozzle:0.8mm"}}), prusa_target(), catalog),
                        ProjectSettingsError, "PrusaSlicer 3: ");
}

}  // namespace
