/*
 * Reads two JSON documents into plain records and refuses anything malformed with a
 * WipeTowerError. The dialect names the project settings keys that hold each wipe-tower setting,
 * and the settings hold the caller's values. Both parsers first refuse members outside a fixed
 * list, then read fields through shared helpers that enforce text, numeric and finite rules. The
 * dialect's six key names must be distinct and nonempty, and an optional wall_type block adds a
 * seventh key that must differ from them plus a canonical-to-native value mapping. Parsed JSON
 * cannot show a negative zero, so those flags come from the separate marks, matched to positions
 * by array index.
 */
#include "source_prep/wipe_tower_settings.hpp"

#include <cmath>
#include <limits>
#include <set>
#include <string_view>

#include "source_prep/wipe_tower_error.hpp"

namespace vornix::detail {
namespace {

[[noreturn]] void throw_wipe_tower_error(const std::string& message) { throw WipeTowerError(message); }

// The first member, in key order, whose name is not among `known`.
void refuse_unknown_members(const nlohmann::json& object, std::initializer_list<std::string_view> known,
                            const std::string& message_prefix) {
    for (const auto& member : object.items()) {
        bool is_known = false;
        for (const std::string_view name : known) {
            is_known = is_known || member.key() == name;
        }
        // The message names the offending key, so an unexpected "z_key" in a dialect gives
        // "unknown wipe tower dialect field: z_key".
        if (!is_known) {
            throw_wipe_tower_error(message_prefix + member.key());
        }
    }
}

// Shared by dialect key names, the wall_type parts and the settings' wall_type, so every text read
// here is a string with at least one character.
std::string read_dialect_text(const nlohmann::json& value, const std::string& name) {
    if (!value.is_string()) {
        throw_wipe_tower_error("wipe tower dialect field " + name + " must be text");
    }
    std::string text = value.get<std::string>();
    if (text.empty()) {
        throw_wipe_tower_error("wipe tower dialect requires six distinct nonempty field names");
    }
    return text;
}

std::string required_dialect_text(const nlohmann::json& dialect, const std::string& name) {
    // The is_object test comes first, so a non-object dialect reports the missing field instead of
    // failing inside contains.
    if (!dialect.is_object() || !dialect.contains(name)) {
        throw_wipe_tower_error("missing wipe tower dialect field: " + name);
    }
    return read_dialect_text(dialect.at(name), name);
}

double read_tower_number(const nlohmann::json& value, const std::string& name) {
    if (!value.is_number()) {
        throw_wipe_tower_error("wipe tower " + name + " must be numeric");
    }
    const double number = value.get<double>();
    // Refuses NaN and both infinities, since an infinite value's magnitude exceeds the largest
    // finite double; every number returned is finite.
    if (std::isnan(number) || std::abs(number) > std::numeric_limits<double>::max()) {
        throw_wipe_tower_error("wipe tower " + name + " must be finite");
    }
    return number;
}

void read_wall_type(const nlohmann::json& wall_type, WipeTowerDialect& dialect) {
    // Accepts exactly key and values, or those two plus source_url. A block with key, values and a
    // third member "note" has size 3 without source_url and is refused, and an empty values object
    // is refused too.
    const bool well_formed = wall_type.is_object() && (wall_type.size() == 2 || wall_type.size() == 3) &&
                             (wall_type.size() == 2 || wall_type.contains("source_url")) &&
                             wall_type.contains("key") && wall_type.contains("values") &&
                             wall_type.at("values").is_object() && !wall_type.at("values").empty();
    if (!well_formed) {
        throw_wipe_tower_error("wipe tower wall_type requires a key and nonempty values mapping");
    }
    dialect.wall_type_key = read_dialect_text(wall_type.at("key"), "wall_type.key");
    // source_url is only checked to be nonempty text; its value is not stored.
    if (wall_type.contains("source_url")) {
        read_dialect_text(wall_type.at("source_url"), "wall_type.source_url");
    }
    // Compares against the six keys already in the dialect, so this must run after
    // parse_wipe_tower_dialect has read them.
    for (const std::string* key : {&dialect.enabled_key, &dialect.x_key, &dialect.y_key, &dialect.width_key,
                                   &dialect.rotation_key, &dialect.process_difference_key}) {
        if (*key == dialect.wall_type_key) {
            throw_wipe_tower_error("wipe tower wall_type key must differ from the other dialect fields");
        }
    }
    for (const auto& [canonical, native] : wall_type.at("values").items()) {
        // Only the canonical names rib and rectangle are allowed; each native value must be
        // nonempty text.
        if (canonical != "rib" && canonical != "rectangle") {
            throw_wipe_tower_error("unknown wipe tower wall type: " + canonical);
        }
        dialect.wall_type_values[canonical] = read_dialect_text(native, "wall_type.values");
    }
}

WipeTowerPosition read_position(const nlohmann::json& element, const NegativeZeroMarks& marks, std::size_t index) {
    if (!element.is_object()) {
        throw_wipe_tower_error("wipe tower position must be an object");
    }
    refuse_unknown_members(element, {"plate_index", "x_mm", "y_mm"}, "unknown wipe tower position field: ");
    if (!element.contains("plate_index") || !element.contains("x_mm") || !element.contains("y_mm")) {
        throw_wipe_tower_error("wipe tower position requires plate_index, x_mm and y_mm");
    }
    const nlohmann::json& plate_index = element.at("plate_index");
    // Accepts unsigned numbers or signed integers of zero or more. Floating values such as 2.0
    // fail is_number_integer, and -1 fails the sign test, so both are refused.
    const bool nonnegative_integer = plate_index.is_number_unsigned() ||
                                     (plate_index.is_number_integer() && plate_index.get<std::int64_t>() >= 0);
    if (!nonnegative_integer) {
        throw_wipe_tower_error("wipe tower plate_index must be a nonnegative integer");
    }
    WipeTowerPosition position;
    // The test above has ruled out negatives, so the conversion to an unsigned value keeps the
    // number.
    position.plate_index = plate_index.get<std::uint64_t>();
    position.x_mm = read_tower_number(element.at("x_mm"), "x_mm");
    position.y_mm = read_tower_number(element.at("y_mm"), "y_mm");
    // A marks list shorter than the positions array leaves the later positions' flags false.
    if (index < marks.position_marks.size()) {
        position.x_negative_zero = marks.position_marks[index].first;
        position.y_negative_zero = marks.position_marks[index].second;
    }
    return position;
}

// The member, or nullptr when it is absent or null.
const nlohmann::json* present_member(const nlohmann::json& object, const char* key) {
    // Treating null as absent means a member such as "width_mm": null leaves the matching optional
    // empty instead of failing the type checks.
    const auto member = object.find(key);
    return member == object.end() || member->is_null() ? nullptr : &*member;
}

}  // namespace

WipeTowerDialect parse_wipe_tower_dialect(const nlohmann::json& document) {
    if (!document.is_object()) {
        throw_wipe_tower_error("wipe tower dialect must be an object");
    }
    refuse_unknown_members(document,
                           {"enabled_key", "x_key", "y_key", "width_key", "rotation_key", "process_difference_key",
                            "record_process_differences", "wall_type"},
                           "unknown wipe tower dialect field: ");
    WipeTowerDialect dialect;
    dialect.enabled_key = required_dialect_text(document, "enabled_key");
    dialect.x_key = required_dialect_text(document, "x_key");
    dialect.y_key = required_dialect_text(document, "y_key");
    dialect.width_key = required_dialect_text(document, "width_key");
    dialect.rotation_key = required_dialect_text(document, "rotation_key");
    dialect.process_difference_key = required_dialect_text(document, "process_difference_key");
    // When absent, record_process_differences keeps the struct's default of true.
    if (document.contains("record_process_differences")) {
        const nlohmann::json& record = document.at("record_process_differences");
        if (!record.is_boolean()) {
            throw_wipe_tower_error("wipe tower dialect record_process_differences must be boolean");
        }
        dialect.record_process_differences = record.get<bool>();
    }
    // The set merges equal names, so x_key and y_key both "pos" leave five entries and are
    // refused.
    const std::set<std::string> distinct = {dialect.enabled_key, dialect.x_key,        dialect.y_key,
                                            dialect.width_key,   dialect.rotation_key, dialect.process_difference_key};
    if (distinct.size() != 6) {
        throw_wipe_tower_error("wipe tower dialect requires six distinct nonempty field names");
    }
    // Read last because read_wall_type compares its key against the six keys set above.
    if (document.contains("wall_type")) {
        read_wall_type(document.at("wall_type"), dialect);
    }
    return dialect;
}

WipeTowerSettings parse_wipe_tower_settings(const nlohmann::json& document, const NegativeZeroMarks& marks) {
    if (!document.is_object()) {
        throw_wipe_tower_error("wipe tower settings must be an object");
    }
    refuse_unknown_members(document, {"enabled", "wall_type", "width_mm", "rotation_deg", "positions"},
                           "unknown wipe tower settings field: ");
    WipeTowerSettings settings;
    // Here wall_type is a single text; it is not checked against the rib and rectangle names.
    if (const nlohmann::json* wall_type = present_member(document, "wall_type")) {
        settings.wall_type = read_dialect_text(*wall_type, "wall_type");
    }
    if (const nlohmann::json* enabled = present_member(document, "enabled")) {
        if (!enabled->is_boolean()) {
            throw_wipe_tower_error("wipe tower enabled must be boolean");
        }
        settings.enabled = enabled->get<bool>();
    }
    if (const nlohmann::json* width = present_member(document, "width_mm")) {
        settings.width_mm = read_tower_number(*width, "width_mm");
        // The negated test refuses zero and negatives; NaN and infinities were already refused by
        // read_tower_number.
        if (!(*settings.width_mm > 0)) {
            throw_wipe_tower_error("wipe tower width_mm must be finite and positive");
        }
    }
    if (const nlohmann::json* rotation = present_member(document, "rotation_deg")) {
        settings.rotation_deg = read_tower_number(*rotation, "rotation_deg");
        // The negative-zero flag is copied only when a rotation is given; otherwise it stays
        // false.
        settings.rotation_negative_zero = marks.rotation_negative_zero;
    }
    // contains is used here instead of present_member, so "positions": null is not skipped and
    // fails the array check below.
    if (!document.contains("positions")) {
        return settings;
    }
    const nlohmann::json& positions = document.at("positions");
    if (!positions.is_array()) {
        throw_wipe_tower_error("wipe tower positions must be an array");
    }
    for (std::size_t index = 0; index < positions.size(); ++index) {
        // Each element's index is passed so that it picks up the marks pair at the same index.
        settings.positions.push_back(read_position(positions.at(index), marks, index));
    }
    return settings;
}

}  // namespace vornix::detail
