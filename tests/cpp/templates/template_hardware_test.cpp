/*
 * Tests validate_template_hardware, which takes a template's settings text, an expected project
 * text and two slicer names, and throws when they disagree. For the shared dialect the tests
 * expect printer_model to be compared first and then nozzle_diameter, with other keys ignored.
 * Nozzle arrays must match in container, length and element type, not only in their text. For
 * native projects the comparison goes through a hardware summary, so some edits pass and a changed
 * nozzle fails. Failures are pinned in order: template JSON, expected JSON, slicer names, and then
 * library type errors for roots that are not objects.
 */
#include "templates/template_hardware.hpp"

#include <gtest/gtest.h>

#include "data/project_settings_error.hpp"
#include "templates/template_import_error.hpp"
#include "prusa/native_project.hpp"
#include "prusa/native_project_fixture.hpp"
#include "test_support.hpp"

namespace vornix {
namespace {

TEST(TemplateHardware, SharedDialectComparesPrinterThenNozzles) {
    const std::string x1 = R"({"printer_model":"X1","nozzle_diameter":["0.4"],"layer_height":"0.2"})";
    EXPECT_NO_THROW(validate_template_hardware(x1, R"({"nozzle_diameter":["0.4"],"printer_model":"X1"})", "BambuStudio",
                                               "BambuStudio"));
    // An empty template passes against a null printer_model, so the test expects an absent key to
    // equal a null one and absent nozzle lists on both sides to match.
    EXPECT_NO_THROW(validate_template_hardware("{}", R"({"printer_model":null})", "OrcaSlicer", "OrcaSlicer"));
    struct Case {
        const char* expected;
        const char* message;
    };
    // The second case shows that a missing printer_model is reported as a printer mismatch. The
    // last two show that a number entry or a bare string fails against an array of strings.
    const std::vector<Case> cases = {
        {R"({"printer_model":"P1S","nozzle_diameter":["0.6"]})", "Custom 3MF template printer does not match the selected printer"},
        {R"({"nozzle_diameter":["0.4"]})", "Custom 3MF template printer does not match the selected printer"},
        {R"({"printer_model":"X1","nozzle_diameter":["0.4","0.4"]})", "Custom 3MF template nozzles do not match the selected nozzles"},
        {R"({"printer_model":"X1","nozzle_diameter":[0.4]})", "Custom 3MF template nozzles do not match the selected nozzles"},
        {R"({"printer_model":"X1","nozzle_diameter":"0.4"})", "Custom 3MF template nozzles do not match the selected nozzles"},
    };
    for (const auto& test_case : cases) {
        EXPECT_THROW_MESSAGE(validate_template_hardware(x1, test_case.expected, "BambuStudio", "BambuStudio"),
                             TemplateImportError, test_case.message);
    }
}

TEST(TemplateHardware, FailuresInStepOrder) {
    EXPECT_THROW_MESSAGE(validate_template_hardware("{", "{", "A", "B"), TemplateImportError,
                         "Custom 3MF template is invalid JSON");
    EXPECT_THROW_MESSAGE(validate_template_hardware("{}", "", "A", "B"), TemplateImportError,
                         "Expected project is invalid JSON");
    // Both texts parse, and the template's X1 would mismatch the empty expected project. The
    // slicer message shows that the names are checked before any hardware comparison.
    EXPECT_THROW_MESSAGE(validate_template_hardware(R"({"printer_model":"X1"})", "{}", "BambuStudio", "OrcaSlicer"),
                         TemplateImportError, "Custom 3MF template slicer does not match the selected slicer");
    // A root that is not an object gets past the message checks and surfaces as the library's
    // type_error rather than a TemplateImportError.
    EXPECT_THROW(validate_template_hardware("[]", "{}", "BambuStudio", "BambuStudio"), nlohmann::json::type_error);
    EXPECT_THROW(validate_template_hardware("{}", "1", "BambuStudio", "BambuStudio"), nlohmann::json::type_error);
}

TEST(TemplateHardware, PrusaProjectsCompareTheirHardwareSummaries) {
    const nlohmann::json expected = test::native_container();
    // The comparison starts from the normalized form against the raw container. The test expects
    // every edit below, including an extra tool and a null feeder, to leave the outcome unchanged.
    nlohmann::json same_hardware = detail::prusa::normalized_project(expected);
    nlohmann::json& container = same_hardware["config_containers"][0];
    container["configuration"]["printer_settings"]["max_print_height"] = 300;
    container["preset"]["hw_config"]["config_name"] = "renamed";
    container["preset"]["hw_config"]["tools"]["2"] = {{"id", "extra"}};
    container["preset"]["hw_config"]["tools"]["0"]["feeder"] = nullptr;
    EXPECT_NO_THROW(validate_template_hardware(same_hardware.dump(), expected.dump(), "PrusaSlicer", "PrusaSlicer"));

    nlohmann::json other_nozzle = expected;
    // Changing the nozzle of one tool on the raw container is enough to fail.
    other_nozzle["preset"]["hw_config"]["tools"]["1"]["features"]["nozzle_diameter"] = "0.8";
    EXPECT_THROW_MESSAGE(validate_template_hardware(other_nozzle.dump(), expected.dump(), "PrusaSlicer", "PrusaSlicer"),
                         TemplateImportError, "Custom Prusa template hardware differs from selected native configuration");
    // An empty object reaches the native project reader, so the error type is ProjectSettingsError
    // and not TemplateImportError.
    EXPECT_THROW_MESSAGE(validate_template_hardware("{}", expected.dump(), "PrusaSlicer", "PrusaSlicer"),
                         ProjectSettingsError,
                         "PrusaSlicer 3: requires one native FFF config container; multi-configuration projects are "
                         "not yet supported");
}

}  // namespace
}  // namespace vornix
