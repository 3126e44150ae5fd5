/*
 * Brings a project's difference list into the entry layout of the target's slot protocol and
 * records changed keys in it. difference_list_of reads the member in any form as an array, and
 * check_difference_list_protocol validates or rebuilds it. update_difference_list adds each
 * changed key either to entry 0 or to every slot entry, then writes the list back.
 */
#include "source_prep/difference_protocol.hpp"

#include "source_prep/difference_lists.hpp"
#include "source_prep/validators.hpp"

namespace vornix::detail {
namespace {

using nlohmann::json;

// Absent, null or non-object input gives []. An array is copied, and any single value becomes a
// one-entry list.
json difference_list_of(const json& project, const std::string& list_key) {
    const auto found = project.is_object() ? project.find(list_key) : project.end();
    if (!project.is_object() || found == project.end() || found->is_null()) {
        return json::array();
    }
    if (found->is_array()) {
        return *found;
    }
    return json::array({*found});
}

}  // namespace

// An entry that is not a string is tokenised from its compact JSON text.
std::set<std::string> entry_difference_tokens(const json& entry) { return difference_tokens(value_text(entry)); }

json check_difference_list_protocol(const json& project, const std::string& list_key, std::size_t offset,
                                    std::size_t trailing) {
    json list = difference_list_of(project, list_key);
    const std::size_t slots = project_filament_count(project);
    const std::size_t expected = offset + slots + trailing;
    // A list of two or more entries is taken as already laid out, so only its length is checked.
    if (list.size() >= 2) {
        if (list.size() != expected) {
            project_settings_internal::invalid("source project " + list_key +
                                               " count does not match its declared filament-slot protocol");
        }
        return list;
    }
    // With zero or one entries, the list is rebuilt as expected empty strings. Example: offset 1,
    // 2 slots and 1 trailing entry turn "layer_height;filament_type;printer_settings_id" into
    // ["layer_height","filament_type","filament_type","printer_settings_id"].
    json rebuilt = repeated_json_array(json(""), expected);
    if (list.size() == 1) {
        std::set<std::string> machine;
        std::set<std::string> slot;
        std::set<std::string> process;
        for (const std::string& token : entry_difference_tokens(list.at(0))) {
            if (token == "printer_settings_id") {
                machine.insert(token);
            } else if (filament_array(token)) {
                slot.insert(token);
            } else {
                process.insert(token);
            }
        }
        // With offset 0 the process tokens are dropped, and with no trailing entry so are the
        // machine tokens. Machine tokens go to the last entry.
        if (offset > 0) {
            rebuilt.at(0) = render_difference_tokens(process);
        }
        for (std::size_t i = offset; i < offset + slots; ++i) {
            rebuilt.at(i) = render_difference_tokens(slot);
        }
        if (trailing > 0) {
            rebuilt.at(expected - 1) = render_difference_tokens(machine);
        }
    }
    return rebuilt;
}

void update_difference_list(json& result, const std::set<std::string>& changed_keys, bool scoped,
                            const std::string& list_key, std::size_t offset, std::size_t trailing) {
    json list = scoped ? check_difference_list_protocol(result, list_key, offset, trailing)
                       : difference_list_of(result, list_key);
    // An empty list with nothing changed is reset to [] only when the member exists, so no member
    // is created. When keys did change, an empty entry 0 is added instead.
    if (list.empty()) {
        if (changed_keys.empty()) {
            if (result.is_object() && result.contains(list_key)) {
                result[list_key] = json::array();
            }
            return;
        }
        list.push_back("");
    }
    std::set<std::string> process = entry_difference_tokens(list.at(0));
    const std::size_t slots = project_filament_count(result);
    const bool slot_protocol = scoped && list.size() == slots + offset + trailing;
    for (const std::string& key : changed_keys) {
        if (slot_protocol && filament_array(key)) {
            for (std::size_t i = 0; i < slots; ++i) {
                std::set<std::string> tokens = entry_difference_tokens(list.at(offset + i));
                tokens.insert(key);
                list.at(offset + i) = render_difference_tokens(tokens);
            }
        } else {
            process.insert(key);
        }
    }
    // Entry 0 is always re-rendered, which normalises it even when no key went there.
    list.at(0) = render_difference_tokens(process);
    result[list_key] = std::move(list);
}

}  // namespace vornix::detail
