/*
 * Builds a JSON inventory of the native fields of one target version, with one of two builders
 * picked by the target's dialect. For the shared dialect, the supported-targets catalog names the
 * inventory file. That file's provenance is checked against the process contract, and then each
 * field is stamped with a process override status and counted into a summary. For the schema
 * dialect, entries are built from the print, printer and filament sections of a fixed schema and
 * judged against the process and material contracts. Both builders attach their contracts, and the
 * public entry point dumps the result as compact JSON.
 */
#include "native/field_inventory.hpp"

#include <cstdint>
#include <map>

#include <nlohmann/json.hpp>

#include "data/data_files.hpp"
#include "data/json_text.hpp"
#include "data/project_settings_error.hpp"
#include "data/target_catalog.hpp"
#include "prusa/dialect.hpp"

namespace vornix {
namespace {

using nlohmann::json;

// A function-local static, built on first call and copied into every shared-dialect inventory.
// This file gives fields only supported, sdk_not_supported or unverified, and gives alias entries
// converted.
const json& status_definitions() {
    static const json definitions = {
        {"supported", "Accepted native field in Vornix's explicit process override API"},
        {"converted", "Reviewed input alias or value mapping in process_settings_contract"},
        {"sdk_not_supported",
         "Native evidence exists, but this process override API does not accept the field; other Vornix APIs may "
         "own it"},
        {"target_not_supported",
         "Used only for a canonical enum token excluded by an exact native parse map; legacy replacements and "
         "feature interactions remain outside scope"},
        {"unverified", "Native support is not established for this version; absent keys have this status too"},
    };
    return definitions;
}

bool object_has_member(const json& value, const std::string& key) { return value.is_object() && value.contains(key); }

// Evidence is either a recorded native_export_shape or, only when the source claims exact
// application definitions, at least one definition with no conditions member. For example,
// definitions [{conditions: …}, {}] count as evidence when exact, but not otherwise. A non-object
// entry never has evidence.
bool has_native_evidence(const json& entry, bool exact_definitions) {
    if (!entry.is_object()) {
        return false;
    }
    if (entry.contains("native_export_shape")) {
        return true;
    }
    if (!exact_definitions || !entry.contains("definitions")) {
        return false;
    }
    for (const auto& definition : entry.at("definitions")) {
        if (!object_has_member(definition, "conditions")) {
            return true;
        }
    }
    return false;
}

// Looks up profile_groups with an empty array as the default, so a missing member means not in the
// process profile.
bool in_process_profile(const json& entry) {
    for (const auto& group : entry.value("profile_groups", json::array())) {
        if (group == "process") {
            return true;
        }
    }
    return false;
}

// Both the slicer id and the application version must match. If no catalog entry matches, the
// error is thrown and nothing is returned.
const json& inventory_catalog_entry(const json& catalog, const json& contract) {
    for (const auto& entry : catalog.at("targets")) {
        if (entry.at("slicer_id") == contract.at("slicer_id") &&
            entry.at("application_version") == contract.at("application_version")) {
            return entry;
        }
    }
    detail::throw_project_settings_error("native field inventory is unavailable for selected target");
}

json shared_dialect_inventory(const json& target, const std::filesystem::path& data_root) {
    const json& contract = target.at("target_contract");
    const json& process = target.at("process_settings_contract");
    const json catalog = detail::load_json_object_file(
        detail::resolve_data_path(data_root, "translations/supported-targets.json"), "supported targets");
    const std::string filename = detail::data_required_text(inventory_catalog_entry(catalog, contract), "filename", "target");
    json inventory = detail::load_json_object_file(
        detail::resolve_data_path(data_root, "translations/native-fields/" + filename), "native field inventory");
    // The inventory and the process contract must come from the same slicer, version and source.
    // Otherwise the statuses below would judge one data set against the contract of another.
    if (inventory.at("slicer_id") != contract.at("slicer_id") ||
        inventory.at("application_version") != contract.at("application_version") ||
        inventory.at("source") != process.at("source")) {
        detail::throw_project_settings_error(
            "native field inventory provenance differs from process contract; refresh both together");
    }

    // A source without the exact_application_definitions flag counts as false, so only
    // native_export_shape then gives evidence.
    const bool exact_definitions = process.at("source").value("exact_application_definitions", false);
    const json& accepted = process.at("fields");
    json& fields = inventory.at("fields");
    // The three keys are seeded so that counts.at below finds each one even when its count is
    // zero.
    std::map<std::string, std::uint64_t> counts = {{"supported", 0}, {"sdk_not_supported", 0}, {"unverified", 0}};
    std::uint64_t process_observed = 0;
    std::uint64_t process_supported = 0;
    // field.value() refers into the inventory's own fields, so each status is written in place.
    // Acceptance by the process contract wins even without evidence; otherwise evidence gives
    // sdk_not_supported and its absence gives unverified.
    for (auto field : fields.items()) {
        json& entry = field.value();
        const std::string status = object_has_member(accepted, field.key()) ? "supported"
                                   : has_native_evidence(entry, exact_definitions) ? "sdk_not_supported"
                                                                                   : "unverified";
        entry["process_override_status"] = status;
        ++counts[status];
        // process_supported is always a subset of process_observed, since both count only fields
        // in the process profile group.
        if (in_process_profile(entry)) {
            ++process_observed;
            process_supported += status == "supported" ? 1 : 0;
        }
    }

    // Each alias maps an input name to the native field it converts to, so every alias is reported
    // with the status converted.
    json input_aliases = json::object();
    for (const auto& alias : process.at("aliases").items()) {
        input_aliases[alias.key()] = {{"status", "converted"}, {"native_field", alias.value()}};
    }
    // The three status counts add up to observed_native_fields, because each field gets exactly
    // one of them.
    inventory["summary"] = {{"observed_native_fields", static_cast<std::uint64_t>(fields.size())},
                            {"supported", counts.at("supported")},
                            {"sdk_not_supported", counts.at("sdk_not_supported")},
                            {"unverified", counts.at("unverified")},
                            {"process_profile_observed_fields", process_observed},
                            {"process_profile_supported_fields", process_supported}};
    inventory["process_settings_contract"] = process;
    inventory["input_aliases"] = std::move(input_aliases);
    inventory["status_definitions"] = status_definitions();
    return inventory;
}

json prusa_inventory(const json& target, const std::filesystem::path& data_root) {
    const json& contract = target.at("target_contract");
    const json& process = target.at("process_settings_contract");
    const json& material = target.at("material_settings_contract");
    // The schema has a fixed place, so it is opened without the data path rules.
    const json schema = detail::load_json_object_file(data_root / "native_project_sources/prusa-3/schema.json",
                                                      "Prusa native schema");
    // A contract that is not an object, or that lacks fields, accepts nothing.
    const auto accepts = [](const json& settings_contract, const std::string& name) {
        return settings_contract.is_object() && settings_contract.contains("fields") &&
               object_has_member(settings_contract.at("fields"), name);
    };
    json fields = json::object();
    for (const char* section : {"print", "printer", "filament"}) {
        for (const auto& item : schema.at(section).at("items")) {
            const std::string name = item.at("name").get<std::string>();
            // Only print items can be process-supported; printer and filament items are always
            // sdk_not_supported for process overrides.
            const bool supported = std::string_view(section) == "print" && accepts(process, name);
            json entry = {{"definitions", json::array({item})},
                          {"profile_groups", json::array({section})},
                          {"process_override_status", supported ? "supported" : "sdk_not_supported"}};
            // Filament items also carry a separate status against the material contract.
            if (std::string_view(section) == "filament") {
                entry["material_override_status"] = accepts(material, name) ? "supported" : "sdk_not_supported";
            }
            // Keys are prefixed by section, so the same name in two sections gives two fields. A
            // name repeated within one section keeps its last item.
            fields[std::string(section) + "." + name] = std::move(entry);
        }
    }
    // Counted over the entries, not the items: a repeated item is one field.
    std::uint64_t supported = 0;
    for (const auto& entry : fields) {
        supported += entry.at("process_override_status") == "supported" ? 1 : 0;
    }
    // Every entry is either supported or sdk_not_supported, so unverified is always zero and the
    // remainder is sdk_not_supported.
    const auto observed = static_cast<std::uint64_t>(fields.size());
    return {{"slicer_id", contract.at("slicer_id")},
            {"application_version", contract.at("application_version")},
            {"source", process.at("source")},
            {"fields", std::move(fields)},
            {"process_settings_contract", process},
            {"material_settings_contract", material},
            {"summary",
             {{"observed_native_fields", observed},
              {"supported", supported},
              {"sdk_not_supported", observed - supported},
              {"unverified", 0}}}};
}

}  // namespace

std::string native_field_inventory(std::string_view slicer_id, std::string_view application_version,
                                   const std::filesystem::path& data_root) {
    // The target document is loaded once and decides which builder runs.
    const json target = detail::load_target_document(slicer_id, application_version, data_root);
    return detail::dump_json(detail::prusa::is_target(target) ? prusa_inventory(target, data_root)
                                                              : shared_dialect_inventory(target, data_root));
}

}  // namespace vornix
