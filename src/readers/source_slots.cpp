/*
 * Turns a source project into an ordered list of material slot records. The slot count starts at
 * the longest of the project's three per-slot arrays, with a minimum of one. It grows when parts
 * in the model settings XML name higher extruders, and the first part naming an extruder gives
 * that slot its name. Each slot then gets a material id (from filament_ids, then
 * filament_settings_id, then a generated id), a name and a normalized preview colour. The public
 * entry points validate the target first and route a native target through its own project reader
 * instead.
 */
#include "readers/source_slots.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "data/json_text.hpp"
#include "data/slot_bound.hpp"
#include "prusa/dialect.hpp"
#include "prusa/native_project.hpp"
#include "prusa/project_summary.hpp"
#include "readers/reader_checks.hpp"
#include "source_prep/ascii_text.hpp"
#include "templates/template_values.hpp"

namespace vornix {
namespace detail {
namespace {

using nlohmann::json;
using tinyxml2::XMLElement;

// Used for a colour that is missing, not text, empty or not seven characters after normalizing.
constexpr const char* fallback_colour = "#CCCCCC";

// A positive decimal number that fits a signed 64-bit integer, with an
// optional '+' and blanks around it; anything else names no extruder.
std::optional<std::uint64_t> extruder_number(std::string_view text) {
    // Examples: " +12 " gives 12. "0", "-3", "1.5", "+" and "" give nothing.
    const std::string trimmed = trim_space(text);
    std::string_view digits = trimmed;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    // limit is 9223372036854775807. A text such as "9223372036854775808" exceeds it and gives
    // nothing instead of wrapping.
    constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checks value*10 + digit <= limit without overflowing: for integers this holds exactly
        // when value <= floor((limit - digit) / 10).
        if (value > (limit - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    // Extruders are numbered from 1, so "0" and "000" name no slot.
    if (value < 1) {
        return std::nullopt;
    }
    return value;
}

// The name and extruder text of a part, from its direct "metadata" children;
// a later entry of the same key replaces an earlier one.
void read_part_metadata(const XMLElement& part, std::optional<std::string>& name,
                        std::optional<std::string>& extruder) {
    // Only direct children are scanned; metadata nested deeper under the part is ignored.
    for (const XMLElement* child = part.FirstChildElement(); child != nullptr; child = child->NextSiblingElement()) {
        if (!has_exact_name(*child, "metadata")) {
            continue;
        }
        const char* key = child->Attribute("key");
        const char* value = child->Attribute("value");
        // An entry missing either attribute is skipped rather than treated as empty.
        if (key == nullptr || value == nullptr) {
            continue;
        }
        if (std::string_view(key) == "name") {
            name = value;
        } else if (std::string_view(key) == "extruder") {
            extruder = value;
        }
    }
}

// A part without both a name and a valid extruder number is skipped silently. An extruder number
// above the bound throws.
void claim_slot(const XMLElement& part, std::vector<std::optional<std::string>>& slot_names) {
    std::optional<std::string> name;
    std::optional<std::string> extruder;
    read_part_metadata(part, name, extruder);
    if (!name || !extruder) {
        return;
    }
    const std::optional<std::uint64_t> number = extruder_number(*extruder);
    if (!number) {
        return;
    }
    // The bound is checked before resizing, so a huge extruder number cannot force a huge
    // allocation.
    if (const auto failure = slot_number_bound_failure(*number, "Metadata/model_settings.config part extruder")) {
        throw_source_material_slots_error(*failure);
    }
    // Extruder 1 maps to slot 0. The number is at least 1, so the subtraction cannot underflow.
    const std::size_t index = static_cast<std::size_t>(*number - 1);
    if (index >= slot_names.size()) {
        // Growing adds unnamed slots. Example: a list of 2 and extruder 5 gives 5 entries, with
        // slots 2 and 3 still empty.
        slot_names.resize(index + 1);
    }
    // The first claimant wins. Later parts naming the same extruder do not replace its name.
    if (!slot_names[index]) {
        slot_names[index] = std::move(*name);
    }
}

// Each entry of a per-slot array becomes a slot record, some hundreds of
// times its size in the text, so the project's slots are bounded like the
// extruders its parts name.
void check_slot_array_bound(const json& array, std::string_view key) {
    if (const auto failure = slot_list_bound_failure(array.size(), "project_settings." + std::string(key))) {
        throw_source_material_slots_error(*failure);
    }
}

std::string generated_material_id(std::size_t index) {
    // Example: index 3 gives "GFA03" and index 12 gives "GFA12". Only single-digit indexes get the
    // padding zero.
    return std::string(index < 10 ? "GFA0" : "GFA") + std::to_string(index);
}

std::string preview_colour(const json& colours, std::size_t index) {
    if (index >= colours.size() || !colours[index].is_string()) {
        return fallback_colour;
    }
    std::string colour = trim_space(colours[index].get_ref<const std::string&>());
    if (colour.empty()) {
        return fallback_colour;
    }
    // "ff8800" becomes "#FF8800". Results of any other length, such as "#FFF" or "#FF880080", fall
    // back to grey.
    if (colour.front() != '#') {
        colour.insert(colour.begin(), '#');
    }
    colour = to_upper_copy(std::move(colour));
    return colour.size() == 7 ? colour : fallback_colour;
}

}  // namespace

// Reads target.package_dialect.settings_parts and keeps its model_settings and project_settings
// texts. The context strings give the path in any failure message.
json read_settings_parts(const json& target) {
    const json& dialect = required_object_member(target, "package_dialect", "target");
    const json& parts = required_object_member(dialect, "settings_parts", "target.package_dialect");
    const char* context = "target.package_dialect.settings_parts";
    json result = json::object();
    result["model_settings"] = required_text_member(parts, "model_settings", context);
    result["project_settings"] = required_text_member(parts, "project_settings", context);
    return result;
}

// Recursion also enters parts themselves, so nested parts are claimed too, in pre-order document
// order.
void collect_part_extruder_metadata(const XMLElement& element, std::vector<std::optional<std::string>>& slot_names) {
    for (const XMLElement* child = element.FirstChildElement(); child != nullptr; child = child->NextSiblingElement()) {
        if (has_exact_name(*child, "part")) {
            claim_slot(*child, slot_names);
        }
        collect_part_extruder_metadata(*child, slot_names);
    }
}

json extract_slots_from_model_settings(const json& project, std::string_view model_settings_xml,
                                       tinyxml2::XMLDocument& document) {
    const json colours = optional_array_member(project, "filament_colour");
    const json material_ids = optional_array_member(project, "filament_ids");
    const json preset_names = optional_array_member(project, "filament_settings_id");
    // All three arrays are bounded before the XML is parsed, so an oversized array fails without a
    // parse.
    check_slot_array_bound(colours, "filament_colour");
    check_slot_array_bound(material_ids, "filament_ids");
    check_slot_array_bound(preset_names, "filament_settings_id");
    // Example: 3 colours, 2 ids and no presets give 3 slots; no arrays at all give 1 slot.
    const std::size_t initial_count =
        std::max<std::size_t>({colours.size(), material_ids.size(), preset_names.size(), 1});

    if (!parse_xml_member(document, model_settings_xml)) {
        throw_source_material_slots_error("Metadata/model_settings.config is malformed");
    }
    std::vector<std::optional<std::string>> slot_names(initial_count);
    collect_part_extruder_metadata(*document.RootElement(), slot_names);

    json slots = json::array();
    for (std::size_t index = 0; index < slot_names.size(); ++index) {
        // A slot without a filament id falls back to its preset name at the same index.
        std::optional<std::string> material_id = optional_text_at(material_ids, index);
        if (!material_id) {
            material_id = optional_text_at(preset_names, index);
        }
        const std::optional<std::string>& name = slot_names[index];
        json record = json::object();
        record["slot_id"] = index;
        record["material_id"] = material_id ? std::move(*material_id) : generated_material_id(index);
        // An empty name counts as no name. Example: unnamed slot 0 becomes "Slot 1".
        record["slot_name"] = name && !name->empty() ? *name : "Slot " + std::to_string(index + 1);
        record["preview_color"] = preview_colour(colours, index);
        slots.push_back(std::move(record));
    }
    return slots;
}

}  // namespace detail

std::string extract_source_material_slots(std::string_view project_json, std::string_view model_settings_xml,
                                          std::string_view target_json) {
    const nlohmann::json target = detail::parse_labelled_json(target_json, "target data");
    // The target is checked before the project text is parsed.
    detail::read_settings_parts(target);
    nlohmann::json project = detail::parse_project_settings_config(project_json);
    if (detail::prusa::is_target(target)) {
        // A native target never reads model_settings_xml.
        return detail::dump_json(detail::prusa::material_slots(detail::prusa::normalized_project(std::move(project))));
    }
    // The document is local because only the slot list leaves this function.
    tinyxml2::XMLDocument document;
    return detail::dump_json(detail::extract_slots_from_model_settings(project, model_settings_xml, document));
}

std::string source_material_settings_parts(std::string_view target_json) {
    return detail::dump_json(detail::read_settings_parts(detail::parse_labelled_json(target_json, "target data")));
}

}  // namespace vornix
