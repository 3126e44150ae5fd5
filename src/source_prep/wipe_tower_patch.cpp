/*
 * Parses the project, tower settings and dialect documents, then writes the requested tower values
 * into the project under the dialect's keys and returns compact JSON; a target dialect recognized
 * by prusa::is_target is delegated to prusa::patch_tower instead. Parsed numbers lose the spelling
 * -0, so a set of small scanners re-read the raw settings text to mark negative-zero plate
 * indexes, rotation and coordinates, and pass those marks to parse_wipe_tower_settings. Each key
 * written is gathered in a set, which record_changed_keys appends to the first difference-list
 * entry when the dialect asks for it.
 */
#include "source_prep/wipe_tower_patch.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "data/json_text.hpp"
#include "prusa/dialect.hpp"
#include "prusa/tower_patch.hpp"
#include "source_prep/decimal_text.hpp"
#include "source_prep/wipe_tower_error.hpp"
#include "source_prep/wipe_tower_settings.hpp"

namespace vornix {
namespace {

using detail::is_negative_zero_literal;
using detail::skip_json_whitespace;

[[noreturn]] void throw_wipe_tower_error(const std::string& message) { throw WipeTowerError(message); }

// Only the settings and dialect refuse repeated member names; the project is parsed without that
// check. Library parse errors are rethrown as WipeTowerError with an "invalid JSON: " prefix.
nlohmann::json parse_tower_json(std::string_view text, bool refuse_repeated_members) {
    std::optional<std::string> repeated;
    nlohmann::json document;
    try {
        document = refuse_repeated_members ? detail::parse_json_noting_repeats(text, repeated)
                                           : detail::parse_json_text(text);
    } catch (const nlohmann::json::exception& error) {
        throw WipeTowerError(std::string("invalid JSON: ") + error.what());
    }
    if (repeated) {
        throw WipeTowerError("duplicate JSON field: " + *repeated);
    }
    return document;
}

// The scanners below read the settings text, which has already parsed (so it
// nests at most as deep as the JSON reader allows); each answers false when
// the text does not continue as expected.

bool scan_json_string(std::string_view text, std::size_t& position, std::string& decoded) {
    if (position >= text.size() || text[position] != '"') {
        return false;
    }
    std::size_t end = position + 1;
    // Steps two bytes after each backslash so that an escaped quote does not end the scan; the
    // slice, quotes included, is then decoded by the JSON reader, so the text "a\"b" yields a"b.
    while (end < text.size() && text[end] != '"') {
        end += text[end] == '\\' ? 2 : 1;
    }
    if (end >= text.size()) {
        return false;
    }
    try {
        decoded = detail::parse_json_text(text.substr(position, end + 1 - position)).get<std::string>();
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    // The position moves past the closing quote only when decoding succeeded; on failure it is
    // left at the opening quote.
    position = end + 1;
    return true;
}

bool skip_expected(std::string_view text, std::size_t& position, char expected) {
    skip_json_whitespace(text, position);
    if (position < text.size() && text[position] == expected) {
        ++position;
        return true;
    }
    return false;
}

bool at_char(std::string_view text, std::size_t position, char c) {
    return position < text.size() && text[position] == c;
}

// A number, true, false or null: up to a delimiter, white space or the end.
bool skip_json_scalar(std::string_view text, std::size_t& position) {
    const std::size_t start = position;
    // Stops at a comma, a closing bracket or brace, or before white space, so for "12 ," it
    // consumes 12 and leaves the space for skip_expected. Nothing consumed, e.g. at a ',', answers
    // false.
    while (position < text.size() && std::string_view(",]}").find(text[position]) == std::string_view::npos) {
        std::size_t after_space = position;
        skip_json_whitespace(text, after_space);
        if (after_space != position) {
            break;
        }
        ++position;
    }
    return position > start;
}

// Reads the items of the array or object at `position` (just past its opening
// bracket) up to `close`; each call of `read_item` must step past one item.
template <typename ReadItem>
bool scan_json_items(std::string_view text, std::size_t& position, char close, const ReadItem& read_item) {
    skip_json_whitespace(text, position);
    // An empty container such as [] or { } is accepted without calling read_item.
    if (at_char(text, position, close)) {
        ++position;
        return true;
    }
    while (true) {
        skip_json_whitespace(text, position);
        if (!read_item()) {
            return false;
        }
        // After each item, the closing bracket ends the container and a comma continues it; any
        // other character fails the scan.
        if (skip_expected(text, position, close)) {
            return true;
        }
        if (!skip_expected(text, position, ',')) {
            return false;
        }
    }
}

// Reads the members of the object at `position` (just past its '{'); for each
// member `on_member` gets the name and the position of the value, and must
// step past the value.
template <typename OnMember>
bool scan_object_members(std::string_view text, std::size_t& position, const OnMember& on_member) {
    return scan_json_items(text, position, '}', [&] {
        std::string name;
        // The member name is decoded, so an escaped spelling of a name matches the same as the
        // plain one.
        if (!scan_json_string(text, position, name) || !skip_expected(text, position, ':')) {
            return false;
        }
        skip_json_whitespace(text, position);
        return on_member(name, position);
    });
}

// Walks one JSON value; `on_member` sees each object member (its name and the
// position of its value) before the value is walked, and stops the walk by
// answering true, which sets `stopped`.
template <typename OnMember>
bool walk_json_value(std::string_view text, std::size_t& position, const OnMember& on_member, bool& stopped) {
    skip_json_whitespace(text, position);
    if (position >= text.size()) {
        return false;
    }
    // Once stopped is set, walk_nested answers false, so each enclosing scanner unwinds at once;
    // callers tell this false apart from a real failure by reading stopped.
    const auto walk_nested = [&] { return walk_json_value(text, position, on_member, stopped) && !stopped; };
    std::string name;
    switch (text[position]) {
    case '"':
        return scan_json_string(text, position, name);
    case '[':
        ++position;
        return scan_json_items(text, position, ']', walk_nested);
    case '{':
        ++position;
        return scan_object_members(text, position, [&](const std::string& member, std::size_t value_position) {
            // on_member runs before the value is walked, so it sees the value's first character at
            // value_position.
            stopped = on_member(member, value_position);
            return !stopped && walk_nested();
        });
    default:
        return skip_json_scalar(text, position);
    }
}

bool skip_json_value(std::string_view text, std::size_t& position) {
    bool stopped = false;
    // The callback never stops the walk, so this just steps over one value of any kind.
    return walk_json_value(text, position, [](const std::string&, std::size_t) { return false; }, stopped);
}

// A `plate_index` written -0 reads as the integer 0; only the text shows it.
bool has_negative_zero_plate_index(std::string_view text) {
    std::size_t position = 0;
    bool found = false;
    // The walk's own result is ignored; only found matters. A plate_index at any depth counts, not
    // only one inside positions.
    walk_json_value(
        text, position,
        [&](const std::string& name, std::size_t value_position) {
            return name == "plate_index" && is_negative_zero_literal(text, value_position);
        },
        found);
    return found;
}

bool scan_position_marks(std::string_view text, std::size_t& position, detail::NegativeZeroMarks& marks) {
    // The caller has already seen the '[' at this position, since the value position passed to it
    // equals the current position.
    ++position;  // '['
    return scan_json_items(text, position, ']', [&] {
        // One pair is pushed per element, even for a non-object, so position_marks stays
        // index-aligned with the positions array; an element without x_mm or y_mm leaves that flag
        // false.
        std::pair<bool, bool> pair{false, false};
        bool element_read = false;
        if (at_char(text, position, '{')) {
            ++position;
            element_read = scan_object_members(text, position, [&](const std::string& name, std::size_t at) {
                if (name == "x_mm") {
                    pair.first = is_negative_zero_literal(text, at);
                } else if (name == "y_mm") {
                    pair.second = is_negative_zero_literal(text, at);
                }
                return skip_json_value(text, position);
            });
        } else {
            element_read = skip_json_value(text, position);
        }
        marks.position_marks.push_back(pair);
        return element_read;
    });
}

detail::NegativeZeroMarks scan_negative_zero_marks(std::string_view text) {
    detail::NegativeZeroMarks marks;
    std::size_t position = 0;
    // A settings text that does not open with an object yields no marks; its shape is refused
    // later by parse_wipe_tower_settings.
    if (!skip_expected(text, position, '{')) {
        return marks;
    }
    // Only the top-level rotation_deg and positions members are marked; every other member, and a
    // positions value that is not an array, is skipped whole.
    scan_object_members(text, position, [&](const std::string& name, std::size_t at) {
        if (name == "rotation_deg") {
            marks.rotation_negative_zero = is_negative_zero_literal(text, at);
        } else if (name == "positions" && at_char(text, at, '[')) {
            return scan_position_marks(text, position, marks);
        }
        return skip_json_value(text, position);
    });
    return marks;
}

// The JSON reader skips a leading byte order mark, so the scanners start after it too.
std::string_view without_byte_order_mark(std::string_view text) {
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    return text.starts_with(byte_order_mark) ? text.substr(byte_order_mark.size()) : text;
}

// The existing per-plate coordinate texts under `key`; none when absent.
std::vector<nlohmann::json> read_coordinate_slots(const nlohmann::json& project, const std::string& key) {
    if (!project.is_object() || !project.contains(key)) {
        return {};
    }
    const nlohmann::json& slots = project.at(key);
    // Each slot must be text that parse_finite_decimal_string accepts; the parsed number is
    // discarded and the slots are kept as their original JSON.
    const std::string message = key + " must be an array of finite numeric strings";
    if (!slots.is_array()) {
        throw_wipe_tower_error(message);
    }
    for (const nlohmann::json& slot : slots) {
        double ignored = 0;
        if (!slot.is_string() || !detail::parse_finite_decimal_string(slot.get_ref<const std::string&>(), ignored)) {
            throw_wipe_tower_error(message);
        }
    }
    return std::vector<nlohmann::json>(slots.begin(), slots.end());
}

void write_positions(nlohmann::json& project, const detail::WipeTowerDialect& dialect,
                     const std::vector<detail::WipeTowerPosition>& positions, std::set<std::string>& changed) {
    std::vector<nlohmann::json> xs = read_coordinate_slots(project, dialect.x_key);
    std::vector<nlohmann::json> ys = read_coordinate_slots(project, dialect.y_key);
    // The counts are compared before any plate is placed, e.g. two x slots and three y slots are
    // refused even if no position touches them.
    if (xs.size() != ys.size()) {
        throw_wipe_tower_error("wipe tower x/y plate counts differ");
    }
    std::set<std::uint64_t> seen;
    for (const detail::WipeTowerPosition& position : positions) {
        if (!seen.insert(position.plate_index).second) {
            throw_wipe_tower_error("wipe tower plate_index occurs more than once");
        }
        // A project without coordinate arrays gains the slot of plate 0.
        if (xs.empty() && position.plate_index == 0) {
            xs.emplace_back("");
            ys.emplace_back("");
        }
        // Plates are never appended past the end: with three slots, plate_index 3 is refused.
        if (position.plate_index >= xs.size()) {
            throw_wipe_tower_error("wipe tower plate_index " + std::to_string(position.plate_index) +
                                   " has no existing coordinate slot");
        }
        // The negative-zero flags from the text scan let a written -0 stay -0 in the output.
        xs[position.plate_index] = detail::format_patch_decimal(position.x_mm, position.x_negative_zero);
        ys[position.plate_index] = detail::format_patch_decimal(position.y_mm, position.y_negative_zero);
    }
    // Both arrays are rewritten whole and both keys count as changed, even if the new texts equal
    // the old ones.
    project[dialect.x_key] = xs;
    project[dialect.y_key] = ys;
    changed.insert(dialect.x_key);
    changed.insert(dialect.y_key);
}

void record_changed_keys(nlohmann::json& project, const std::string& list_key, const std::set<std::string>& changed) {
    const auto list = project.find(list_key);
    if (list == project.end() || !list->is_array()) {
        throw_wipe_tower_error("wipe tower requires the existing process difference-list entry");
    }
    if (list->empty()) {
        throw_wipe_tower_error("wipe tower process difference-list entry is missing");
    }
    nlohmann::json& entry = list->at(0);
    if (!entry.is_string()) {
        throw_wipe_tower_error("wipe tower process difference-list entry must be text");
    }
    // Unlike the difference-list tokens, the entry keeps its pieces as they stand.
    std::vector<std::string> pieces;
    const std::string& text = entry.get_ref<const std::string&>();
    // Looping while start <= size reaches the last piece; empty pieces from ";;" or an edge ';'
    // are dropped, so "a;;b;" gives a and b.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    // Changed keys are appended in the set's sorted order, skipping those already present: "a;b"
    // with {b, c} becomes "a;b;c".
    for (const std::string& key : changed) {
        if (std::find(pieces.begin(), pieces.end(), key) == pieces.end()) {
            pieces.push_back(key);
        }
    }
    std::string joined;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        joined += (index == 0 ? "" : ";") + pieces[index];
    }
    entry = joined;
}

}  // namespace

std::string patch_wipe_tower(std::string_view project_json, std::string_view settings_json,
                             std::string_view dialect_json) {
    nlohmann::json project = parse_tower_json(project_json, false);
    const nlohmann::json settings_document = parse_tower_json(settings_json, true);
    const nlohmann::json dialect_document = parse_tower_json(dialect_json, true);

    // This check comes before the project is required to be an object, so the dialect's own patch
    // decides how to handle any project shape.
    if (detail::prusa::is_target(dialect_document)) {
        // The native project has its own places for the tower; the dialect's
        // failures reach the caller as this operation's own.
        try {
            return detail::dump_json(detail::prusa::patch_tower(project, settings_document));
        } catch (const std::exception& error) {
            // Every std::exception from the dialect's patch, a WipeTowerError included, is
            // rethrown as a WipeTowerError with the same message.
            throw_wipe_tower_error(error.what());
        }
    }
    if (!project.is_object()) {
        throw_wipe_tower_error("project settings must be an object");
    }
    const std::string_view settings_text = without_byte_order_mark(settings_json);
    // The scan reads the raw text after the byte order mark, because a parsed -0 plate_index
    // cannot be told apart from 0.
    if (has_negative_zero_plate_index(settings_text)) {
        throw_wipe_tower_error("wipe tower plate_index must be a nonnegative integer");
    }
    const detail::WipeTowerDialect dialect = detail::parse_wipe_tower_dialect(dialect_document);
    const detail::WipeTowerSettings settings =
        detail::parse_wipe_tower_settings(settings_document, scan_negative_zero_marks(settings_text));

    // Patched in place: the parsed project serves no other use.
    nlohmann::json patched = std::move(project);
    std::set<std::string> changed;
    if (settings.wall_type) {
        // The request's wall_type is mapped through the dialect's table and the native value is
        // written; a type missing from the table is refused.
        const auto native = dialect.wall_type_values.find(*settings.wall_type);
        if (native == dialect.wall_type_values.end()) {
            throw_wipe_tower_error("wipe tower dialect does not support wall_type '" + *settings.wall_type + "'");
        }
        patched[dialect.wall_type_key] = native->second;
        changed.insert(dialect.wall_type_key);
    }
    if (settings.enabled) {
        // The enabled flag is stored as the text "1" or "0", not as a JSON boolean.
        patched[dialect.enabled_key] = *settings.enabled ? "1" : "0";
        changed.insert(dialect.enabled_key);
    }
    if (settings.width_mm) {
        // Width is never written as -0; no negative-zero mark exists for it.
        patched[dialect.width_key] = detail::format_patch_decimal(*settings.width_mm, false);
        changed.insert(dialect.width_key);
    }
    if (settings.rotation_deg) {
        patched[dialect.rotation_key] =
            detail::format_patch_decimal(*settings.rotation_deg, settings.rotation_negative_zero);
        changed.insert(dialect.rotation_key);
    }
    if (!settings.positions.empty()) {
        write_positions(patched, dialect, settings.positions, changed);
    }
    // Recording happens only when the dialect asks for it and a key was written; a request with no
    // tower members returns the project reserialized but otherwise unchanged.
    if (dialect.record_process_differences && !changed.empty()) {
        record_changed_keys(patched, dialect.process_difference_key, changed);
    }
    return detail::dump_json(patched);
}

}  // namespace vornix
