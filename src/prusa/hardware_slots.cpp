/*
 * Works out the physical slot list of a native hardware config and reads or rewrites per-slot data
 * through it. native_slot_paths walks tools in number order and expands each feeder tool into its
 * numbered slots. A slot's position in that list is its slot index: native_slot_snapshot uses it
 * to pick entry i of every filament_settings array, the material preset and the owning tool's
 * record. remap_object_extruders turns object-level extruder numbers (1-based, 0 for the default)
 * into output numbers through a source-to-output table, reading each number with
 * native_slot_index. The two-argument snapshot rebuilds the slot list on every call; the
 * three-argument form reuses a list computed once.
 */
#include "prusa/hardware_slots.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>

#include "data/json_shapes.hpp"
#include "prusa/dialect.hpp"
#include "prusa/native_numbers.hpp"
#include "source_prep/json_values.hpp"

namespace vornix::detail::prusa {
namespace {

// Matches the bare "extruder" member and any member whose name ends in "_extruder", so
// "support_material_extruder" matches while "extruders" does not.
bool is_extruder_key(std::string_view key) {
    constexpr std::string_view suffix = "_extruder";
    return key == "extruder" || key.ends_with(suffix);
}

}  // namespace

std::uint64_t native_slot_index(const nlohmann::json& value) {
    // An unsigned index beyond the signed range would read as negative.
    const std::optional<std::uint64_t> index = json_unsigned_integer(value);
    if (index && *index <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return *index;
    }
    throw_prusa_settings_error("slot index must be a nonnegative integer");
}

// Tool ids are the decimal text of 0 to tool_count-1, and each must exist in tools. With
// tool_count 2, tool 0 carrying a 3-slot feeder and tool 1 plain, the paths are "0.0", "0.1",
// "0.2", "1".
std::vector<std::string> native_slot_paths(const nlohmann::json& hw_config) {
    std::vector<std::string> paths;
    for (std::uint64_t tool = 0; tool < native_count(hw_config.at("tool_count")); ++tool) {
        const std::string tool_id = std::to_string(tool);
        const nlohmann::json& tools = hw_config.at("tools");
        const nlohmann::json& record = tools.at(tool_id);
        // A record that is not an object counts as a plain tool, because contains is false for
        // anything but an object.
        if (!record.is_object() || !record.contains("feeder")) {
            paths.push_back(tool_id);
            continue;
        }
        // With 4 tool records and 1 path already listed, a feeder may claim at most 3 slots. The
        // min keeps the subtraction from wrapping once the paths outnumber the records.
        const std::uint64_t slot_count = native_count(record.at("feeder").at("slot_count"));
        // Every feeder slot has its own record, so the slots of all feeders
        // together never outnumber the records; refusing more keeps forged
        // counts, one per tool, from exhausting memory.
        if (slot_count > tools.size() - std::min<std::size_t>(paths.size(), tools.size())) {
            throw_prusa_settings_error("feeder slot count exceeds the hardware's tool records");
        }
        for (std::uint64_t slot = 0; slot < slot_count; ++slot) {
            paths.push_back(tool_id + "." + std::to_string(slot));
        }
    }
    return paths;
}

// Convenience form that rebuilds the slot list from the container's own hw_config on every call.
nlohmann::json native_slot_snapshot(const nlohmann::json& container, std::uint64_t slot_index) {
    return native_slot_snapshot(container, native_slot_paths(container.at("preset").at("hw_config")), slot_index);
}

nlohmann::json native_slot_snapshot(const nlohmann::json& container, const std::vector<std::string>& paths,
                                    std::uint64_t slot_index) {
    const nlohmann::json& preset = container.at("preset");
    const nlohmann::json& hw_config = preset.at("hw_config");
    // The index is checked against the slot list before any settings are read, so an out-of-range
    // index fails with this message rather than with an array error.
    if (slot_index >= paths.size()) {
        throw_prusa_settings_error("source material index exceeds native hardware capacity");
    }
    const auto index = static_cast<std::size_t>(slot_index);
    nlohmann::json values = nlohmann::json::object();
    const auto& filament_settings =
        container.at("configuration").at("filament_settings").get_ref<const nlohmann::json::object_t&>();
    // Every filament_settings member must be an array with exactly one entry per slot. A scalar
    // member, or an array of another length, aborts the snapshot instead of being skipped.
    for (const auto& [key, per_slot] : filament_settings) {
        if (!per_slot.is_array() || per_slot.size() != paths.size()) {
            throw_prusa_settings_error("native filament field has an inconsistent slot count: " + key);
        }
        values[key] = per_slot.at(index);
    }
    // The slot's own record is keyed by its full path, such as "0.1", while the features come from
    // the owning tool, which is the text before the first '.'. For a plain tool "1", find returns
    // npos and substr keeps the whole id.
    const std::string& slot_id = paths[index];
    const nlohmann::json& tools = hw_config.at("tools");
    const nlohmann::json& slot_record = tools.at(slot_id);
    nlohmann::json snapshot = nlohmann::json::object();
    // The materials array is indexed by the same slot position, and at throws when it is shorter
    // than the slot list.
    snapshot["preset"] = preset.at("materials").at(index);
    snapshot["values"] = std::move(values);
    snapshot["tool_features"] = tools.at(slot_id.substr(0, slot_id.find('.'))).at("features");
    snapshot["slicer_material"] = member_or_null(slot_record, "slicer_material");
    snapshot["material_package_instance"] = member_or_null(slot_record, "material_package_instance");
    return snapshot;
}

// Extruder numbers are 1-based: a value n reads mapping entry n-1, and the stored result is that
// output index plus one. With mapping [2,0], extruder 1 becomes 3 and extruder 2 becomes 1.
void remap_object_extruders(nlohmann::json& settings, const nlohmann::json& source_object,
                            std::uint64_t output_slot_count) {
    if (!source_object.is_object() || !source_object.contains("source_slot_output_indexes") || !settings.is_object()) {
        return;
    }
    const auto& output_indexes =
        source_object.at("source_slot_output_indexes").get_ref<const nlohmann::json::array_t&>();
    for (auto& [key, value] : settings.items()) {
        if (!is_extruder_key(key)) {
            continue;
        }
        const std::uint64_t extruder = native_slot_index(value);
        if (extruder == 0) {
            continue;
        }
        // n may equal the mapping length, because entry n-1 is then the last entry.
        if (extruder > output_indexes.size()) {
            throw_prusa_settings_error("source object references an absent material slot");
        }
        const std::uint64_t output_index = native_slot_index(output_indexes[static_cast<std::size_t>(extruder - 1)]);
        // The output index must fall below both the record's own output_slot_count and the
        // caller's count. Counts 3 and 2 give a limit of 2, so output index 2 fails.
        const std::uint64_t limit =
            std::min(native_slot_index(source_object.at("output_slot_count")), output_slot_count);
        if (output_index >= limit) {
            throw_prusa_settings_error("source object uses a material absent from the selected merge palette");
        }
        // Each nonzero value is written back as an unsigned number, whatever JSON number type it
        // had before.
        value = output_index + 1;
    }
}

}  // namespace vornix::detail::prusa
