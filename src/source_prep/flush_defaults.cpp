/*
 * Fills in the purge-volume settings of a multi-material project from the target dialect's
 * defaults. complete_native_flush_defaults adds a missing load/unload vector and pads the
 * per-nozzle multiplier arrays. Only when no matrix exists does it derive one through
 * flush_matrix_from_load_unload. apply_source_flush_defaults runs it with the project's slot count
 * and, for one slicer id with an explicit palette, rebuilds the matrix from the vector again.
 */
#include "source_prep/flush_defaults.hpp"

#include <string>
#include <vector>

#include "data/json_text.hpp"
#include "source_prep/decimal_text.hpp"
#include "source_prep/difference_lists.hpp"
#include "source_prep/validators.hpp"

namespace vornix::detail {

void flush_matrix_from_load_unload(nlohmann::json& project, std::size_t material_count, std::size_t nozzle_count) {
    if (material_count == 0 || !project.is_object()) {
        return;
    }
    const auto vector = project.find("flush_volumes_vector");
    if (vector == project.end() || !vector->is_array() || vector->size() / 2 != material_count ||
        vector->size() % 2 != 0) {
        return;
    }
    // Checks m*m*n against the cell limit by division, so the product cannot overflow, and counts
    // an n of 0 as 1. Example: m 4 and n 2 give 2^20/4/2 = 131072, far above 4.
    if (material_count > max_flush_matrix_cells / material_count / std::max<std::size_t>(nozzle_count, 1)) {
        project_settings_internal::invalid("project flush volume matrix would exceed " +
                                           std::to_string(max_flush_matrix_cells) + " cells");
    }
    std::vector<double> volumes;
    volumes.reserve(vector->size());
    for (const nlohmann::json& element : *vector) {
        // Each element is read as text by the C-locale prefix reader, so "12.5" and 12.5 both give
        // 12.5, and a non-numeric element throws.
        volumes.push_back(read_decimal_prefix(value_text(element)));
    }
    nlohmann::json matrix = nlohmann::json::array();
    for (std::size_t nozzle = 0; nozzle < nozzle_count; ++nozzle) {
        for (std::size_t row = 0; row < material_count; ++row) {
            for (std::size_t column = 0; column < material_count; ++column) {
                // Cell (row, column) is the row material's first value plus the column material's
                // second, written as text, with "0" on the diagonal. Example: [10,20,30,40] gives
                // 10+40 = 50 at row 0, column 1. Every nozzle repeats the same block.
                matrix.push_back(row == column ? std::string("0")
                                               : dump_json(volumes[2 * row] + volumes[2 * column + 1]));
            }
        }
    }
    // Any existing matrix is replaced.
    project["flush_volumes_matrix"] = std::move(matrix);
}

void complete_native_flush_defaults(nlohmann::json& project, const nlohmann::json& package_dialect,
                                    std::size_t material_count) {
    if (!package_dialect.is_object() || !package_dialect.contains("flush_volume_defaults") || material_count == 0) {
        return;
    }
    const nlohmann::json& defaults = package_dialect.at("flush_volume_defaults");
    const bool matrix_per_nozzle = defaults.value("matrix_per_nozzle", false);
    // A per-nozzle matrix takes its nozzle count from nozzle_diameter, which must then exist.
    const std::size_t nozzle_count = matrix_per_nozzle ? json_element_count(project.at("nozzle_diameter")) : 1;

    if (!project.contains("flush_volumes_vector")) {
        const nlohmann::json& pair = defaults.at("load_unload_volumes");
        nlohmann::json vector = nlohmann::json::array();
        for (std::size_t material = 0; material < material_count; ++material) {
            // The default pair is repeated per material, so [a,b] with 3 materials gives
            // [a,b,a,b,a,b]. A default without exactly two entries yields a vector that the matrix
            // step below refuses.
            for (const nlohmann::json& volume : pair) {
                vector.push_back(volume);
            }
        }
        project["flush_volumes_vector"] = std::move(vector);
    }

    for (const auto& multiplier : defaults.at("nozzle_multipliers").items()) {
        const std::string& key = multiplier.key();
        if (!project.contains(key)) {
            project[key] = repeated_json_array(multiplier.value(), nozzle_count);
            continue;
        }
        nlohmann::json& per_nozzle = project.at(key);
        if (per_nozzle.is_string() || per_nozzle.is_number()) {
            // Earlier releases saved this setting as one value, which the slicer reads as a one-entry list.
            nlohmann::json single = std::move(per_nozzle);
            per_nozzle = nlohmann::json::array({std::move(single)});
        }
        if (!per_nozzle.is_array()) {
            project_settings_internal::invalid("project." + key + " must be an array");
        }
        // A shorter array is padded with the default value, while a longer one is kept as it is.
        while (per_nozzle.size() < nozzle_count) {
            per_nozzle.push_back(multiplier.value());
        }
    }

    if (project.contains("flush_volumes_matrix")) {
        return;
    }
    flush_matrix_from_load_unload(project, material_count, nozzle_count);
    if (!project.contains("flush_volumes_matrix")) {
        project_settings_internal::invalid(
            "project.flush_volumes_vector must contain load/unload volumes for each material");
    }
}

void apply_source_flush_defaults(nlohmann::json& project, const nlohmann::json& request,
                                 const nlohmann::json& target) {
    complete_native_flush_defaults(project, target.at("package_dialect"), project_filament_count(project));
    // A palette counts as explicit when the request lists source_materials, does not merge sources
    // and does not ask to keep the source material settings.
    const bool explicit_palette = request.is_object() && request.contains("source_materials") &&
                                  !request.contains("merge_sources") &&
                                  !request.value("preserve_source_material_settings", false);
    if (explicit_palette && target.at("target_contract").value("slicer_id", std::string()) == "FlashStudio") {
        // The matrix is rebuilt as a single block, overwriting whatever matrix the step above kept
        // or derived.
        flush_matrix_from_load_unload(project, project_filament_count(project), 1);
    }
}

}  // namespace vornix::detail
