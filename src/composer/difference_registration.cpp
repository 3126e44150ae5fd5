/*
 * Keeps the project's difference list up to date: an array of ';'-joined key names, with
 * filament_slot_offset entries before one entry per slot and then trailing entries. The layout is
 * read from the package dialect's filament_snapshot, and list sizes are checked against offset +
 * slots + trailing. Cut retraction and requested colours add key tokens to the slot entries,
 * starting at the offset. Changed keys go into the front (process) entry, which is split by
 * untrimmed_difference_pieces and rebuilt as a sorted set.
 */
#include "composer/difference_registration.hpp"

#include <set>

#include "data/json_shapes.hpp"
#include "source_prep/difference_lists.hpp"
#include "source_prep/validators.hpp"

namespace vornix::detail {
namespace {

using namespace project_settings_internal;

const nlohmann::json& filament_snapshot_of(const nlohmann::json& package_dialect) {
    return required_member(package_dialect, "filament_snapshot", "package dialect");
}

// The entry must be a JSON string. It is parsed into tokens, the key is added, and the whole entry
// is rendered again.
void add_token(nlohmann::json& entry, const std::string& key) {
    auto tokens = difference_tokens(entry.get<std::string>());
    tokens.insert(key);
    entry = render_difference_tokens(tokens);
}

}  // namespace

// Trace for "a;;b;": "a" is kept; the empty piece between the two ';' is skipped; "b" is kept; the
// final start equals the size and adds nothing. The result is {"a","b"}. Spaces stay, so " a"
// remains " a", and an empty entry yields no pieces.
std::vector<std::string> untrimmed_difference_pieces(const std::string& entry) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= entry.size()) {
        std::size_t end = entry.find(';', start);
        if (end == std::string::npos) {
            end = entry.size();
        }
        if (end > start) {
            pieces.push_back(entry.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

// Both counts are checked before they are cast or used to size a list.
void check_snapshot_entry_bound(std::uint64_t offset, std::uint64_t trailing) {
    if (offset > max_snapshot_entry_count || trailing > max_snapshot_entry_count) {
        invalid("filament snapshot entry counts must be at most " + std::to_string(max_snapshot_entry_count));
    }
}

DifferenceLayout read_difference_layout(const nlohmann::json& filament_snapshot) {
    DifferenceLayout layout;
    layout.list_key = required_string(filament_snapshot, "difference_list_key", "filament snapshot");
    const auto offset = json_unsigned_integer(required_member(filament_snapshot, "filament_slot_offset", "filament snapshot"));
    const auto trailing =
        json_unsigned_integer(required_member(filament_snapshot, "trailing_entry_count", "filament snapshot"));
    // An empty result means the member was not a non-negative JSON integer.
    if (!offset || !trailing) {
        invalid("filament snapshot entry counts must be non-negative integers");
    }
    check_snapshot_entry_bound(*offset, *trailing);
    layout.offset = static_cast<std::size_t>(*offset);
    layout.trailing = static_cast<std::size_t>(*trailing);
    return layout;
}

std::vector<std::string> difference_list_entries(const nlohmann::json& project, const DifferenceLayout& layout,
                                                 std::size_t slot_count, const std::string& layout_name) {
    // Example: offset 1, trailing 1 and 4 slots expect 6 entries.
    const std::size_t expected = layout.offset + layout.trailing + slot_count;
    std::vector<std::string> entries;
    if (const auto list = project.find(layout.list_key); list != project.end()) {
        entries = string_array(*list, "project." + layout.list_key, true);
    }
    // A missing key and an empty array are treated alike: both get `expected` empty entries.
    if (entries.empty()) {
        entries.assign(expected, "");
    } else if (entries.size() != expected) {
        invalid("filament snapshot difference-list entry count does not match the " + layout_name);
    }
    return entries;
}

void apply_cut_retraction(nlohmann::json& project, const nlohmann::json& package_dialect, std::size_t slot_count,
                          std::vector<std::string>& changed_keys) {
    const nlohmann::json& snapshot = filament_snapshot_of(package_dialect);
    const std::string list_key = required_string(snapshot, "difference_list_key", "filament snapshot");
    const std::size_t offset =
        snapshot_entry_count(required_member(snapshot, "filament_slot_offset", "filament snapshot"));
    // The list must already exist. at() throws when the key is missing, before any key is
    // rewritten.
    project.at(list_key);
    const nlohmann::json nil_array(slot_count, "nil");

    const auto filament_keys = required_string_array(snapshot, "cut_retraction_filament_keys", "filament snapshot");
    // Each filament key that is present becomes slot_count "nil" strings. It counts as changed
    // only if it differed, but its token goes into every slot entry either way; at() throws if the
    // list is shorter than offset + slot_count.
    if (!filament_keys.empty() && project.is_object()) {
        for (const std::string& key : filament_keys) {
            if (!project.contains(key)) {
                continue;
            }
            if (project.at(key) != nil_array) {
                changed_keys.push_back(key);
            }
            project[key] = nil_array;
            nlohmann::json& list = project.at(list_key);
            for (std::size_t slot = 0; slot < slot_count; ++slot) {
                add_token(list.at(offset + slot), key);
            }
        }
    }

    const auto machine_keys = required_string_array(snapshot, "cut_retraction_machine_keys", "filament snapshot");
    for (const std::string& key : machine_keys) {
        // Only array values are touched, and every element is set to "0". These keys are not
        // appended to changed_keys; a real change is passed to record_machine_override instead.
        if (!project.is_object() || !project.contains(key) || !project.at(key).is_array()) {
            continue;
        }
        nlohmann::json& values = project.at(key);
        const nlohmann::json before = values;
        for (nlohmann::json& value : values) {
            value = "0";
        }
        if (values != before) {
            record_machine_override(project, snapshot, slot_count, key);
        }
    }
}

void register_colour_differences(nlohmann::json& project, const nlohmann::json& package_dialect,
                                 const nlohmann::json& request) {
    const nlohmann::json& snapshot = filament_snapshot_of(package_dialect);
    const std::string list_key = required_string(snapshot, "difference_list_key", "filament snapshot");
    const std::size_t offset =
        snapshot_entry_count(required_member(snapshot, "filament_slot_offset", "filament snapshot"));
    for (const char* key : {"filament_colour", "filament_multi_colour"}) {
        if (!request.contains(key)) {
            continue;
        }
        // The number of request entries decides how many slot entries get the token. Example: 3
        // colours at offset 1 mark entries 1, 2 and 3.
        const std::size_t count = json_element_count(request.at(key));
        for (std::size_t slot = 0; slot < count; ++slot) {
            add_token(project.at(list_key).at(offset + slot), key);
        }
    }
}

void register_changed_differences(nlohmann::json& project, const nlohmann::json& package_dialect,
                                  std::size_t slot_count, const std::vector<std::string>& changed_keys, bool merged) {
    // With nothing changed, the list is left untouched even if it is absent.
    if (changed_keys.empty()) {
        return;
    }
    const nlohmann::json& snapshot = filament_snapshot_of(package_dialect);
    const std::string list_key = required_string(snapshot, "difference_list_key", "filament snapshot");
    std::vector<std::string> entries;
    if (project.is_object() && project.contains(list_key)) {
        entries = string_array(project.at(list_key), "project." + list_key, true);
    }
    const DifferenceLayout layout = read_difference_layout(snapshot);
    std::size_t expected = layout.offset + slot_count + layout.trailing;
    // Example: offset 1, 3 slots and trailing 1 normally expect 5 entries. A merged project whose
    // snapshot sets the flag and whose list has at most one entry expects just 1.
    if (merged && snapshot.value("merged_difference_list_singleton", false) && entries.size() <= 1) {
        expected = 1;
    }
    if (entries.empty()) {
        entries.assign(expected, "");
    } else if (entries.size() != expected) {
        invalid("filament snapshot difference-list entry count does not match the slot layout");
    }
    // Zero expected entries would leave no front entry to write, so this case is refused too.
    if (entries.empty()) {
        invalid("filament snapshot difference-list entry count does not match the slot layout");
    }
    // The process entry is taken as it stands: its pieces are not trimmed.
    const auto pieces = untrimmed_difference_pieces(entries.front());
    // The std::set sorts the tokens and collapses a key that is already present.
    std::set<std::string> tokens(pieces.begin(), pieces.end());
    tokens.insert(changed_keys.begin(), changed_keys.end());
    entries.front() = render_difference_tokens(tokens);
    // The whole list is written back, which creates the key if it was absent.
    project[list_key] = entries;
}

}  // namespace vornix::detail
