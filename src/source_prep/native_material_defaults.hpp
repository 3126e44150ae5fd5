#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// The per-material steps of a source project composition: which source slot
// each palette entry takes its values from, and writing those values (or the
// built-in PETG values) into every per-slot array.
namespace vornix::detail {

struct SourceMaterialRecord {
    std::string material_type;
    std::string name_piece;
    std::optional<std::size_t> source_slot;
    bool petg_family = false;
    bool requested = false;
    bool petg_defaults_allowed = true;
};

SourceMaterialRecord source_material_record(const nlohmann::json& palette_entry, const nlohmann::json& source);

void apply_native_material_defaults(nlohmann::json& project, const nlohmann::json& source,
                                    const std::vector<SourceMaterialRecord>& records, bool force,
                                    bool record_differences, std::size_t offset, std::string_view list_key,
                                    std::size_t trailing);

void apply_flashstudio_filament_defaults(nlohmann::json& project, std::size_t slot_count);

}  // namespace vornix::detail
