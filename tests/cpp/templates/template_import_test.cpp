/*
 * Tests import_template_metadata end to end on saved template packages built from fixtures,
 * comparing its parsed JSON result. Template holds the package members, and a reset member is
 * passed as absent. with_setting edits or removes one settings key, and import forwards a target,
 * the legacy targets and the hint flag. The cases cover the legacy fixtures importing unchanged,
 * null bed values from silent members, and when the hint accepts a mismatched source. They also
 * cover legacy targets deciding version rules, the order in which failures are reported, and
 * native templates returned normalized with a fixed identity requirement.
 */
#include "templates/template_import.hpp"

#include <gtest/gtest.h>

#include "data/project_settings_error.hpp"
#include "prusa/native_project.hpp"
#include "prusa/native_project_fixture.hpp"
#include "template_fixtures.hpp"
#include "templates/template_import_error.hpp"
#include "test_support.hpp"

namespace vornix {
namespace {

// The members of one saved template, each replaceable or removable.
struct Template {
    std::string settings;
    // Each optional member becomes std::nullopt when reset, which models a package without that
    // member. settings is always passed.
    std::optional<std::string> model;
    std::optional<std::string> slice_info;
    std::optional<std::string> model_settings;
    std::optional<std::string> sidecar;

    // Reads the five members from the fixture directory name, in field order. plate_1.json fills
    // sidecar.
    static Template saved_by(const std::string& name) {
        return {test::template_fixture(name + "/project_settings.config"), test::template_fixture(name + "/3dmodel.model"),
                test::template_fixture(name + "/slice_info.config"),
                test::template_fixture(name + "/model_settings.config"), test::template_fixture(name + "/plate_1.json")};
    }

    nlohmann::json settings_document() const { return nlohmann::json::parse(settings); }
};

// Borrows the stored text. The view is valid only while the Template lives, which covers each
// import call.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// The default legacy argument is evaluated again on every call, so each import reads the six
// fixture targets fresh unless a test passes an edited copy.
nlohmann::json import(const Template& source, const std::string& target, bool hint = false,
                      const std::array<std::string, 6>& legacy = test::legacy_fixture_targets()) {
    return nlohmann::json::parse(import_template_metadata(source.settings, view(source.model), view(source.slice_info),
                                                          view(source.model_settings), view(source.sidecar), target,
                                                          legacy, hint));
}

std::string with_setting(const Template& source, const std::string& key, const nlohmann::json& value) {
    nlohmann::json settings = source.settings_document();
    // A discarded value is the removal sentinel, since a null would be stored as a real value
    // under the key.
    if (value.is_discarded()) {
        settings.erase(key);
    } else {
        settings[key] = value;
    }
    return settings.dump();
}

TEST(TemplateImport, EveryLegacySlicersSavedTemplateImportsUnchanged) {
    // Each tuple pairs a fixture name with the source_slicer and source_version that the import
    // must report. The selected slicer is expected to be the same name.
    const std::vector<std::tuple<std::string, std::string, std::string>> expected = {
        {"bambu-studio", "BambuStudio", "02.08.02.61"},  {"orca-slicer", "OrcaSlicer", "2.4.2"},
        {"qidi-studio", "QIDIStudio", "02.07.02.60"},    {"elegoo-slicer", "ElegooSlicer", "1.5.3.5"},
        {"anycubic-slicer-next", "AnycubicSlicerNext", "2.0.0.3"}, {"snapmaker-orca", "SnapmakerOrca", "2.4.0"},
    };
    for (const auto& [name, slicer, version] : expected) {
        SCOPED_TRACE(name);
        const Template source = Template::saved_by(name);
        const nlohmann::json settings = source.settings_document();
        const nlohmann::json result = import(source, test::fixture_target(name));
        // The expected object shows that settings come back exactly as parsed from the package.
        // Every legacy fixture shares one 0.4 nozzle, two filament slots and the same bed, so only
        // the slicer, version and printer_model vary.
        EXPECT_EQ(result, (nlohmann::json{{"settings", settings},
                                          {"source_slicer", slicer},
                                          {"source_version", version},
                                          {"selected_slicer", slicer},
                                          {"matches_selected_target_identity", true},
                                          {"printer_model", settings.at("printer_model")},
                                          {"nozzle_diameter", {"0.4"}},
                                          {"filament_count", 2},
                                          {"project_bed_type", "Textured PEI Plate"},
                                          {"plate_value", "textured_pei_plate"},
                                          {"sidecar_bed", "Textured PEI Plate"}}));
    }
}

TEST(TemplateImport, AbsentOrSilentMembersGiveNullBedValues) {
    Template source = Template::saved_by("bambu-studio");
    // Removing curr_bed_type is expected to make project_bed_type null.
    source.settings = with_setting(source, "curr_bed_type", nlohmann::json(nlohmann::json::value_t::discarded));
    // A namespaced plate with only plater_id gives a null plate_value. A sidecar whose bed_type is
    // a number gives a null sidecar_bed.
    source.model_settings = R"(<config><v:plate xmlns:v="urn:v"><metadata key="plater_id" value="1"/></v:plate></config>)";
    source.sidecar = R"({"bed_type":3})";
    nlohmann::json result = import(source, test::fixture_target("bambu-studio"));
    EXPECT_EQ(result["project_bed_type"], nullptr);
    EXPECT_EQ(result["plate_value"], nullptr);
    EXPECT_EQ(result["sidecar_bed"], nullptr);

    // With one bed_type valued "a" and a second bed_type with no value, the test expects an empty
    // string rather than null. A sidecar that is an array gives null.
    source.model_settings = R"(<config><plate><metadata key="bed_type" value="a"/><metadata key="bed_type"/></plate></config>)";
    source.sidecar = "[\"Cool Plate\"]";
    result = import(source, test::fixture_target("bambu-studio"));
    EXPECT_EQ(result["plate_value"], "");
    EXPECT_EQ(result["sidecar_bed"], nullptr);

    // With only settings and model left, the bed values are null, and the identity taken from the
    // model still matches the selected target.
    source.model_settings.reset();
    source.sidecar.reset();
    source.slice_info.reset();
    result = import(source, test::fixture_target("bambu-studio"));
    EXPECT_EQ(result["plate_value"], nullptr);
    EXPECT_EQ(result["sidecar_bed"], nullptr);
    EXPECT_EQ(result["matches_selected_target_identity"], true);
}

TEST(TemplateImport, ExplicitHintAcceptsOnlyIdentityOrBambuTemplates) {
    const std::string bambu = test::fixture_target("bambu-studio");
    const std::string orca = test::fixture_target("orca-slicer");
    Template orca_with_bambu_identity = Template::saved_by("bambu-studio");
    // Application names the selected target's slicer, but another metadata entry is expected to
    // resolve the source to a different slicer.
    orca_with_bambu_identity.model = R"(<model><metadata name="Application">BambuStudio-02.08.02.61</metadata>
<metadata name="BambuStudio:3mfVersion">1</metadata><metadata name="OrcaSlicer">2.4.2</metadata></model>)";
    const Template orca_template = Template::saved_by("orca-slicer");
    const Template bambu_template = Template::saved_by("bambu-studio");
    const char* mismatch = "Template source slicer does not match the selected slicer";

    // With the hint set, the mismatched source is accepted because Application matches the
    // selected target. Without the hint, or without that identity as in orca_template, the
    // mismatch message is thrown.
    const nlohmann::json accepted = import(orca_with_bambu_identity, bambu, true);
    EXPECT_EQ(accepted["source_slicer"], "OrcaSlicer");
    EXPECT_EQ(accepted["selected_slicer"], "BambuStudio");
    EXPECT_THROW_MESSAGE(import(orca_with_bambu_identity, bambu, false), TemplateImportError, mismatch);
    EXPECT_THROW_MESSAGE(import(orca_template, bambu, true), TemplateImportError, mismatch);
    // The hint also accepts the first fixture's template into the second target, reporting no
    // identity match and keeping the source's own version.
    const nlohmann::json bambu_into_orca = import(bambu_template, orca, true);
    EXPECT_EQ(bambu_into_orca["matches_selected_target_identity"], false);
    EXPECT_EQ(bambu_into_orca["source_version"], "02.08.02.61");
    EXPECT_THROW_MESSAGE(import(bambu_template, orca, false), TemplateImportError, mismatch);
}

TEST(TemplateImport, LegacyTargetSuppliesVersionRulesBeforeTheSelectedTarget) {
    // The selected FlashStudio target is the only candidate of its slicer.
    Template flash = Template::saved_by("bambu-studio");
    // slice_info is removed below, so the test expects 1.7.18 to come from this Application value
    // once the target's source_identity names it exactly.
    flash.model = R"(<model><metadata name="Application">Flash Studio 1.7.18</metadata></model>)";
    flash.slice_info.reset();
    nlohmann::json target = test::fixture_target_document("flash-studio");
    target["package_dialect"]["source_identity"] = {{"name", "Application"}, {"value", "Flash Studio 1.7.18"}};
    EXPECT_EQ(import(flash, target.dump())["source_version"], "1.7.18");
    // A legacy Bambu target with another identity decides before a selected Bambu target.
    auto legacy = test::legacy_fixture_targets();
    nlohmann::json legacy_bambu = test::fixture_target_document("bambu-studio");
    legacy_bambu["package_dialect"]["source_identity"]["name"] = "Nothing";
    // Slot 0 corresponds to legacy_target_names()[0], so only that one legacy target changes.
    legacy[0] = legacy_bambu.dump();
    Template bambu = Template::saved_by("bambu-studio");
    bambu.slice_info.reset();
    // Title also begins with the slicer prefix. The expected 01.10 shows that the Application
    // entry is the one read.
    bambu.model = R"(<model><metadata name="Application">BambuStudio-01.10</metadata><metadata name="Title">BambuStudio-x</metadata></model>)";
    EXPECT_EQ(import(bambu, test::fixture_target("bambu-studio"), false, legacy)["source_version"], "01.10");
}

// Each case breaks one step and often a later one too, so the expected message shows which check
// runs first.
TEST(TemplateImport, FailuresInStepOrder) {
    const std::string bambu_target = test::fixture_target("bambu-studio");
    const Template good = Template::saved_by("bambu-studio");
    const char* geometry_only = "Import a project 3MF containing printer and material settings, not a geometry-only 3MF";
    struct Case {
        const char* description;
        Template source;
        const char* message;
    };
    // Copies the passing template and applies one edit, so every case differs from good in just
    // the fields it names.
    auto changed = [&](auto change) {
        Template source = good;
        change(source);
        return source;
    };
    const nlohmann::json discarded(nlohmann::json::value_t::discarded);
    // Traced order: empty settings with a bad model give the geometry-only message, so settings
    // are checked before model XML. Invalid model and empty slice_info give invalid XML. With no
    // model, a slice_info without the slicer keyword and broken model_settings, the keyword
    // message wins over model_settings parsing. Empty strings, absent keys, empty arrays, zero and
    // false all count as missing required keys.
    const std::vector<Case> cases = {
        {"empty settings", changed([](Template& t) { t.settings = ""; t.model = "<bad"; }), geometry_only},
        {"settings array", changed([](Template& t) { t.settings = "[]"; }), "3MF project settings must be an object"},
        {"model invalid", changed([](Template& t) { t.model = "<model>"; t.slice_info = ""; }), "The 3MF project contains invalid XML"},
        {"slice info empty", changed([](Template& t) { t.slice_info = ""; }), "The 3MF project contains invalid XML"},
        {"no keyword", changed([](Template& t) { t.model.reset(); t.slice_info = "<config/>"; t.model_settings = "<x>"; }),
         "Save the template as a project in a supported slicer first"},
        {"model settings invalid", changed([](Template& t) { t.model_settings = "<config><plate></config>"; }), geometry_only},
        {"model settings empty", changed([](Template& t) { t.model_settings = ""; t.sidecar = "{"; }), geometry_only},
        {"two plates", changed([](Template& t) {
             // One plain and one namespaced plate count as two. The unparsable sidecar shows that
             // the plate count is checked before the sidecar is read.
             t.model_settings = R"(<config><plate><metadata key="bed_type" value="cool_plate"/></plate>)"
                                R"(<x:plate xmlns:x="urn:x"><metadata key="bed_type" value="cool_plate"/></x:plate></config>)";
             t.sidecar = "{";
         }),
         "Save a single-plate project as the custom template"},
        {"sidecar invalid", changed([&](Template& t) { t.sidecar = "{"; t.settings = "{}"; }), geometry_only},
        {"printer model empty", changed([&](Template& t) { t.settings = with_setting(t, "printer_model", ""); }),
         "3MF template is missing printer_model; save a complete slicer project"},
        {"printer settings absent", changed([&](Template& t) { t.settings = with_setting(t, "printer_settings_id", discarded); }),
         "3MF template is missing printer_settings_id; save a complete slicer project"},
        {"printable area empty", changed([&](Template& t) { t.settings = with_setting(t, "printable_area", nlohmann::json::array()); }),
         "3MF template is missing printable_area; save a complete slicer project"},
        {"printable height zero", changed([&](Template& t) { t.settings = with_setting(t, "printable_height", 0.0); }),
         "3MF template is missing printable_height; save a complete slicer project"},
        {"filament colour empty before nozzle check", changed([&](Template& t) {
             // filament_colour is empty while nozzle_diameter holds a number, and the missing-key
             // message shows that required keys are checked before the nozzle type.
             nlohmann::json settings = t.settings_document();
             settings["filament_colour"] = nlohmann::json::array();
             settings["nozzle_diameter"] = {0.4};
             t.settings = settings.dump();
         }),
         "3MF template is missing filament_colour; save a complete slicer project"},
        {"filament type false", changed([&](Template& t) { t.settings = with_setting(t, "filament_type", false); }),
         "3MF template is missing filament_type; save a complete slicer project"},
        {"nozzle number", changed([&](Template& t) { t.settings = with_setting(t, "nozzle_diameter", {0.4}); }),
         "Template nozzle_diameter must be a nonempty array"},
        {"nozzle text", changed([&](Template& t) { t.settings = with_setting(t, "nozzle_diameter", "0.4"); }),
         "Template nozzle_diameter must be a nonempty array"},
        {"filament settings text", changed([&](Template& t) { t.settings = with_setting(t, "filament_settings_id", "PLA"); }),
         "Template must contain material slots"},
        {"filament type object", changed([&](Template& t) { t.settings = with_setting(t, "filament_type", {{"a", 1}}); }),
         "Template filament_type must match its material slot count"},
        {"filament colour short", changed([&](Template& t) { t.settings = with_setting(t, "filament_colour", {"#FFFFFF"}); }),
         "Template filament_colour must match its material slot count"},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.description);
        EXPECT_THROW_MESSAGE(import(test_case.source, bambu_target), TemplateImportError, test_case.message);
    }
    EXPECT_THROW_MESSAGE(import(good, "nope"), TemplateImportError, "Vornix target is invalid JSON");
    auto legacy = test::legacy_fixture_targets();
    // Emptying one legacy slot makes import fail on target JSON despite the bad model, so legacy
    // targets are parsed before the model's XML.
    legacy[5] = "";
    EXPECT_THROW_MESSAGE(import(changed([](Template& t) { t.model = "<bad"; }), bambu_target, false, legacy),
                         TemplateImportError, "Vornix target is invalid JSON");
    nlohmann::json no_contract = nlohmann::json::parse(bambu_target);
    // Without slicer_id the contract fails with the missing-member message that
    // require_target_text raises.
    no_contract["target_contract"].erase("slicer_id");
    Template snapmaker = Template::saved_by("snapmaker-orca");
    EXPECT_THROW_MESSAGE(import(snapmaker, no_contract.dump()), TemplateImportError, "Vornix target is missing slicer_id");
}

// The slice_info and sidecar texts are neither XML nor JSON, and model_settings is absent. The
// import passing shows that native templates read only settings and the model identity.
Template prusa_template() {
    return {test::native_container().dump(),
            R"(<model xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">)"
            R"(<metadata name="Application">PrusaSlicer-3.0.0-alpha12</metadata></model>)",
            "<not read", std::nullopt, "not read either"};
}

TEST(TemplateImport, PrusaTemplatesComeBackNormalisedWithTheirSummary) {
    const nlohmann::json result = import(prusa_template(), test::fixture_target("prusa-slicer"));
    // Settings come back as normalized_project of the container, with the nozzles and filament
    // count from its summary. The expected object has no project_bed_type, and sidecar_bed is
    // null.
    EXPECT_EQ(result, (nlohmann::json{{"settings", detail::prusa::normalized_project(test::native_container())},
                                      {"source_slicer", "PrusaSlicer"},
                                      {"source_version", "3.0.0-alpha12"},
                                      {"selected_slicer", "PrusaSlicer"},
                                      {"matches_selected_target_identity", true},
                                      {"printer_model", "CORE One"},
                                      {"nozzle_diameter", {"0.4", "0.6"}},
                                      {"filament_count", 2},
                                      {"plate_value", "smooth"},
                                      {"sidecar_bed", nullptr}}));
}

TEST(TemplateImport, PrusaTemplatesNeedANativeProjectAndTheExactIdentity) {
    Template source = prusa_template();
    // An earlier prerelease identity fails, and so does an absent model member, so the identity
    // must match exactly.
    source.model = R"(<model><metadata name="Application">PrusaSlicer-3.0.0-alpha11</metadata></model>)";
    EXPECT_THROW_MESSAGE(import(source, test::fixture_target("prusa-slicer")), TemplateImportError,
                         "Prusa template requires exact 3.0.0-alpha12 project identity");
    source.model.reset();
    EXPECT_THROW_MESSAGE(import(source, test::fixture_target("prusa-slicer")), TemplateImportError,
                         "Prusa template requires exact 3.0.0-alpha12 project identity");
    source = prusa_template();
    // An empty container list passes the object check and reaches the native reader's
    // ProjectSettingsError. A root that is not an object fails earlier with the shared message.
    source.settings = R"({"project":{"version":1},"config_containers":[]})";
    EXPECT_THROW_MESSAGE(import(source, test::fixture_target("prusa-slicer")), ProjectSettingsError,
                         "PrusaSlicer 3: requires one native FFF config container; multi-configuration projects are "
                         "not yet supported");
    source.settings = "[]";
    EXPECT_THROW_MESSAGE(import(source, test::fixture_target("prusa-slicer")), TemplateImportError,
                         "3MF project settings must be an object");
}

}  // namespace
}  // namespace vornix
