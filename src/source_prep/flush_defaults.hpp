#pragma once

#include <cstddef>

#include <nlohmann/json.hpp>

// Purge volumes of a multi-material project: `flush_volumes_vector` (a
// load/unload pair per material) and `flush_volumes_matrix` (one m x m block
// of texts per nozzle), completed from the package dialect's
// `flush_volume_defaults`.
namespace vornix::detail {

// The largest matrix that is ever derived; a larger one is refused rather
// than exhausting memory.
inline constexpr std::size_t max_flush_matrix_cells = std::size_t{1} << 20;

// Adds a missing vector, the per-nozzle members and, when the project has
// none, the matrix derived from the vector.
void complete_native_flush_defaults(nlohmann::json& project, const nlohmann::json& package_dialect,
                                    std::size_t material_count);

// complete_native_flush_defaults with the target's dialect; a FlashStudio
// target with an explicit palette also gets its matrix rebuilt from the vector.
void apply_source_flush_defaults(nlohmann::json& project, const nlohmann::json& request,
                                 const nlohmann::json& target);

// Writes the matrix derived from a vector of exactly 2 x m values; any other
// project is left unchanged.
void flush_matrix_from_load_unload(nlohmann::json& project, std::size_t material_count, std::size_t nozzle_count);

}  // namespace vornix::detail
