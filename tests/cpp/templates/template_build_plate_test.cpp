/*
 * Tests resolve_template_build_plate, which takes the target JSON text, a default build plate uid
 * and three optional candidates (model plate value, sidecar value, project value). It returns the
 * chosen build plate binding as JSON text. For the bambu-studio fixture, the first candidate that
 * is present, non-empty and not "Default" must match a binding, or the call throws
 * TemplateImportError; with no usable candidate the default binding is used. The prusa-slicer
 * fixture builds its sheet binding from the project value instead. cool_plate and textured_plate
 * are the bindings the bambu-studio fixture is expected to return.
 */
#include "templates/template_build_plate.hpp"

#include <gtest/gtest.h>

#include "template_fixtures.hpp"
#include "templates/template_import_error.hpp"
#include "test_support.hpp"

namespace vornix {
namespace {

// One binding holds its uid and one spelling per candidate source.
const nlohmann::json cool_plate = {{"build_plate_uid", "cool-plate"},
                                   {"project_value", "Cool Plate"},
                                   {"plate_value", "cool_plate"},
                                   {"sidecar_value", "Cool Plate"}};
const nlohmann::json textured_plate = {{"build_plate_uid", "textured-pei"},
                                       {"project_value", "Textured PEI Plate"},
                                       {"plate_value", "textured_pei_plate"},
                                       {"sidecar_value", "Textured PEI Plate"}};

using Value = std::optional<std::string_view>;

nlohmann::json resolve(const std::string& target, std::string_view default_uid, Value model, Value sidecar,
                       Value project) {
    return nlohmann::json::parse(resolve_template_build_plate(target, default_uid, model, sidecar, project));
}

TEST(TemplateBuildPlate, FirstUsableCandidateDecides) {
    const std::string target = test::fixture_target("bambu-studio");
    struct Case {
        const char* description;
        Value model;
        Value sidecar;
        Value project;
        nlohmann::json expected;
    };
    // Model values are compared with plate_value, sidecar values with sidecar_value and project
    // values with project_value. "Default", empty and absent candidates are skipped, and with
    // nothing left and no uid given, the fixture's default is textured-pei.
    const std::vector<Case> cases = {
        {"model plate first", "cool_plate", "Textured PEI Plate", "Textured PEI Plate", cool_plate},
        {"Default model plate: sidecar", "Default", "Cool Plate", "Textured PEI Plate", cool_plate},
        {"empty and absent: project", "", std::nullopt, "Cool Plate", cool_plate},
        {"nothing usable: Textured PEI default", std::nullopt, "", "Default", textured_plate},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.description);
        EXPECT_EQ(resolve(target, "", test_case.model, test_case.sidecar, test_case.project), test_case.expected);
    }
    // A given default uid picks its binding when no candidate is given.
    EXPECT_EQ(resolve(target, "cool-plate", std::nullopt, std::nullopt, std::nullopt), cool_plate);
}

TEST(TemplateBuildPlate, UnboundValuesAndMissingDefaultsFail) {
    const std::string target = test::fixture_target("bambu-studio");
    // The first usable candidate decides even when it matches nothing and later ones would match,
    // and matching is case-sensitive, as "cool plate" shows.
    EXPECT_THROW_MESSAGE(resolve(target, "", "smooth_plate", "Cool Plate", "Cool Plate"), TemplateImportError,
                         "Custom 3MF template has unsupported build plate 'smooth_plate'");
    EXPECT_THROW_MESSAGE(resolve(target, "", std::nullopt, "cool plate", std::nullopt), TemplateImportError,
                         "Custom 3MF template has unsupported build plate 'cool plate'");
    EXPECT_THROW_MESSAGE(resolve(target, "engineering-plate", std::nullopt, std::nullopt, std::nullopt),
                         TemplateImportError, "Vornix target is missing its default build plate");

    nlohmann::json document = nlohmann::json::parse(target);
    // Null bindings give neither a default nor a match for a plate value.
    document["build_plate_bindings"] = nullptr;
    EXPECT_THROW_MESSAGE(resolve(document.dump(), "", std::nullopt, std::nullopt, std::nullopt), TemplateImportError,
                         "Vornix target is missing its default build plate");
    EXPECT_THROW_MESSAGE(resolve(document.dump(), "", "cool_plate", std::nullopt, std::nullopt), TemplateImportError,
                         "Custom 3MF template has unsupported build plate 'cool_plate'");
    // Bindings given as an object are visited in key order; a visited entry must carry the compared text.
    document["build_plate_bindings"] = {{"b", textured_plate}, {"a", {{"plate_value", 1}}}};
    EXPECT_THROW_MESSAGE(resolve(document.dump(), "", "textured_pei_plate", std::nullopt, std::nullopt),
                         TemplateImportError, "Vornix target is missing plate_value");
    document["build_plate_bindings"] = {{"b", textured_plate}, {"a", {{"plate_value", "cool_plate"}}}};
    EXPECT_THROW_MESSAGE(resolve(document.dump(), "", "cool_plate", std::nullopt, std::nullopt), TemplateImportError,
                         "Vornix target is missing build_plate_uid");
    document.erase("build_plate_bindings");
    // A target without a bindings member throws the library's out_of_range, not
    // TemplateImportError.
    EXPECT_THROW(resolve(document.dump(), "", std::nullopt, std::nullopt, std::nullopt), nlohmann::json::out_of_range);
    EXPECT_THROW_MESSAGE(resolve("", "", std::nullopt, std::nullopt, std::nullopt), TemplateImportError,
                         "Vornix target is invalid JSON");
}

TEST(TemplateBuildPlate, PrusaSheetComesFromTheProjectValue) {
    const std::string prusa = test::fixture_target("prusa-slicer");
    // Model and sidecar values are ignored. The uid is "prusa-sheet:" plus the project value, and
    // all three value fields repeat it.
    EXPECT_EQ(resolve(prusa, "", "ignored", "ignored", "smooth"),
              (nlohmann::json{{"build_plate_uid", "prusa-sheet:smooth"},
                              {"project_value", "smooth"},
                              {"plate_value", "smooth"},
                              {"sidecar_value", "smooth"}}));
    EXPECT_EQ(resolve(prusa, "prusa-sheet:smooth", std::nullopt, std::nullopt, "smooth")["build_plate_uid"],
              "prusa-sheet:smooth");
    // A default uid naming another sheet fails instead of being replaced.
    EXPECT_THROW_MESSAGE(resolve(prusa, "prusa-sheet:textured", std::nullopt, std::nullopt, "smooth"),
                         TemplateImportError, "Prusa template sheet differs from the selected native sheet");
    // An absent or empty project value fails even when model and sidecar values are present.
    for (const Value project : {Value(), Value("")}) {
        EXPECT_THROW_MESSAGE(resolve(prusa, "", "smooth", "smooth", project), TemplateImportError,
                             "Prusa sheet resolution requires the native project's sheet type");
    }
}

}  // namespace
}  // namespace vornix
