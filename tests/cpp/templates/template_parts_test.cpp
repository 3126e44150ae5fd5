/*
 * Checks template_import_parts, which reads a target document given as JSON text and answers with
 * JSON text mapping six package parts to their paths. One fixture has its package_dialect paths
 * copied as they stand. Another gets fixed paths but must still carry package_dialect. Removing
 * members in pairs pins which missing member is reported first.
 */
#include "templates/template_parts.hpp"

#include <gtest/gtest.h>

#include "template_fixtures.hpp"
#include "templates/template_import_error.hpp"
#include "test_support.hpp"

namespace vornix {
namespace {

TEST(TemplateImportParts, SharedDialectPathsComeFromTheTargetUnchanged) {
    nlohmann::json target = test::fixture_target_document("bambu-studio");
    // An empty path and one with a parent step both come back unchanged, so the paths are neither
    // checked nor normalized.
    target["package_dialect"]["settings_parts"]["plate_sidecar"] = "";
    target["package_dialect"]["settings_parts"]["slice_info"] = "/odd/../path";
    EXPECT_EQ(nlohmann::json::parse(template_import_parts(target.dump())),
              (nlohmann::json{{"source_model", "3D/3dmodel.model"},
                              {"project_settings", "Metadata/project_settings.config"},
                              {"model_settings", "Metadata/model_settings.config"},
                              {"slice_info", "/odd/../path"},
                              {"plate_sidecar", ""},
                              {"wipe_tower_placement", "Metadata/wipe_tower_placement.json"}}));
}

TEST(TemplateImportParts, PrusaTargetGetsFixedPathsButNeedsItsPackageDialect) {
    const std::string prusa = test::fixture_target("prusa-slicer");
    // Compared as raw text rather than parsed, so the sorted key order and compact spacing of the
    // output are pinned as well.
    EXPECT_EQ(template_import_parts(prusa),
              R"({"model_settings":"Metadata/PrusaSlicer3_project.json","plate_sidecar":"",)"
              R"("project_settings":"Metadata/PrusaSlicer3_project.json","slice_info":"",)"
              R"("source_model":"3D/3dmodel.model","wipe_tower_placement":"Metadata/wipe_tower_placement.json"})");
    nlohmann::json target = nlohmann::json::parse(prusa);
    // The fixed paths above don't come from package_dialect, yet its absence still fails.
    target.erase("package_dialect");
    EXPECT_THROW_MESSAGE(template_import_parts(target.dump()), TemplateImportError,
                         "Vornix target is missing package_dialect");
}

TEST(TemplateImportParts, FirstMissingMemberInReadingOrderIsNamed) {
    const nlohmann::json complete = test::fixture_target_document("bambu-studio");
    struct Case {
        nlohmann::json::json_pointer removed;
        nlohmann::json::json_pointer also_removed;
        const char* message;
    };
    // Each case removes two members, and the message names only the last key of the one read
    // first. The pairs pin the order: settings_parts before metadata_components, source before
    // project_settings, and the wipe_tower_placement object before plate_sidecar but plate_sidecar
    // before that object's path.
    const std::vector<Case> cases = {
        {"/package_dialect/metadata_components/wipe_tower_placement"_json_pointer,
         "/package_dialect/settings_parts/plate_sidecar"_json_pointer, "Vornix target is missing wipe_tower_placement"},
        {"/package_dialect/settings_parts"_json_pointer, "/package_dialect/metadata_components"_json_pointer,
         "Vornix target is missing settings_parts"},
        {"/package_dialect/metadata_components/model_relationships/source"_json_pointer,
         "/package_dialect/settings_parts/project_settings"_json_pointer, "Vornix target is missing source"},
        {"/package_dialect/settings_parts/plate_sidecar"_json_pointer,
         "/package_dialect/metadata_components/wipe_tower_placement/path"_json_pointer,
         "Vornix target is missing plate_sidecar"},
    };
    for (const auto& test_case : cases) {
        nlohmann::json target = complete;
        for (const auto& pointer : {test_case.removed, test_case.also_removed}) {
            // Erasing through the parent needs the parent to exist, so no pair may remove an
            // ancestor before its own descendant.
            target.at(pointer.parent_pointer()).erase(pointer.back());
        }
        EXPECT_THROW_MESSAGE(template_import_parts(target.dump()), TemplateImportError, test_case.message);
    }
    // A top-level array is reported as missing package_dialect rather than as a type error.
    EXPECT_THROW_MESSAGE(template_import_parts("[]"), TemplateImportError, "Vornix target is missing package_dialect");
    EXPECT_THROW_MESSAGE(template_import_parts("{\"a\":"), TemplateImportError, "Vornix target is invalid JSON");
    nlohmann::json odd_format = complete;
    odd_format["project_format"] = 3;
    // A number in project_format escapes as the library's own type_error, not as
    // TemplateImportError.
    EXPECT_THROW(template_import_parts(odd_format.dump()), nlohmann::json::type_error);
}

}  // namespace
}  // namespace vornix
