#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "composer/merge_sources.hpp"

// The per-slot arrays, slot-pair matrices and difference list of a merge.
namespace vornix::detail {

// A merged matrix holds N x N cells per nozzle block: the merged palette is
// bounded before anything of that size is built, and the cells of a matrix by
// the flush defaults' own bound.
inline constexpr std::size_t max_merged_slots = 256;

struct MergedArrays {
    nlohmann::json project;
    nlohmann::json merged_slots;
    std::size_t merged_slot_count = 0;
};

MergedArrays merge_filament_arrays(const MergeSourceSet& set, const nlohmann::json& merge_dialect,
                                   const nlohmann::json& transition_defaults);

nlohmann::json merge_slot_field(const MergeSourceSet& set, const std::string& key, const nlohmann::json& rule,
                                std::size_t group_size, bool broadcast, std::vector<std::set<std::string>>& token_sets,
                                const nlohmann::json& defaults);

nlohmann::json merge_matrix_field(const MergeSourceSet& set, const std::string& key, std::size_t group_size,
                                  const nlohmann::json& defaults);

std::size_t merge_slot_width(const nlohmann::json& project, const std::string& key, std::size_t count,
                             std::size_t group_size, bool square, bool broadcast, const std::string& name);

bool has_singleton_difference_list(const std::string& list_key, const MergeSource& source);

}  // namespace vornix::detail
