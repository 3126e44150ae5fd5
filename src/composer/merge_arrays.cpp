/*
 * Builds the merged project's per-slot filament arrays from a MergeSourceSet.
 * merge_filament_arrays copies the first source's project, walks the dialect's filament array
 * rules and, for each key, hands off to a rebuilder for colours, slot indexes, per-slot values or
 * slot-pair matrices. Each rebuilder walks output positions in slot_ids_by_position order. Through
 * feeding_sources it reads the mapped slice from every source that maps that global slot, and all
 * of those sources must agree. Colour and multi-colour rebuilding record per-position difference
 * tokens in a shared token_sets vector, which merge_difference_list folds into the rebuilt
 * difference list, so that step must run last.
 */
#include "composer/merge_arrays.hpp"

#include <algorithm>
#include <optional>

#include "composer/difference_registration.hpp"
#include "data/json_shapes.hpp"
#include "source_prep/difference_lists.hpp"
#include "source_prep/flush_defaults.hpp"
#include "source_prep/validators.hpp"

namespace vornix::detail {
namespace {

using namespace project_settings_internal;

// True only for an object that holds key. Any non-object, including the null defaults passed for
// most keys, counts as not holding it.
bool holds(const nlohmann::json& document, const std::string& key) {
    return document.is_object() && document.contains(key);
}

// The sources that feed the global slot, in source order, with their slot index.
std::vector<std::pair<std::size_t, std::uint64_t>> feeding_sources(const MergeSourceSet& set, std::uint64_t id) {
    // Each source slot map goes from global slot id to source slot index. A source that does not
    // list the id is left out, so the result can be shorter than the source list.
    std::vector<std::pair<std::size_t, std::uint64_t>> feeding;
    for (std::size_t source = 0; source < set.sources.size(); ++source) {
        if (const auto index = set.source_slot_maps[source].find(id); index != set.source_slot_maps[source].end()) {
            feeding.emplace_back(source, index->second);
        }
    }
    return feeding;
}

// Copies values[first, first + count). Callers derive first and count from a width that
// merge_slot_width has checked against the array length, so the range stays inside it: width 2 at
// slot 1 copies elements 2 and 3.
std::vector<nlohmann::json> slice(const nlohmann::json& values, std::size_t first, std::size_t count) {
    return {values.begin() + static_cast<std::ptrdiff_t>(first),
            values.begin() + static_cast<std::ptrdiff_t>(first + count)};
}

// Output colours are the global slots' preview colours, one per position. A position gets the
// filament_colour difference token whenever a feeding source has no colour array or its colour at
// the mapped slot differs from the preview, so a recoloured slot is flagged even if another source
// already matched.
nlohmann::json rebuild_colours(const MergeSourceSet& set, std::vector<std::set<std::string>>& token_sets) {
    nlohmann::json colours = nlohmann::json::array();
    for (std::size_t position = 0; position < set.slot_ids_by_position.size(); ++position) {
        const std::uint64_t id = set.slot_ids_by_position[position];
        const std::string& preview = set.global_slots.at(id).preview_color;
        colours.push_back(preview);
        for (const auto& [source_index, slot] : feeding_sources(set, id)) {
            const MergeSource& source = set.sources[source_index];
            if (!holds(source.project, "filament_colour")) {
                token_sets[position].insert("filament_colour");
                continue;
            }
            const nlohmann::json& source_colours = source.project.at("filament_colour");
            // The mapped slot must index into the source's colour array. size() <= slot covers
            // both a short array and an empty one.
            if (!source_colours.is_array() || source_colours.size() <= slot) {
                invalid("merge source " + source.source_id + ".filament_colour does not contain a mapped source slot");
            }
            if (source_colours[slot] != preview) {
                token_sets[position].insert("filament_colour");
            }
        }
    }
    return colours;
}

// Checks that every source feeding any slot holds key and that all sources give it the same
// per-slot width. It then discards the source values and writes each position's 1-based number
// width times: two positions at width 2 give ["1","1","2","2"].
nlohmann::json rebuild_slot_index(const MergeSourceSet& set, const std::string& key, std::size_t group_size) {
    std::optional<std::size_t> width;
    for (const std::uint64_t id : set.slot_ids_by_position) {
        for (const auto& [source_index, slot] : feeding_sources(set, id)) {
            const MergeSource& source = set.sources[source_index];
            if (!holds(source.project, key)) {
                invalid("merged source " + source.source_id + " is missing slot index field " + key);
            }
            const std::size_t found =
                merge_slot_width(source.project, key, source.slot_count, group_size, false, false, source.source_id);
            if (width && *width != found) {
                invalid("merged source slot field " + key + " has different variant counts");
            }
            width = found;
        }
    }
    nlohmann::json numbers = nlohmann::json::array();
    for (std::size_t position = 0; position < set.slot_ids_by_position.size(); ++position) {
        // If no source feeds any position, the width was never set and group_size is used instead.
        for (std::size_t entry = 0; entry < width.value_or(group_size); ++entry) {
            numbers.push_back(std::to_string(position + 1));
        }
    }
    return numbers;
}

// group_size must be an unsigned integer of at least 1. Zero or a non-integer is rejected before
// any key of the rule is processed.
std::size_t positive_group_size(const nlohmann::json& rule) {
    const auto size = json_unsigned_integer(required_member(rule, "group_size", "filament array rule"));
    if (!size || *size < 1) {
        invalid("filament array rule group_size must be a positive integer");
    }
    return static_cast<std::size_t>(*size);
}

bool supported_selection(const std::string& selection) {
    return selection == "default" || selection == "default_or_group" || selection == "group" ||
           selection == "matrix" || selection == "slot_index";
}

// Rebuilds the difference list. Its layout is offset process entries, then one entry per slot,
// then trailing tail entries; offset 1, three slots and trailing 1 give five entries.
void merge_difference_list(nlohmann::json& merged, const MergeSourceSet& set, const nlohmann::json& snapshot,
                           const std::vector<std::set<std::string>>& token_sets) {
    const auto offset = json_unsigned_integer(required_member(snapshot, "filament_slot_offset", "filament snapshot"));
    const auto trailing = json_unsigned_integer(required_member(snapshot, "trailing_entry_count", "filament snapshot"));
    if (!offset || !trailing) {
        invalid("filament snapshot offsets must be non-negative integers");
    }
    check_snapshot_entry_bound(*offset, *trailing);
    const std::string list_key = required_string(snapshot, "difference_list_key", "filament snapshot");
    // If no source holds the list, merged is left untouched for this key.
    const bool any = std::any_of(set.sources.begin(), set.sources.end(),
                                 [&](const MergeSource& source) { return holds(source.project, list_key); });
    if (!any) {
        return;
    }
    // When the snapshot allows a singleton merged list and every source has a one-entry list, the
    // first source's list is taken whole. No per-slot tokens are applied in that case.
    if (snapshot.value("merged_difference_list_singleton", false) &&
        std::all_of(set.sources.begin(), set.sources.end(),
                    [&](const MergeSource& source) { return has_singleton_difference_list(list_key, source); })) {
        merged[list_key] = set.sources.front().project.at(list_key);
        return;
    }
    const std::size_t positions = set.slot_ids_by_position.size();
    std::vector<std::string> process;
    std::vector<std::string> tail;
    std::vector<std::optional<std::set<std::string>>> slot_tokens(positions);
    for (std::size_t source_index = 0; source_index < set.sources.size(); ++source_index) {
        const MergeSource& source = set.sources[source_index];
        if (!holds(source.project, list_key)) {
            invalid("merged source " + source.source_id + " is missing slot difference registrations");
        }
        const auto entries = string_array(source.project.at(list_key), "merge source " + list_key, true);
        // Each source's list must match its own slot count. Offset 2, four slots and trailing 1
        // require exactly seven entries.
        if (entries.size() != *offset + source.slot_count + *trailing) {
            invalid("merge source " + source.source_id + " has a mismatched " + list_key + " slot count");
        }
        std::vector<std::string> own_process(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(*offset));
        std::vector<std::string> own_tail(entries.end() - static_cast<std::ptrdiff_t>(*trailing), entries.end());
        // The first source fixes the process prefix and the tail, and every later source must
        // repeat them exactly, since only the slot entries are merged.
        if (source_index == 0) {
            process = std::move(own_process);
            tail = std::move(own_tail);
        } else if (own_process != process || own_tail != tail) {
            invalid("merged sources have different process or machine-tail difference entries");
        }
        // Only listed source slots contribute. Each entry sits at offset plus the source slot
        // index, and every source mapping the same output position must yield the same token set.
        for (const MergeSlot& slot : source.slots) {
            auto tokens = difference_tokens(entries[*offset + slot.source_slot_index]);
            auto& position_tokens = slot_tokens[slot.output_slot_index];
            if (!position_tokens) {
                position_tokens = std::move(tokens);
            } else if (*position_tokens != tokens) {
                invalid("merged source conflict for " + list_key + " at global slot " +
                        std::to_string(slot.source_slot_id));
            }
        }
    }
    // The rebuilt list is the shared prefix, then one rendered token set per output position, then
    // the shared tail. A position no source set tokens for starts from an empty set, and each
    // position also gains the colour tokens gathered in token_sets.
    std::vector<std::string> rebuilt = process;
    for (std::size_t position = 0; position < positions; ++position) {
        std::set<std::string> tokens = slot_tokens[position].value_or(std::set<std::string>{});
        tokens.insert(token_sets[position].begin(), token_sets[position].end());
        rebuilt.push_back(render_difference_tokens(tokens));
    }
    rebuilt.insert(rebuilt.end(), tail.begin(), tail.end());
    merged[list_key] = rebuilt;
}

// Produces one record per output position, in slot_ids_by_position order, built from the global
// slot data.
nlohmann::json merged_slot_records(const MergeSourceSet& set) {
    nlohmann::json records = nlohmann::json::array();
    for (const std::uint64_t id : set.slot_ids_by_position) {
        const GlobalSlot& global = set.global_slots.at(id);
        records.push_back({{"slot_id", id},
                           {"slot_name", global.slot_name},
                           {"preview_color", global.preview_color},
                           {"material_id", global.material_id}});
    }
    return records;
}

}  // namespace

// Works out how many values each slot has in key's array; square treats the array as a
// count-by-count matrix. A length equal to the slot count gives 1. A length of slots times
// group_size, with group_size above 1, gives group_size. With broadcast, any exact multiple gives
// that multiple, and anything else is rejected. For count 3 and group_size 2: length 3 gives 1,
// length 6 gives 2, and length 9 passes only with broadcast, giving 3. As a square, length 18
// gives 2.
std::size_t merge_slot_width(const nlohmann::json& project, const std::string& key, std::size_t count,
                             std::size_t group_size, bool square, bool broadcast, const std::string& name) {
    const nlohmann::json& value = required_member(project, key, "merge source " + name);
    if (!value.is_array()) {
        invalid("merge source " + name + "." + key + " must be an array");
    }
    const std::size_t slots = square ? count * count : count;
    const std::size_t length = value.size();
    if (length == slots) {
        return 1;
    }
    // slots != 0 keeps the modulo and division from running on zero slots.
    if (group_size > 1 && slots != 0 && length % slots == 0 && length / slots == group_size) {
        return group_size;
    }
    if (broadcast && slots != 0 && length != 0 && length % slots == 0) {
        return length / slots;
    }
    invalid("merge source " + name + "." + key + " does not match the target's declared slot shape");
}

// True only for a list that exists, is an array and has exactly one entry.
bool has_singleton_difference_list(const std::string& list_key, const MergeSource& source) {
    return holds(source.project, list_key) && source.project.at(list_key).is_array() &&
           source.project.at(list_key).size() == 1;
}

// Merges one per-slot array. For each output position it slices the mapped slot's values out of
// every feeding source, requires them to match and appends them flat, so the result holds width
// entries per position in position order. A source lacking key is skipped only when defaults hold
// it. A position that no source fills is sliced from defaults, whose width is counted over all
// merged positions.
nlohmann::json merge_slot_field(const MergeSourceSet& set, const std::string& key, const nlohmann::json& rule,
                                std::size_t group_size, bool broadcast, std::vector<std::set<std::string>>& token_sets,
                                const nlohmann::json& defaults) {
    const std::size_t positions = set.slot_ids_by_position.size();
    const bool defaults_hold = holds(defaults, key);
    std::optional<std::size_t> first_width;
    nlohmann::json merged = nlohmann::json::array();
    for (std::size_t position = 0; position < positions; ++position) {
        const std::uint64_t id = set.slot_ids_by_position[position];
        const GlobalSlot& global = set.global_slots.at(id);
        std::optional<std::vector<nlohmann::json>> values;
        const MergeSource* first_source = nullptr;
        for (const auto& [source_index, slot] : feeding_sources(set, id)) {
            const MergeSource& source = set.sources[source_index];
            if (!holds(source.project, key)) {
                if (defaults_hold) {
                    continue;
                }
                invalid("merged source " + source.source_id + " is missing slot field " + key + " for global slot " +
                        std::to_string(id));
            }
            const nlohmann::json& source_values = source.project.at(key);
            std::vector<nlohmann::json> slot_values;
            std::size_t width = 1;
            // With broadcast_singleton, a one-element source array stands for every slot, so its
            // single value is taken at width 1 whatever slot is mapped.
            if (rule.value("broadcast_singleton", false) && source_values.is_array() && source_values.size() == 1) {
                slot_values = {source_values.front()};
            } else {
                // Otherwise the slot's values start at width times the source slot index: width 2
                // and source slot 1 take elements 2 and 3.
                width = merge_slot_width(source.project, key, source.slot_count, group_size, false, broadcast,
                                         source.source_id);
                slot_values = slice(source_values, width * slot, width);
            }
            // first_width is set by the first source at each position, and every later width must
            // equal it, so the whole field keeps one width across sources and positions.
            if (first_width && *first_width != width) {
                invalid("merged source slot field " + key + " has different variant counts");
            }
            // Multi-colour entries equal to the source's own colour for that slot are swapped for
            // the global preview colour, so a recoloured slot's multi-colour follows it. Any entry
            // still differing from the preview marks the position's filament_multi_colour token.
            if (key == "filament_multi_colour") {
                if (holds(source.project, "filament_colour")) {
                    const nlohmann::json& own_colour = source.project.at("filament_colour").at(slot);
                    for (nlohmann::json& value : slot_values) {
                        if (value == own_colour) {
                            value = global.preview_color;
                        }
                    }
                }
                for (const nlohmann::json& value : slot_values) {
                    if (value != global.preview_color) {
                        token_sets[position].insert("filament_multi_colour");
                    }
                }
            }
            // The first feeding source sets the position's values. Later sources must give equal
            // values, compared after the multi-colour rewrite, or the merge is rejected with both
            // source ids named.
            if (!values) {
                values = std::move(slot_values);
                first_source = &source;
                first_width = width;
            } else if (*values != slot_values) {
                invalid("merged source conflict for " + key + " at global slot " + std::to_string(id) + " between " +
                        first_source->source_id + " and " + source.source_id);
            }
        }
        // No source supplied the key for this position, so defaults are sliced at position times
        // width. The defaults are shaped for the merged palette, which is why positions serves as
        // their slot count.
        if (!values) {
            const std::size_t width =
                merge_slot_width(defaults, key, positions, group_size, false, broadcast, "native transition defaults");
            if (first_width && *first_width != width) {
                invalid("native transition default width differs from source");
            }
            values = slice(defaults.at(key), width * position, width);
            first_width = width;
        }
        // Values are appended flat, so the merged array keeps width consecutive entries per
        // position.
        for (nlohmann::json& value : *values) {
            merged.push_back(std::move(value));
        }
    }
    return merged;
}

// Merges a slot-pair matrix stored as width blocks of positions-by-positions cells, where cell
// (row, column) of block b sits at b * cells + row * positions + column. A cell takes its values
// from each source that maps both slots, and all of them must agree; otherwise the cell comes from
// defaults. Three positions give nine cells, so at width 2, row 1, column 2 of block 1 lands at 9
// + 3 + 2 = 14.
nlohmann::json merge_matrix_field(const MergeSourceSet& set, const std::string& key, std::size_t group_size,
                                  const nlohmann::json& defaults) {
    const std::size_t positions = set.slot_ids_by_position.size();
    const std::size_t cells = positions * positions;
    const bool defaults_hold = holds(defaults, key);
    std::optional<std::size_t> width;
    nlohmann::json merged;
    // The first width found sizes the whole array once, and later widths must match it. The bound
    // is tested as found above max_flush_matrix_cells divided by cells, so found * cells is never
    // formed when it could pass the bound. Taking the max with 1 keeps an empty palette from
    // dividing by zero.
    const auto fix_width = [&](std::size_t found, const std::string& differs) {
        if (!width) {
            if (found > max_flush_matrix_cells / std::max<std::size_t>(cells, 1)) {
                invalid("merged matrix " + key + " would hold more than " + std::to_string(max_flush_matrix_cells) +
                        " cells");
            }
            width = found;
            merged = nlohmann::json::array();
            merged.get_ref<nlohmann::json::array_t&>().resize(found * cells);
        } else if (*width != found) {
            invalid(differs);
        }
    };

    // The feeding list for each position is computed once, since each row's list is reused for
    // every column.
    std::vector<std::vector<std::pair<std::size_t, std::uint64_t>>> feeding(positions);
    for (std::size_t position = 0; position < positions; ++position) {
        feeding[position] = feeding_sources(set, set.slot_ids_by_position[position]);
    }
    for (std::size_t row = 0; row < positions; ++row) {
        for (std::size_t column = 0; column < positions; ++column) {
            const std::uint64_t row_id = set.slot_ids_by_position[row];
            const std::uint64_t column_id = set.slot_ids_by_position[column];
            std::optional<std::vector<nlohmann::json>> values;
            const MergeSource* last_source = nullptr;
            // Only sources mapping the row slot are visited, and those that also map the column
            // slot supply the cell.
            for (const auto& [source_index, row_slot] : feeding[row]) {
                const auto& slot_map = set.source_slot_maps[source_index];
                const auto column_slot = slot_map.find(column_id);
                if (column_slot == slot_map.end()) {
                    continue;
                }
                const MergeSource& source = set.sources[source_index];
                if (!holds(source.project, key)) {
                    if (defaults_hold) {
                        continue;
                    }
                    invalid("merged source " + source.source_id + " is missing matrix field " + key);
                }
                const std::size_t found =
                    merge_slot_width(source.project, key, source.slot_count, group_size, true, false, source.source_id);
                fix_width(found, "merged source matrix field " + key + " has different variant counts");
                const std::size_t slots = source.slot_count;
                std::vector<nlohmann::json> pair;
                for (std::size_t block = 0; block < found; ++block) {
                    // The source matrix uses the same block layout over its own slot count, so
                    // block b at source row r and column c is at slots * (b * slots + r) + c. For
                    // 2 slots, block 1, row 0 and column 1, that is index 5.
                    pair.push_back(source.project.at(key)[slots * (block * slots + row_slot) + column_slot->second]);
                }
                // Each new source is compared with the previous one, which already matched all
                // earlier ones, so all contributing sources end up agreeing.
                if (values && *values != pair) {
                    invalid("merged source conflict for " + key + " at global slots " + std::to_string(row_id) +
                            " and " + std::to_string(column_id) + " between " + last_source->source_id + " and " +
                            source.source_id);
                }
                values = std::move(pair);
                last_source = &source;
            }
            // A slot pair that no single source maps together needs defaults, which are indexed
            // directly with the merged layout.
            if (!values) {
                if (!defaults_hold) {
                    invalid("no source contains both global slots needed for merged matrix " + key);
                }
                const std::size_t found =
                    merge_slot_width(defaults, key, positions, group_size, true, false, "native transition defaults");
                fix_width(found, "native transition default width differs from source");
                values.emplace();
                for (std::size_t block = 0; block < found; ++block) {
                    values->push_back(defaults.at(key)[block * cells + row * positions + column]);
                }
            }
            // values has one entry per block, and each entry goes into that block's copy of the
            // cell.
            for (std::size_t block = 0; block < values->size(); ++block) {
                merged[block * cells + row * positions + column] = std::move((*values)[block]);
            }
        }
    }
    return merged;
}

// Copies the first source's project, replaces each rule key with its merged array, then rebuilds
// the difference list. Each rule's group_size and selection are checked before any of its keys is
// touched. A key absent from every source is erased, unless the transition defaults hold it and
// the rule is a matrix or the key is flush_volumes_vector; then the defaults build it.
MergedArrays merge_filament_arrays(const MergeSourceSet& set, const nlohmann::json& merge_dialect,
                                   const nlohmann::json& transition_defaults) {
    const std::size_t positions = set.slot_ids_by_position.size();
    nlohmann::json merged = set.sources.front().project;
    std::vector<std::set<std::string>> token_sets(positions);
    const nlohmann::json& snapshot = required_member(merge_dialect, "filament_snapshot", "package dialect");
    const nlohmann::json& rules = merge_required_array(snapshot, "array_rules", "filament snapshot");
    for (const nlohmann::json& rule : rules) {
        const std::string selection = required_string(rule, "selection", "filament array rule");
        const std::size_t group_size = positive_group_size(rule);
        if (!supported_selection(selection)) {
            invalid("unsupported target filament array selection '" + selection + "'");
        }
        for (const std::string& key : required_string_array(rule, "keys", "filament array rule")) {
            const bool source_override =
                required_member(rule, "material_source_override", "filament array rule").get<bool>();
            // Colour is handled before the presence check, so it is always written from the
            // previews. A source with no colour array then marks its positions.
            if (key == "filament_colour") {
                merged[key] = rebuild_colours(set, token_sets);
                continue;
            }
            const bool in_sources = std::any_of(set.sources.begin(), set.sources.end(),
                                                [&](const MergeSource& source) { return holds(source.project, key); });
            if (!in_sources && !(holds(transition_defaults, key) &&
                                 (selection == "matrix" || key == "flush_volumes_vector"))) {
                merged.erase(key);
                continue;
            }
            if (selection == "slot_index") {
                merged[key] = rebuild_slot_index(set, key, group_size);
            } else if (selection == "matrix") {
                merged[key] = merge_matrix_field(set, key, group_size, transition_defaults);
            } else {
                // Broadcast widths are allowed only for material_source_override rules with
                // default_or_group selection. Defaults reach merge_slot_field only for
                // flush_volumes_vector; every other key gets null defaults, so its values must
                // come from the sources.
                const bool broadcast = source_override && selection == "default_or_group";
                const nlohmann::json defaults = key == "flush_volumes_vector" ? transition_defaults : nlohmann::json();
                merged[key] = merge_slot_field(set, key, rule, group_size, broadcast, token_sets, defaults);
            }
        }
    }
    // Runs after every rule, so token_sets already holds the colour and multi-colour tokens of all
    // positions.
    merge_difference_list(merged, set, snapshot, token_sets);
    // The merged slot count is the number of output positions.
    return {std::move(merged), merged_slot_records(set), positions};
}

}  // namespace vornix::detail
