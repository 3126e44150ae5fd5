/*
 * Confirms that a machine/nozzle pair is listed in the canonical document and that the target
 * binds it to the named native machine preset. It also reads the filament snapshot's recorded
 * native defaults and its ignored profile keys. The snapshot lookups treat an absent member as
 * nothing recorded. They fail through throw_project_settings_error when a member is present but
 * has the wrong shape.
 */
#include "data/canonical_identity.hpp"

#include "data/data_files.hpp"
#include "data/project_settings_error.hpp"

namespace vornix::detail {
namespace {


// Returns the first object whose machine_uid matches and skips entries that are not objects. A
// machine_uid that is not text fails with the library's type error.
const nlohmann::json* canonical_machine(const nlohmann::json& canonical, const std::string& machine_uid) {
    if (!canonical.is_object()) {
        return nullptr;
    }
    const auto machines = canonical.find("machines");
    if (machines == canonical.end() || !machines->is_array()) {
        return nullptr;
    }
    for (const auto& machine : *machines) {
        if (machine.is_object() && text_member_or_empty(machine, "machine_uid") == machine_uid) {
            return &machine;
        }
    }
    return nullptr;
}

bool lists_nozzle(const nlohmann::json& machine, const std::string& nozzle_uid) {
    const auto nozzles = machine.find("supported_nozzle_uids");
    if (nozzles == machine.end() || !nozzles->is_array()) {
        return false;
    }
    // Wrapping the uid in JSON makes the loop compare JSON values, so an entry that is not a
    // string never matches.
    const nlohmann::json wanted = nozzle_uid;
    for (const auto& nozzle : *nozzles) {
        if (nozzle == wanted) {
            return true;
        }
    }
    return false;
}

}  // namespace

void resolve_canonical_identity(const nlohmann::json& canonical, const nlohmann::json& target,
                                std::string_view slicer_id, const std::string& application_version,
                                const std::string& machine_uid, const std::string& nozzle_uid,
                                const std::string& machine_preset_name) {
    const std::string identity =
        std::string(slicer_id) + " " + application_version + " " + machine_uid + " " + nozzle_uid;
    const nlohmann::json* machine = canonical_machine(canonical, machine_uid);
    // An unknown machine and a machine that does not list the nozzle both produce this same
    // message.
    if (machine == nullptr || !lists_nozzle(*machine, nozzle_uid)) {
        throw_project_settings_error("no Vornix canonical machine/nozzle identity for " + identity);
    }
    // A target that is not an object, or that has no machine_bindings array, skips the loop and
    // reaches the binding failure.
    const auto bindings = target.is_object() ? target.find("machine_bindings") : target.end();
    if (bindings != target.end() && bindings->is_array()) {
        for (const auto& binding : *bindings) {
            // A binding counts only when all three texts match. Matching the machine and nozzle
            // under a different source_profile_name still fails.
            if (binding.is_object() && text_member_or_empty(binding, "machine_uid") == machine_uid &&
                text_member_or_empty(binding, "nozzle_uid") == nozzle_uid &&
                text_member_or_empty(binding, "source_profile_name") == machine_preset_name) {
                return;
            }
        }
    }
    throw_project_settings_error("no Vornix target machine binding for " + identity + " (native profile '" +
                                 machine_preset_name + "')");
}

// Walks native_schema_defaults and then values. An absent level yields null, while a level that is
// present but not an object fails.
const nlohmann::json* native_schema_default(const nlohmann::json& filament_snapshot, const std::string& key) {
    if (!filament_snapshot.is_object()) {
        return nullptr;
    }
    const auto defaults = filament_snapshot.find("native_schema_defaults");
    if (defaults == filament_snapshot.end()) {
        return nullptr;
    }
    if (!defaults->is_object()) {
        throw_project_settings_error("filament snapshot native_schema_defaults must be an object");
    }
    const auto values = defaults->find("values");
    if (values == defaults->end()) {
        return nullptr;
    }
    if (!values->is_object()) {
        throw_project_settings_error("filament snapshot native_schema_defaults.values must be an object");
    }
    const auto value = values->find(key);
    return value == values->end() ? nullptr : &*value;
}

bool is_ignored_profile_key(const std::string& key, const nlohmann::json& filament_snapshot) {
    if (!filament_snapshot.is_object()) {
        return false;
    }
    const auto ignored = filament_snapshot.find("ignored_native_profile_keys");
    if (ignored == filament_snapshot.end()) {
        return false;
    }
    // The shape is checked only when the member exists, and entries that are not strings are
    // skipped in the loop below.
    if (!ignored->is_array()) {
        throw_project_settings_error("filament snapshot ignored_native_profile_keys must be an array");
    }
    for (const auto& entry : *ignored) {
        if (entry.is_string() && entry.get_ref<const std::string&>() == key) {
            return true;
        }
    }
    return false;
}

// A scalar becomes a one-element array, so 0.4 becomes [0.4], and null becomes [null]. A non-empty
// array is returned unchanged, and an empty array is refused.
nlohmann::json schema_default_array(const nlohmann::json& value, std::string_view key) {
    if (!value.is_array()) {
        return nlohmann::json::array({value});
    }
    if (value.empty()) {
        throw_project_settings_error("native schema default for '" + std::string(key) + "' must not be empty");
    }
    return value;
}

}  // namespace vornix::detail
