/*
 * Applies a requested material palette to the first config container of a native project.
 * apply_native_material_palette first supplies a default extruder_colour where needed and
 * shape-checks the palette. It then freezes a SlotSnapshot of settings, presets, colours and tool
 * records before anything moves. For each material i in turn, apply_material picks the source slot
 * and checks the tools. It copies that slot's preset, tool material keys and per-slot settings
 * from the snapshot into slot i, then resolves, validates and writes the colour.
 * source_slot_colours finally colours the slots past the palette. PaletteTarget holds references
 * into the project, so every write lands in it directly.
 */
#include "prusa/material_palette.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/json_shapes.hpp"
#include "data/json_text.hpp"
#include "prusa/dialect.hpp"
#include "prusa/hardware_slots.hpp"
#include "prusa/native_numbers.hpp"
#include "prusa/native_overrides.hpp"

namespace vornix::detail::prusa {
namespace {

using nlohmann::json;

// The two tool members that travel with a material to another slot.
constexpr const char* tool_material_keys[] = {"slicer_material", "material_package_instance"};

// The request's member, or an empty array when the request lacks it.
json member_or_empty_array(const json& request, const char* key) {
    const auto member = request.find(key);
    return member == request.end() ? json::array() : *member;
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Checks only the shape: a string of seven characters beginning with '#'. has_hex_digits relies on
// this check having passed, since it drops the first character.
bool has_colour_shape(const json& colour) {
    return colour.is_string() && colour.get_ref<const std::string&>().size() == 7 &&
           colour.get_ref<const std::string&>().front() == '#';
}

// "#12ab3G" has the right shape but fails here on 'G'. Upper-case and lower-case digits both pass.
bool has_hex_digits(const json& colour) {
    const std::string_view digits = std::string_view(colour.get_ref<const std::string&>()).substr(1);
    return std::all_of(digits.begin(), digits.end(), is_hex_digit);
}

// The live parts of the first config container that the palette rewrites.
struct PaletteTarget {
    json& materials;
    json& hw_config;
    json& filament_settings;
    // Refers to project_settings' extruder_colour, which is created or reset before this view is
    // built.
    json& extruder_colour;
};

// The state of the native slots before any material moved, so that one
// material's move never sees another's.
struct SlotSnapshot {
    json filament_settings;
    json materials;
    json extruder_colour;
    json tools;
    // Slot identifiers in physical order; they are the keys into tools for every slot.
    std::vector<std::string> paths;
};

// What the request asks of the palette, after its shape checks.
struct Palette {
    json source_materials;
    json colours;
    json source_slots;
    // The larger of the two list lengths, since either list may be empty: 3 materials with no
    // colours give a count of 3.
    std::size_t count = 0;
};

Palette read_palette(const json& request, std::size_t slot_count) {
    Palette palette{member_or_empty_array(request, "source_materials"), member_or_empty_array(request, "filament_colour"),
                    member_or_empty_array(request, "filament_source_slots")};
    if (!palette.source_materials.is_array() || !palette.colours.is_array()) {
        throw_prusa_settings_error("material palette and colours must be arrays");
    }
    // An empty list may stand beside a non-empty one, but two non-empty lists must match in
    // length.
    if (!palette.source_materials.empty() && !palette.colours.empty() &&
        palette.source_materials.size() != palette.colours.size()) {
        throw_prusa_settings_error("material palette and colour arrays differ in length");
    }
    palette.count = std::max(palette.source_materials.size(), palette.colours.size());
    // The palette may use fewer slots than the hardware has; slots past the count keep their
    // native material.
    if (slot_count < palette.count) {
        throw_prusa_settings_error(
            "selected materials exceed this hardware's native material slots; select an MMU/multi-tool configuration");
    }
    // filament_source_slots may be empty or absent, or else give exactly one entry per material.
    if (!palette.source_slots.is_array() ||
        (!palette.source_slots.empty() && palette.source_slots.size() != palette.count)) {
        throw_prusa_settings_error("source slot mapping must match requested material count");
    }
    return palette;
}

// A material reads from its own slot by default, and a listed non-null entry redirects it. Source
// slots [null, 0] make material 0 keep slot 0 and material 1 take slot 0's material.
std::size_t source_slot(const Palette& palette, std::size_t material, std::size_t slot_count) {
    std::uint64_t slot = material;
    if (material < palette.source_slots.size() && !palette.source_slots[material].is_null()) {
        const std::optional<std::uint64_t> index = json_unsigned_integer(palette.source_slots[material]);
        if (!index) {
            throw_prusa_settings_error("source material slot must be a nonnegative integer");
        }
        slot = *index;
    }
    // The bound is the materials count, which the caller has matched to the physical slot list.
    if (slot >= slot_count) {
        throw_prusa_settings_error("source material slot is out of range");
    }
    return static_cast<std::size_t>(slot);
}

// Single-tool hardware skips this check, so the slots of one tool's feeder remap freely. With
// several tools, there must be as many tools as slots. The tools named by the two numbers must
// also have equal features.
void check_physical_tools(const PaletteTarget& live, const SlotSnapshot& snapshot, std::size_t material,
                          std::size_t slot) {
    const std::uint64_t tool_count = native_count(live.hw_config.at("tool_count"));
    if (tool_count <= 1) {
        return;
    }
    if (tool_count != live.materials.size()) {
        throw_prusa_settings_error("combined multi-tool feeder slot remapping is not yet supported");
    }
    if (snapshot.tools.at(std::to_string(slot)).at("features") !=
        snapshot.tools.at(std::to_string(material)).at("features")) {
        throw_prusa_settings_error(
            "material remapping between different physical tool features requires a native configuration export");
    }
}

// Reads only from the snapshot, so a slot already overwritten by an earlier material still
// supplies its original contents. A swap with source slots [1,0] therefore works.
void move_slot(const PaletteTarget& live, const SlotSnapshot& snapshot, std::size_t material, std::size_t slot) {
    live.materials.at(material) = snapshot.materials.at(slot);
    const json& source_record = snapshot.tools.at(snapshot.paths[slot]);
    json& target_record = live.hw_config.at("tools").at(snapshot.paths[material]);
    // Only members present on the source are copied; a member the source lacks stays on the target
    // as it was.
    for (const char* key : tool_material_keys) {
        if (source_record.is_object() && source_record.contains(key)) {
            target_record[key] = source_record.at(key);
        }
    }
    const std::size_t slot_count = live.materials.size();
    for (auto& [key, per_slot] : live.filament_settings.items()) {
        // Settings arrays of another length are left untouched here, whereas native_slot_snapshot
        // rejects them.
        if (per_slot.is_array() && per_slot.size() == slot_count) {
            per_slot.at(material) = snapshot.filament_settings.at(key).at(slot);
        }
    }
}

// The requested type goes through the contract's type_aliases when that has an entry for it. The
// result must then equal the slot's filament_type exactly, as it stands after move_slot.
void check_material_type(const json& material_type, const json& filament_type, const json& target) {
    const std::string requested = material_type.get<std::string>();
    std::string native = requested;
    const auto contract = target.find("material_settings_contract");
    if (contract != target.end() && contract->is_object()) {
        const auto aliases = contract->find("type_aliases");
        if (aliases != contract->end() && aliases->is_object() && aliases->contains(requested)) {
            native = aliases->at(requested).get<std::string>();
        }
    }
    if (filament_type != native) {
        throw_prusa_settings_error("material type differs from native preset; provide a config exported with that material");
    }
}

// Each key must appear in the material contract's fields and already exist in filament_settings,
// and its validated value replaces entry `material`. filament_colour and filament_type get extra
// checks first.
void apply_native_settings(const json& settings, bool colour_given, json& colour, const PaletteTarget& live,
                           std::size_t material, const json& target) {
    if (!settings.is_object()) {
        throw_prusa_settings_error("per-slot native_settings must be an object");
    }
    for (const auto& [key, value] : settings.items()) {
        if (key == "filament_colour") {
            // When the palette or the entry already gave a colour, the native one must equal it;
            // otherwise the native one becomes the colour.
            if (colour_given && value != colour) {
                throw_prusa_settings_error("conflicting native filament_colour and palette colour");
            }
            colour = value;
        } else if (key == "filament_type" && value != live.filament_settings.at("filament_type").at(material)) {
            throw_prusa_settings_error("material type override differs from native preset; use an exported native config");
        }
        const auto& fields =
            target.at("material_settings_contract").at("fields").get_ref<const json::object_t&>();
        const auto field = fields.find(key);
        if (field == fields.end() || !live.filament_settings.contains(key)) {
            throw_prusa_settings_error("unsupported material override '" + key + "'");
        }
        live.filament_settings.at(key).at(material) = validate_native_override(value, field->second);
    }
}

// The colour of material `material`, after its source material entry has had
// its say (colour, type check, native settings).
json material_colour(const Palette& palette, const PaletteTarget& live, const SlotSnapshot& snapshot,
                     std::size_t material, std::size_t slot, const json& target) {
    const bool colour_listed = material < palette.colours.size();
    // The fallback order is the palette colour for this material, then the source slot's original
    // colour. An entry's own colour then overrides either.
    json colour = colour_listed ? palette.colours[material] : snapshot.extruder_colour.at(slot);
    if (material >= palette.source_materials.size()) {
        return colour;
    }
    const json& entry = palette.source_materials[material];
    if (!entry.is_object()) {
        throw_prusa_settings_error("each source material must be an object");
    }
    const auto own_colour = entry.find("colour");
    if (own_colour != entry.end()) {
        colour = *own_colour;
    }
    const auto material_type = entry.find("material_type");
    if (material_type != entry.end() && !material_type->is_null()) {
        // The type check reads the live filament_type at `material`, which move_slot has just set
        // from the source slot.
        check_material_type(*material_type, live.filament_settings.at("filament_type").at(material), target);
    }
    const auto native_settings = entry.find("native_settings");
    if (native_settings != entry.end()) {
        apply_native_settings(*native_settings, own_colour != entry.end() || colour_listed, colour, live, material,
                              target);
    }
    return colour;
}

// Both lists get the colour, keeping extruder_colour and the filament_colour setting in step.
void set_slot_colour(const PaletteTarget& live, std::size_t slot, const json& colour) {
    live.extruder_colour.at(slot) = colour;
    live.filament_settings.at("filament_colour").at(slot) = colour;
}

void apply_material(const Palette& palette, const PaletteTarget& live, const SlotSnapshot& snapshot,
                    std::size_t material, const json& target) {
    // move_slot must run before material_colour, so that type checks and native settings see and
    // override the moved values rather than being overwritten by them.
    const std::size_t slot = source_slot(palette, material, live.materials.size());
    check_physical_tools(live, snapshot, material, slot);
    move_slot(live, snapshot, material, slot);
    const json colour = material_colour(palette, live, snapshot, material, slot, target);
    // The colour is validated after any native setting has written filament_colour, and
    // set_slot_colour then writes over that entry.
    if (!has_colour_shape(colour)) {
        throw_prusa_settings_error("material colour must be #RRGGBB");
    }
    if (!has_hex_digits(colour)) {
        throw_prusa_settings_error("material colour contains non-hex digits");
    }
    set_slot_colour(live, material, colour);
}

// Keys are slot numbers in JSON text: "3" gives slot 3, while "-1" or "1.5" fail. Slots below the
// palette count are skipped without a colour check, since the palette has already coloured them.
void apply_source_slot_colours(const json& slot_colours, const PaletteTarget& live, std::size_t palette_count) {
    for (const auto& [name, colour] : slot_colours.get_ref<const json::object_t&>()) {
        const json parsed = parse_json_text(name);
        if (!parsed.is_number_unsigned()) {
            throw_prusa_settings_error("source colour slot must be a nonnegative integer");
        }
        const std::uint64_t slot = parsed.get<std::uint64_t>();
        if (slot >= live.materials.size()) {
            throw_prusa_settings_error("source colour slot is out of range");
        }
        if (slot < palette_count) {
            continue;
        }
        if (!has_colour_shape(colour) || !has_hex_digits(colour)) {
            throw_prusa_settings_error("source colour must be #RRGGBB");
        }
        set_slot_colour(live, static_cast<std::size_t>(slot), colour);
    }
}

}  // namespace

void apply_native_material_palette(json& project, const json& request, const json& target) {
    // Only the first container changes. operator[] creates extruder_colour in project_settings
    // when it is absent.
    json& container = project.at("config_containers").at(0);
    json& preset = container.at("preset");
    json& configuration = container.at("configuration");
    auto& project_settings = configuration.at("project_settings").get_ref<json::object_t&>();
    json& extruder_colour = project_settings["extruder_colour"];
    PaletteTarget live{preset.at("materials"), preset.at("hw_config"), configuration.at("filament_settings"),
                       extruder_colour};

    const std::size_t slot_count = live.materials.size();
    // A missing, non-array or wrongly sized colour list is replaced by one default colour per
    // slot. This happens before the palette is read, so the list stays replaced even if later
    // checks fail.
    if (!extruder_colour.is_array() || extruder_colour.size() != slot_count) {
        extruder_colour = json::array();
        for (std::size_t slot = 0; slot < slot_count; ++slot) {
            extruder_colour.push_back("#FF8000");
        }
    }
    const Palette palette = read_palette(request, slot_count);

    std::vector<std::string> paths = native_slot_paths(live.hw_config);
    // The materials list must line up with the physical slot list, because one slot index
    // addresses both.
    if (paths.size() != slot_count) {
        throw_prusa_settings_error("native material slots differ from physical tool/feeder capacity");
    }
    // Copies taken here, after the colour reset and before the first move, are what every material
    // reads from.
    const SlotSnapshot snapshot{live.filament_settings, live.materials, extruder_colour, live.hw_config.at("tools"),
                                std::move(paths)};
    // Materials are applied from 0 upward, and each one writes only its own slot.
    for (std::size_t material = 0; material < palette.count; ++material) {
        apply_material(palette, live, snapshot, material, target);
    }
    // Runs after the palette, so it can only colour slots the palette left alone.
    const auto slot_colours = request.find("source_slot_colours");
    if (slot_colours != request.end()) {
        apply_source_slot_colours(*slot_colours, live, palette.count);
    }
}

}  // namespace vornix::detail::prusa
