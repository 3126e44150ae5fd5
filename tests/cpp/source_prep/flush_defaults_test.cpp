/*
 * Checks how flush volumes are filled in from a target dialect's flush_volume_defaults.
 * complete_native_flush_defaults writes flush_volumes_vector by repeating the default load/unload
 * volumes per material when the project has none, then derives flush_volumes_matrix from it. When
 * matrix_per_nozzle is set, it writes one block per nozzle and fills per-nozzle multiplier arrays.
 * flush_matrix_from_load_unload caps the matrix size, and apply_source_flush_defaults uses the
 * request and target contract to decide whether a source matrix is rebuilt.
 */
#include <string>

#include "data/project_settings_error.hpp"
#include "source_prep/flush_defaults.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::ProjectSettingsError;
using namespace vornix::detail;

// Expected error text whenever the vector cannot be read as one load/unload pair per material.
const std::string no_matrix_message = "project.flush_volumes_vector must contain load/unload volumes for each material";

json dialect_with(json defaults) { return json{{"flush_volume_defaults", std::move(defaults)}}; }

// Two text volumes of 70 and no multipliers, the plainest defaults.
const json text_defaults = {{"load_unload_volumes", {"70", "70"}}, {"nozzle_multipliers", json::object()}};

// Nothing changes when the dialect has no defaults, whether it is an object or an array, or when
// the material count is zero.
TEST(CompleteNativeFlushDefaults, LeavesProjectsWithoutDefaultsOrMaterialsAlone) {
    const json project = {{"filament_type", {"PLA"}}};
    for (const auto& [dialect, materials] : {std::pair{json::object(), std::size_t{1}},
                                             std::pair{json::array(), std::size_t{1}},
                                             std::pair{dialect_with(text_defaults), std::size_t{0}}}) {
        json copy = project;
        complete_native_flush_defaults(copy, dialect, materials);
        EXPECT_EQ(copy, project);
    }
}

TEST(CompleteNativeFlushDefaults, WritesVectorAndDerivesTheMatrix) {
    json project = json::object();
    // Three materials repeat the pair three times. Each off-diagonal cell is 70 + 70, written as
    // "140.0", and the diagonal is "0".
    complete_native_flush_defaults(project, dialect_with(text_defaults), 3);
    EXPECT_EQ(project.at("flush_volumes_vector"), (json{"70", "70", "70", "70", "70", "70"}));
    EXPECT_EQ(project.at("flush_volumes_matrix"),
              (json{"0", "140.0", "140.0", "140.0", "0", "140.0", "140.0", "140.0", "0"}));

    // Row j adds material j's first volume to column i's second volume.
    json pairs = {{"flush_volumes_vector", {1, "2", "30", 400}}};
    complete_native_flush_defaults(pairs, dialect_with(text_defaults), 2);
    EXPECT_EQ(pairs.at("flush_volumes_matrix"), (json{"0", "401.0", "32.0", "0"}));

    // An existing matrix is kept, even though a single cell cannot fit three materials.
    json wrong_size_matrix = {{"flush_volumes_vector", {"1", "2"}}, {"flush_volumes_matrix", {"9"}}};
    complete_native_flush_defaults(wrong_size_matrix, dialect_with(text_defaults), 3);
    EXPECT_EQ(wrong_size_matrix.at("flush_volumes_matrix"), (json{"9"}));
}

// The missing multiplier "a" is filled with its default for each of the two nozzles, "b" [5] is
// padded with 2, and "c", already longer than the nozzle count, is left as is. Each nozzle gets
// its own 2-by-2 block with 10 + 20 = 30.0 off the diagonal.
TEST(CompleteNativeFlushDefaults, PerNozzleBlocksAndMultipliers) {
    const json defaults = {{"matrix_per_nozzle", true},
                           {"load_unload_volumes", {"10", "20"}},
                           {"nozzle_multipliers", {{"a", "1"}, {"b", 2}, {"c", "x"}}}};
    json project = {{"nozzle_diameter", {"0.4", "0.6"}}, {"b", {5}}, {"c", {"p", "q", "r"}}};
    complete_native_flush_defaults(project, dialect_with(defaults), 2);
    EXPECT_EQ(project.at("a"), (json{"1", "1"}));
    EXPECT_EQ(project.at("b"), (json{5, 2}));
    EXPECT_EQ(project.at("c"), (json{"p", "q", "r"}));
    EXPECT_EQ(project.at("flush_volumes_matrix"), (json{"0", "30.0", "30.0", "0", "0", "30.0", "30.0", "0"}));

    // A project of an earlier release stores one value: it is the first nozzle's entry.
    json scalar_multipliers = {{"nozzle_diameter", {"0.4", "0.6"}}, {"a", "1.5"}, {"b", 3}};
    complete_native_flush_defaults(scalar_multipliers, dialect_with(defaults), 2);
    EXPECT_EQ(scalar_multipliers.at("a"), (json{"1.5", "1"}));
    EXPECT_EQ(scalar_multipliers.at("b"), (json{3, 2}));
    // Null, boolean and object multiplier values are refused, and the message names the key.
    for (const json& bad : {json(nullptr), json(true), json::object()}) {
        json multiplier = {{"nozzle_diameter", {"0.4"}}, {"a", bad}};
        EXPECT_THROW_MESSAGE(complete_native_flush_defaults(multiplier, dialect_with(defaults), 2),
                             ProjectSettingsError, "project.a must be an array");
    }
    // A per-nozzle dialect reads nozzle_diameter, so a project without it makes json throw
    // out_of_range.
    json no_nozzles = json::object();
    EXPECT_THROW(complete_native_flush_defaults(no_nozzles, dialect_with(defaults), 2), json::out_of_range);
}

// Three default volumes repeated for two materials give six entries, not a pair per material, so
// no matrix can be derived.
TEST(CompleteNativeFlushDefaults, RefusesVectorsThatCannotGiveAMatrix) {
    json project = json::object();
    const json triple = {{"load_unload_volumes", {"1", "2", "3"}}, {"nozzle_multipliers", json::object()}};
    EXPECT_THROW_MESSAGE(complete_native_flush_defaults(project, dialect_with(triple), 2), ProjectSettingsError,
                         no_matrix_message);
    // The vector has already been written when the error is raised.
    EXPECT_EQ(project.at("flush_volumes_vector").size(), 6u);

    // A null or non-numeric volume throws invalid_argument, and "1e400" overflows and throws
    // out_of_range.
    for (const json& bad : {json{nullptr, "1"}, json{"mm", "1"}}) {
        json bad_vector = {{"flush_volumes_vector", bad}};
        EXPECT_THROW(complete_native_flush_defaults(bad_vector, dialect_with(text_defaults), 1),
                     std::invalid_argument);
    }
    json huge = {{"flush_volumes_vector", {"1e400", "1"}}};
    EXPECT_THROW(complete_native_flush_defaults(huge, dialect_with(text_defaults), 1), std::out_of_range);
}

// The matrix grows with the square of the material count; a vector of a few
// thousand entries must not be able to exhaust memory.
TEST(FlushMatrixFromLoadUnload, RefusesAMatrixBeyondTheCellLimit) {
    // 2048 materials would need 2048 × 2048 = 4,194,304 cells, four times the 1,048,576 limit.
    const std::size_t materials = 2048;
    json project = {{"flush_volumes_vector", json(std::vector<std::string>(2 * materials, "1"))}};
    EXPECT_THROW_MESSAGE(flush_matrix_from_load_unload(project, materials, 1), ProjectSettingsError,
                         "project flush volume matrix would exceed 1048576 cells");
    // With one material, the call neither throws nor writes a matrix for this vector.
    flush_matrix_from_load_unload(project, 1, 1);
    EXPECT_FALSE(project.contains("flush_volumes_matrix"));
}

// A rebuild happens only when the target's slicer_id is FlashStudio and the request names
// source_materials without merge_sources and without preserve_source_material_settings set to
// true.
TEST(ApplySourceFlushDefaults, RebuildsFlashStudioMatricesForExplicitPalettes) {
    const json source = {{"filament_type", {"PLA", "PLA"}},
                         {"flush_volumes_vector", {"1", "2", "30", "400"}},
                         {"flush_volumes_matrix", {"9", "9", "9", "9"}}};
    const json flash = {{"package_dialect", dialect_with(text_defaults)},
                        {"target_contract", {{"slicer_id", "FlashStudio"}}}};
    const json palette = {{"source_materials", json::array()}};
    // The source vector's pairs (1, 2) and (30, 400) give 401.0 and 32.0, replacing the stored 9s.
    const json rebuilt = {"0", "401.0", "32.0", "0"};
    struct Case {
        json request;
        json target;
        bool rebuilds;
    };
    json other_slicer = flash;
    other_slicer["target_contract"]["slicer_id"] = "OrcaSlicer";
    const Case cases[] = {
        {palette, flash, true},
        {{{"source_materials", json::array()}, {"preserve_source_material_settings", false}}, flash, true},
        {json::object(), flash, false},
        {{{"source_materials", json::array()}, {"merge_sources", json::array()}}, flash, false},
        {{{"source_materials", json::array()}, {"preserve_source_material_settings", true}}, flash, false},
        {palette, other_slicer, false},
        {palette, {{"package_dialect", json::object()}, {"target_contract", json::object()}}, false},
    };
    for (const Case& c : cases) {
        json project = source;
        apply_source_flush_defaults(project, c.request, c.target);
        EXPECT_EQ(project.at("flush_volumes_matrix"), c.rebuilds ? rebuilt : source.at("flush_volumes_matrix"))
            << c.request << c.target;
    }
    json project = source;
    // An empty target makes a json at() lookup throw out_of_range.
    EXPECT_THROW(apply_source_flush_defaults(project, palette, json::object()), json::out_of_range);
}

}  // namespace

namespace {

// Every packaged target whose dialect has flush defaults must give a two-material, one-nozzle
// project a four-entry vector and a 2-by-2 matrix with "0" on the diagonal. The completed count
// keeps a directory with no such target from passing silently.
TEST(ApplySourceFlushDefaults, CompletesTwoMaterialProjectsForEveryPackagedTarget) {
    std::size_t completed = 0;
    for (const auto& file :
         std::filesystem::directory_iterator(vornix::test::packaged_data_root() / "translations" / "targets")) {
        const json target = json::parse(std::ifstream(file.path()));
        if (!target.contains("package_dialect") || !target.at("package_dialect").contains("flush_volume_defaults")) {
            continue;
        }
        json project = {{"filament_type", {"PLA", "PETG"}}, {"nozzle_diameter", {"0.4"}}};
        apply_source_flush_defaults(project, json::object(), target);
        EXPECT_EQ(project.at("flush_volumes_vector").size(), 4u) << file.path();
        const json& matrix = project.at("flush_volumes_matrix");
        ASSERT_EQ(matrix.size(), 4u) << file.path();
        EXPECT_EQ(matrix.at(0), "0");
        EXPECT_EQ(matrix.at(3), "0");
        ++completed;
    }
    EXPECT_GT(completed, 0u);
}

}  // namespace
