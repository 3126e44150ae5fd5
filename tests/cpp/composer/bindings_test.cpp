/*
 * Tests the composer binding helpers. find_target_binding picks an entry from a named array;
 * resolve_target_bindings checks a machine, nozzle and build plate against canonical and target
 * data; resolve_source_plate chooses or synthesizes the source plate entry. Each case checks the
 * chosen entry or the exact ProjectSettingsError text.
 */
#include <string>
#include <vector>

#include "composer/bindings.hpp"
#include "composer_fixtures.hpp"
#include "data/project_settings_error.hpp"
#include "test_support.hpp"

namespace vornix::test {
namespace {

using nlohmann::json;

TEST(ComposerBindings, FindsTheLastMatchOrRefusesDuplicates) {
    // The array mixes a non-object entry, a non-text nozzle_uid, and two entries with nozzle n2,
    // so skipping, filtering and duplicates are all exercised.
    const json document = detail::parse_json_text(R"json({"machine_bindings": [
      "not an object",
      {"machine_uid": "m", "nozzle_uid": "n1", "tag": 1},
      {"machine_uid": "m", "nozzle_uid": 4},
      {"machine_uid": "m", "nozzle_uid": "n2", "tag": 2},
      {"machine_uid": "m", "nozzle_uid": "n2", "tag": 3}
    ]})json");
    // With no filter and false, the last entry with machine_uid 'm' is returned, and its tag is 3.
    EXPECT_EQ(detail::find_target_binding(document, "machine_bindings", "machine_uid", "m", {}, false).at("tag"), 3);
    // The n1 filter leaves a single entry, so it is returned even though the duplicate check is
    // on.
    EXPECT_EQ(detail::find_target_binding(document, "machine_bindings", "machine_uid", "m", {{"nozzle_uid", "n1"}},
                                          true)
                  .at("tag"),
              1);
    // Both n2 entries match, and with true the call refuses instead of picking the last one.
    EXPECT_THROW_MESSAGE(
        detail::find_target_binding(document, "machine_bindings", "machine_uid", "m", {{"nozzle_uid", "n2"}}, true),
        ProjectSettingsError, "target data has multiple machine_bindings bindings for machine_uid='m'");
    // No entry has n3, which is reported with the key and value that were searched.
    EXPECT_THROW_MESSAGE(
        detail::find_target_binding(document, "machine_bindings", "machine_uid", "m", {{"nozzle_uid", "n3"}}, true),
        ProjectSettingsError, "target data has no machine_bindings binding for machine_uid='m'");
    // A missing array and a non-array value give separate messages.
    EXPECT_THROW_MESSAGE(detail::find_target_binding(document, "materials", "material_uid", "x", {}, false),
                         ProjectSettingsError, "target data is missing required field 'materials'");
    EXPECT_THROW_MESSAGE(detail::find_target_binding(json{{"materials", "x"}}, "materials", "material_uid", "x", {},
                                                     false),
                         ProjectSettingsError, "target data.materials must be an array");
}

TEST(ComposerBindings, CanonicalAndTargetSupportChecks) {
    struct Case {
        const char* machine;
        const char* nozzle;
        const char* plate;
        std::string message;
    };
    json canonical = fixture_canonical();
    // The integer 7 sits next to the text uid, and the target's first machine binding accepts only
    // plate:pei.
    canonical["machines"][0]["supported_nozzle_uids"] = json::array({7, "nozzle:0.4"});
    json target = fixture_target();
    target["machine_bindings"][0]["supported_build_plate_uids"] = json::array({"plate:pei"});
    // Each case breaks one check while the earlier ones pass, in order: the target machine
    // binding, the canonical nozzle, the canonical plate, then the target plate.
    const std::vector<Case> cases = {
        {"machine:none", "nozzle:0.4", "plate:pei", "target data has no machines binding for machine_uid='machine:none'"},
        {"machine:x1c", "nozzle:0.6", "plate:pei", "canonical machine does not support the requested nozzle 'nozzle:0.6'"},
        {"machine:x1c", "nozzle:0.4", "plate:smooth",
         "canonical machine does not support the requested build plate 'plate:smooth'"},
        {"machine:x1c", "nozzle:0.4", "plate:cool",
         "target machine/nozzle does not support the requested build plate 'plate:cool'"},
    };
    for (const Case& test_case : cases) {
        EXPECT_THROW_MESSAGE(
            detail::resolve_target_bindings(canonical, target, test_case.machine, test_case.nozzle, test_case.plate),
            ProjectSettingsError, test_case.message);
    }
    // The valid combination resolves to the target's machine and plate bindings.
    const auto bindings = detail::resolve_target_bindings(canonical, target, "machine:x1c", "nozzle:0.4", "plate:pei");
    EXPECT_EQ(bindings.machine_binding->at("source_profile_name"), "X1C 0.4 nozzle");
    EXPECT_EQ(bindings.build_plate_binding->at("plate_value"), "textured_pei_plate");

    // Without its plate list, the canonical machine is refused rather than given a permissive
    // default.
    canonical["machines"][0].erase("supported_build_plate_uids");
    EXPECT_THROW_MESSAGE(
        detail::resolve_target_bindings(canonical, target, "machine:x1c", "nozzle:0.4", "plate:pei"),
        ProjectSettingsError, "canonical machine is missing required field 'supported_build_plate_uids'");
}

TEST(ComposerBindings, SourcePlateFromRequestBedTypeOrSynthesis) {
    json without_pei = fixture_target();
    // Erasing index 0 removes the PEI binding that the default case relies on.
    without_pei["build_plate_bindings"].erase(0);
    struct Case {
        json project;
        json request;
        bool pei_binding;
        json expected;
    };
    const json pei = fixture_target()["build_plate_bindings"][0];
    const json cool = fixture_target()["build_plate_bindings"][1];
    // In order, the cases cover: a request uid overrides curr_bed_type; curr_bed_type selects the
    // cool binding; neither picks PEI; an unknown bed type is synthesized with an empty uid; and
    // without a PEI binding a Textured PEI entry is synthesized.
    const std::vector<Case> cases = {
        {{{"curr_bed_type", "Textured PEI Plate"}}, {{"build_plate_uid", "plate:cool"}}, true, cool},
        {{{"curr_bed_type", "Cool Plate"}}, json::object(), true, cool},
        {json::object(), json::object(), true, pei},
        {{{"curr_bed_type", "Engineering Plate"}},
         json::object(),
         true,
         {{"build_plate_uid", ""}, {"project_value", "Engineering Plate"}, {"plate_value", "Engineering Plate"},
          {"sidecar_value", "Textured PEI Plate"}}},
        {json::object(),
         json::object(),
         false,
         {{"build_plate_uid", ""}, {"project_value", "Textured PEI Plate"}, {"plate_value", "Textured PEI Plate"},
          {"sidecar_value", "textured_plate"}}},
    };
    for (const Case& test_case : cases) {
        const json& target = test_case.pei_binding ? fixture_target() : without_pei;
        EXPECT_EQ(detail::resolve_source_plate(test_case.project, test_case.request, target), test_case.expected)
            << test_case.project.dump();
    }
    // An empty request uid is an error, not a fall-back to curr_bed_type.
    EXPECT_THROW_MESSAGE(detail::resolve_source_plate(json::object(), {{"build_plate_uid", ""}}, fixture_target()),
                         ProjectSettingsError, "request.build_plate_uid must be non-empty text");
}

}  // namespace
}  // namespace vornix::test
