/*
 * Looks up hardware bindings in the canonical and target JSON documents by matching string ids,
 * and picks the build plate a base project is on. find_target_binding is the lookup the other
 * functions build on. resolve_target_bindings uses it against the canonical data only to reject
 * unknown or unsupported uids. It then returns pointers into the target document, so the target
 * must outlive the result. resolve_source_plate returns copies, and when nothing matches it builds
 * a plate whose build_plate_uid is empty. Every failure is reported through invalid with a message
 * naming the array and id.
 */
#include "composer/bindings.hpp"

#include "source_prep/validators.hpp"

namespace vornix::detail {
namespace {

using project_settings_internal::invalid;
using project_settings_internal::required_member;
using project_settings_internal::required_string;

// It serves both as the project value of the plate to fall back to and as the plate text when the
// project names no bed.
constexpr std::string_view textured_plate = "Textured PEI Plate";

// A missing or non-string member never matches, so a numeric id equal in value to the text is not
// accepted.
bool holds_text(const nlohmann::json& entry, std::string_view key, std::string_view value) {
    const auto member = entry.find(key);
    return member != entry.end() && member->is_string() && member->get_ref<const std::string&>() == value;
}

// A list that is not an array fails like a missing uid. The uid and a closing quote complete the
// quote that message_head opens.
void require_support(const nlohmann::json& list, const std::string& uid, const std::string& message_head) {
    if (!list.is_array() || !contains_text(list, uid)) {
        invalid(message_head + uid + "'");
    }
}

}  // namespace

// It scans every entry even after a match so that duplicates can be caught, and skips entries that
// are not objects. When duplicates are allowed, the last match is kept. For example, with two
// "machines" entries for uid "m1", refuse_duplicates false returns the second.
const nlohmann::json& find_target_binding(const nlohmann::json& document, std::string_view array_key,
                                          std::string_view id_key, const std::string& id_value,
                                          std::initializer_list<BindingField> extras, bool refuse_duplicates) {
    const nlohmann::json& entries = required_member(document, array_key, "target data");
    if (!entries.is_array()) {
        invalid("target data." + std::string(array_key) + " must be an array");
    }
    const nlohmann::json* found = nullptr;
    for (const nlohmann::json& entry : entries) {
        if (!entry.is_object() || !holds_text(entry, id_key, id_value)) {
            continue;
        }
        // Every extra must match. With no extras, any entry whose id matches is accepted.
        bool extras_match = true;
        for (const BindingField& field : extras) {
            extras_match = extras_match && holds_text(entry, field.key, field.value);
        }
        if (!extras_match) {
            continue;
        }
        if (found != nullptr && refuse_duplicates) {
            invalid("target data has multiple " + std::string(array_key) + " bindings for " + std::string(id_key) +
                    "='" + id_value + "'");
        }
        found = &entry;
    }
    if (found == nullptr) {
        invalid("target data has no " + std::string(array_key) + " binding for " + std::string(id_key) + "='" +
                id_value + "'");
    }
    return *found;
}

// For an object, its member values are checked and its keys are not. Scalars and null give false.
bool contains_text(const nlohmann::json& value, std::string_view text) {
    if (!value.is_array() && !value.is_object()) {
        return false;
    }
    for (const nlohmann::json& element : value) {
        if (element.is_string() && element.get_ref<const std::string&>() == text) {
            return true;
        }
    }
    return false;
}

TargetBindings resolve_target_bindings(const nlohmann::json& canonical, const nlohmann::json& target,
                                       const std::string& machine_uid, const std::string& nozzle_uid,
                                       const std::string& build_plate_uid) {
    // The canonical lookups allow duplicates. The nozzle and plate lookups discard their results
    // and serve only to reject uids that the canonical data does not define.
    const nlohmann::json& machine = find_target_binding(canonical, "machines", "machine_uid", machine_uid, {}, false);
    require_support(required_member(machine, "supported_nozzle_uids", "canonical machine"), nozzle_uid,
                    "canonical machine does not support the requested nozzle '");
    require_support(required_member(machine, "supported_build_plate_uids", "canonical machine"), build_plate_uid,
                    "canonical machine does not support the requested build plate '");
    find_target_binding(canonical, "nozzles", "nozzle_uid", nozzle_uid, {}, false);
    find_target_binding(canonical, "build_plates", "build_plate_uid", build_plate_uid, {}, false);

    // The machine binding must match both the machine and the nozzle, and a second match for that
    // pair is refused.
    const nlohmann::json& machine_binding =
        find_target_binding(target, "machine_bindings", "machine_uid", machine_uid, {{"nozzle_uid", nozzle_uid}}, true);
    const nlohmann::json& plate_binding =
        find_target_binding(target, "build_plate_bindings", "build_plate_uid", build_plate_uid, {}, false);
    // The plate restriction is checked only when this binding lists supported_build_plate_uids, so
    // without that list every plate the canonical machine supports is accepted.
    if (machine_binding.is_object() && machine_binding.contains("supported_build_plate_uids")) {
        require_support(machine_binding.at("supported_build_plate_uids"), build_plate_uid,
                        "target machine/nozzle does not support the requested build plate '");
    }
    return {&machine_binding, &plate_binding};
}

// The order is: the request's build_plate_uid, then an exact match of curr_bed_type, then the
// textured plate when the project names no bed, then a plate built from the bed text. If
// curr_bed_type is empty, the first loop also matches a binding that has no project_value.
nlohmann::json resolve_source_plate(const nlohmann::json& project, const nlohmann::json& request,
                                    const nlohmann::json& target) {
    if (request.is_object() && request.contains("build_plate_uid")) {
        const std::string uid = required_string(request, "build_plate_uid", "request");
        return find_target_binding(target, "build_plate_bindings", "build_plate_uid", uid, {}, false);
    }
    const std::string bed = project.value("curr_bed_type", std::string());
    // at throws when the target has no build_plate_bindings, unlike the request path, which
    // reports through invalid.
    const nlohmann::json& bindings = target.at("build_plate_bindings");
    for (const nlohmann::json& binding : bindings) {
        if (binding.value("project_value", std::string()) == bed) {
            return binding;
        }
    }
    const nlohmann::json* fallback = nullptr;
    for (const nlohmann::json& binding : bindings) {
        if (binding.value("project_value", std::string()) == textured_plate) {
            fallback = &binding;
            break;
        }
    }
    if (bed.empty() && fallback != nullptr) {
        return *fallback;
    }
    const std::string plate_text = bed.empty() ? std::string(textured_plate) : bed;
    // The built plate has an empty uid. It borrows the textured binding's sidecar_value when there
    // is one, else "textured_plate". For example, for "Cool Plate" with no binding, project_value
    // and plate_value are both "Cool Plate".
    return nlohmann::json{
        {"build_plate_uid", ""},
        {"project_value", plate_text},
        {"plate_value", plate_text},
        {"sidecar_value", fallback != nullptr ? fallback->at("sidecar_value") : nlohmann::json("textured_plate")},
    };
}

}  // namespace vornix::detail
