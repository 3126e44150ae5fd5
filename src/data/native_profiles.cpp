/*
 * Finds native profile sources in a source index, picks one exact profile option by name, and
 * merges a profile's inherits and include chain into one settings object. Profile files are read
 * once per NativeDataContext into profile_cache, and each merged chain is kept in resolved_cache;
 * both caches are keyed by the relative path text as given. A chain follows only the edges
 * recorded in the index's references map. The parent is merged first, then each include in listed
 * order, then the profile's own members, so later sources overwrite earlier ones.
 * copy_profile_settings later drops the metadata keys when settings are copied elsewhere.
 */
#include "data/native_profiles.hpp"

#include <algorithm>
#include <set>

#include "data/data_files.hpp"
#include "data/project_settings_error.hpp"

namespace vornix::detail {
namespace {


// Built once on the first call as a function-local static, so each metadata check is a set look-up
// without rebuilding the set.
const std::set<std::string>& profile_metadata_keys() {
    static const std::set<std::string> keys = {
        "type", "instantiation", "inherits", "include", "setting_id", "name", "from", "compatible_printers",
        "compatible_prints", "compatible_printers_condition", "compatible_prints_condition",
        "default_print_profile", "default_filament_profile", "printer_settings_id", "print_settings_id",
        "filament_settings_id", "filament_id", "filament_notes", "description", "version", "filament_self_index",
        "is_custom_defined"};
    return keys;
}

// Turns an include member into names: null gives none, a single string is taken as it is, and an
// array must hold only non-empty strings; any other value throws with the profile path.
std::vector<std::string> include_names(const nlohmann::json& include, const std::string& relative_path) {
    if (include.is_null()) {
        return {};
    }
    if (include.is_string()) {
        return {include.get<std::string>()};
    }
    if (!include.is_array()) {
        throw_project_settings_error("native profile include must be text or an array: " + relative_path);
    }
    std::vector<std::string> names;
    for (const auto& name : include) {
        if (!name.is_string() || name.get_ref<const std::string&>().empty()) {
            throw_project_settings_error("native profile include must contain preset names: " + relative_path);
        }
        names.push_back(name.get<std::string>());
    }
    return names;
}

}  // namespace

// Keeps each object entry of the sources array whose slicer_id, machine_uid and nozzle_uid match
// exactly, reading a missing member as empty text; an entry without application_version matches
// any version. Non-object entries are skipped. The returned references point into source_index, so
// it must outlive the list.
std::vector<std::reference_wrapper<const nlohmann::json>> find_index_sources(
    const nlohmann::json& source_index, const std::string& slicer_id, const std::string& application_version,
    const std::string& machine_uid, const std::string& nozzle_uid) {
    std::vector<std::reference_wrapper<const nlohmann::json>> matches;
    for (const auto& entry : source_index.at("sources")) {
        if (!entry.is_object()) {
            continue;
        }
        const auto version = entry.find("application_version");
        if (text_member_or_empty(entry, "slicer_id") == slicer_id &&
            (version == entry.end() || version->get<std::string>() == application_version) &&
            text_member_or_empty(entry, "machine_uid") == machine_uid &&
            text_member_or_empty(entry, "nozzle_uid") == nozzle_uid) {
            matches.emplace_back(entry);
        }
    }
    return matches;
}

// Scans all options without stopping at the first match, so a second option with the same name is
// reported as a duplicate rather than shadowed.
const nlohmann::json& find_exact_profile_option(const nlohmann::json& options, const std::string& name,
                                                const std::string& label) {
    const nlohmann::json* found = nullptr;
    for (const auto& option : options) {
        if (!option.is_object() || text_member_or_empty(option, "name") != name) {
            continue;
        }
        if (found != nullptr) {
            throw_project_settings_error(label + " has duplicate native profile name '" + name + "'");
        }
        found = &option;
    }
    if (found == nullptr) {
        throw_project_settings_error(label + " has no exact native profile named '" + name + "'");
    }
    // A match counts only when it carries a text path; otherwise its unavailable_reason, or a
    // default reason, goes into the error.
    const auto path = found->find("path");
    if (path != found->end() && path->is_string()) {
        return *found;
    }
    const auto reason = found->find("unavailable_reason");
    const std::string why = reason == found->end() ? "source preset is unavailable" : reason->get<std::string>();
    throw_project_settings_error(label + " native profile '" + name + "' is unavailable: " + why);
}

// On a miss the file is loaded as a JSON object and moved into the cache, and the new entry is
// returned, so each path is read at most once per context.
const nlohmann::json& cached_native_profile(NativeDataContext& context, const std::string& relative_path) {
    const auto cached = context.profile_cache.find(relative_path);
    if (cached != context.profile_cache.end()) {
        return cached->second;
    }
    nlohmann::json profile =
        load_json_object_file(resolve_data_path(context.root, relative_path), "native profile");
    return context.profile_cache.emplace(relative_path, std::move(profile)).first->second;
}

// Looks up references[relative_path][kind + ":" + name] in the index; for example, kind "inherits"
// and name "Base" give the key "inherits:Base", whose text value is the path of the target
// profile. A missing or non-object map and a missing or non-text edge both throw.
std::string recorded_profile_edge(const nlohmann::json& source_index, const std::string& relative_path,
                                  const std::string& kind, const std::string& name) {
    const nlohmann::json* edges = nullptr;
    if (source_index.is_object()) {
        const auto references = source_index.find("references");
        if (references != source_index.end() && references->is_object()) {
            const auto map = references->find(relative_path);
            if (map != references->end() && map->is_object()) {
                edges = &*map;
            }
        }
    }
    if (edges == nullptr) {
        throw_project_settings_error("native profile source has no recorded inheritance/include map: " +
                                     relative_path);
    }
    const auto edge = edges->find(kind + ":" + name);
    if (edge == edges->end() || !edge->is_string()) {
        throw_project_settings_error("native profile source has no exact recorded " + kind + " edge for '" + name +
                                     "' in " + relative_path);
    }
    return edge->get<std::string>();
}

namespace {

// A chain resolved once in the operation stands for itself at any later
// look-up: it reaches no profile on the current stack (that would have been a
// cycle within it), so only the depth limit can tell the two apart, and where
// the limit would be reached it is resolved again to fail at the same place.
const ResolvedNativeProfile& resolve_native_profile_chain(NativeDataContext& context,
                                                          const std::string& relative_path,
                                                          std::vector<std::string>& stack) {
    // The stack holds the paths being resolved, from the outermost call down; reaching
    // max_profile_chain_depth entries, or meeting a path already on it, throws.
    if (stack.size() >= max_profile_chain_depth ||
        std::find(stack.begin(), stack.end(), relative_path) != stack.end()) {
        throw_project_settings_error("cyclic or excessively deep native profile chain at " + relative_path);
    }
    // A cached chain is reused only while the stack plus its depth stays within the limit. For
    // example, with 40 paths on the stack, a cached chain of depth 8 is reused (48), while one of
    // depth 9 is resolved again so that it fails at the same profile as without the cache.
    if (const auto resolved = context.resolved_cache.find(relative_path);
        resolved != context.resolved_cache.end() &&
        stack.size() + resolved->second.chain_depth <= max_profile_chain_depth) {
        return resolved->second;
    }
    // Pushed before any edge is followed, so that a path reached again through its own chain is
    // seen as a cycle.
    stack.push_back(relative_path);
    const nlohmann::json& profile = cached_native_profile(context, relative_path);
    // Depth starts at 1 for the profile itself.
    ResolvedNativeProfile result{nlohmann::json::object(), 1};
    const auto merge = [&](const std::string& kind, const std::string& name) {
        const std::string target = recorded_profile_edge(context.source_index, relative_path, kind, name);
        const ResolvedNativeProfile& below = resolve_native_profile_chain(context, target, stack);
        if (result.settings.empty()) {
            result.settings = below.settings;  // as the update would make it, without a look-up per member
        } else {
            result.settings.update(below.settings);
        }
        // For example, a parent of depth 3 and an include of depth 1 leave this profile at depth
        // 4.
        result.chain_depth = std::max(result.chain_depth, below.chain_depth + 1);
    };

    const auto inherits = profile.find("inherits");
    // A null or empty inherits means no parent; any other non-text value throws.
    if (inherits != profile.end() && !inherits->is_null()) {
        if (!inherits->is_string()) {
            throw_project_settings_error("native profile inherits field must be text: " + relative_path);
        }
        const std::string& parent = inherits->get_ref<const std::string&>();
        if (!parent.empty()) {
            merge("inherits", parent);
        }
    }
    const auto include = profile.find("include");
    if (include != profile.end()) {
        for (const std::string& name : include_names(*include, relative_path)) {
            merge("include", name);
        }
    }
    // The profile's own members, metadata included, overwrite everything merged from its chain.
    result.settings.update(profile);
    // Popped only on success; the stack belongs to one top-level call and is dropped with it after
    // an exception.
    stack.pop_back();
    // try_emplace keeps an existing entry, so a chain resolved again only for the depth check
    // returns the earlier cached result.
    return context.resolved_cache.try_emplace(relative_path, std::move(result)).first->second;
}

}  // namespace

// Each top-level call starts with an empty stack; the returned settings live in the context's
// resolved_cache.
const nlohmann::json& resolve_native_profile(NativeDataContext& context, const std::string& relative_path) {
    std::vector<std::string> stack;
    return resolve_native_profile_chain(context, relative_path, stack).settings;
}

bool is_profile_metadata_key(const std::string& key) { return profile_metadata_keys().count(key) != 0; }

// Copies each member whose key is not metadata, and also version when keep_version is set; a
// member already in settings under the same key is overwritten, and other members are kept.
void copy_profile_settings(nlohmann::json& settings, const nlohmann::json& profile, bool keep_version) {
    for (const auto& [key, value] : profile.items()) {
        if (!is_profile_metadata_key(key) || (keep_version && key == "version")) {
            settings[key] = value;
        }
    }
}

}  // namespace vornix::detail
