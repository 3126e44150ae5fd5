/*
 * Tests compose_effective_settings and assemble_compose_output: which project keys reach the
 * effective settings, the metadata defaults with and without metadata_components, and the refusals
 * for malformed plate or dialect data.
 */
#include <string>

#include "composer/compose_result.hpp"
#include "composer_fixtures.hpp"
#include "data/project_settings_error.hpp"
#include "test_support.hpp"

namespace vornix::test {
namespace {

using nlohmann::json;

// A synthesized plate with an empty uid serves as the build plate in every assembly call below.
const json plate = {{"build_plate_uid", ""}, {"plate_value", "Textured PEI Plate"}, {"sidecar_value", "textured_plate"}};

TEST(ComposerResult, EffectiveSettingsKeepOnlyPresentKeys) {
    const json project = {{"printer_model", "X1C"}, {"filament_diameter", json::array({"1.75"})}, {"unlisted", 1}};
    // The four request fields come first. Of the project, only listed keys are copied, so
    // "unlisted" is dropped.
    EXPECT_EQ(detail::compose_effective_settings(project, "preserve_template", "", "", "plate:pei"),
              (json{{"material_mode", "preserve_template"}, {"machine_uid", ""}, {"nozzle_uid", ""},
                    {"build_plate_uid", "plate:pei"}, {"printer_model", "X1C"},
                    {"filament_diameter", json::array({"1.75"})}}));
}

TEST(ComposerResult, DefaultsWithAndWithoutMetadataComponents) {
    const json project = {{"a", "ü"}};
    // An empty dialect gives identify_id "1", plate_summary false and no seed prefix. The project
    // JSON text keeps ü unescaped.
    const json without = detail::assemble_compose_output(project, json::object(), plate, {{"x_key", "x"}},
                                                         {{"material_mode", "m"}});
    EXPECT_EQ(without, (json{{"project_settings_json", "{\"a\":\"ü\"}"},
                             {"wipe_tower_dialect", {{"x_key", "x"}}},
                             {"build_item_properties", json::object()},
                             {"metadata_defaults",
                              {{"plate_value", "Textured PEI Plate"}, {"sidecar_bed_value", "textured_plate"},
                               {"identify_id", "1"}, {"plate_summary", false}}},
                             {"effective_settings", {{"material_mode", "m"}}}}));

    const json dialect = {{"metadata_components",
                           {{"identify_id", "2"}, {"plate_summary", false}, {"slice_uuid", true},
                            {"slice_uuid_seed_prefix", "vornix"}, {"build_item_properties", {{"printable", "1"}}}}}};
    // slice_uuid true turns plate_summary on even though the components say false. identify_id and
    // the seed prefix are copied as given.
    const json with = detail::assemble_compose_output(project, dialect, plate, json::object(), json::object());
    EXPECT_EQ(with["metadata_defaults"],
              (json{{"plate_value", "Textured PEI Plate"}, {"sidecar_bed_value", "textured_plate"},
                    {"identify_id", "2"}, {"plate_summary", true}, {"slice_uuid_seed_prefix", "vornix"}}));
    EXPECT_EQ(with["build_item_properties"], (json{{"printable", "1"}}));
}

TEST(ComposerResult, Refusals) {
    json no_sidecar = plate;
    no_sidecar.erase("sidecar_value");
    EXPECT_THROW_MESSAGE(detail::assemble_compose_output(json::object(), json::object(), no_sidecar, {}, {}),
                         ProjectSettingsError, "build plate is missing required field 'sidecar_value'");
    // slice_uuid true requires a seed prefix.
    EXPECT_THROW_MESSAGE(
        detail::assemble_compose_output(json::object(), {{"metadata_components", {{"slice_uuid", true}}}}, plate, {}, {}),
        ProjectSettingsError, "metadata components is missing required field 'slice_uuid_seed_prefix'");
    EXPECT_THROW_MESSAGE(detail::assemble_compose_output(
                             json::object(), {{"metadata_components", {{"build_item_properties", "x"}}}}, plate, {}, {}),
                         ProjectSettingsError,
                         "package dialect metadata_components.build_item_properties must be an object");
    // A text "true" for slice_uuid raises the library's type_error, not ProjectSettingsError.
    EXPECT_THROW(detail::assemble_compose_output(json::object(), {{"metadata_components", {{"slice_uuid", "true"}}}},
                                                 plate, {}, {}),
                 nlohmann::json::type_error);
}

}  // namespace
}  // namespace vornix::test
