/*
 * Chooses, and checks, the native preset that each output slot's requested canonical material maps
 * to in the target data. select_native_materials settles one material uid per slot.
 * bind_slot_material follows the chain from binding to material profile to target parameter set,
 * and checks that each link agrees with the one before. check_target_parameters validates the
 * parameter bodies against the set's managed keys. The returned bindings hold pointers into
 * target, so target must outlive them.
 */
#include "composer/native_materials.hpp"

#include "composer/bindings.hpp"
#include "data/project_settings_error.hpp"
#include "source_prep/validators.hpp"

namespace vornix::detail {
namespace {

using namespace project_settings_internal;

// slicer_id and application_version only feed the slot label; machine_uid and nozzle_uid narrow
// the binding lookup.
struct RequestIdentity {
    std::string slicer_id;
    std::string application_version;
    std::string machine_uid;
    std::string nozzle_uid;
};

void check_target_parameters(const nlohmann::json& parameters, const std::set<std::string>& managed) {
    if (!parameters.is_object() || parameters.empty()) {
        invalid("material parameter set target_parameters must be a non-empty object");
    }
    for (const auto& member : parameters.items()) {
        const std::string& key = member.key();
        // A key outside the managed set and a key whose body is not an object are refused with the
        // same message.
        if (!managed.contains(key) || !member.value().is_object()) {
            invalid("material parameter set key is not declared as managed: " + key);
        }
        const std::string label = "target parameter " + key;
        const std::string cardinality = required_string(member.value(), "cardinality", label);
        const std::size_t values =
            string_array(required_member(member.value(), "values", label), label + ".values", true).size();
        // per_slot needs exactly one value and per_slot_group needs one or more; any other
        // cardinality is refused. per_slot with two values fails, for example.
        const bool valid = (cardinality == "per_slot" && values == 1) || (cardinality == "per_slot_group" && values >= 1);
        if (!valid) {
            invalid("target parameter cardinality has invalid values: " + key);
        }
    }
}

SlotMaterialBinding bind_slot_material(const RequestIdentity& identity, const std::string& material_uid,
                                       const nlohmann::json& canonical, const nlohmann::json& target,
                                       std::string slot_label) {
    // The result is unused; the call is made only for the check it performs on the canonical
    // material list.
    find_target_binding(canonical, "materials", "material_uid", material_uid, {}, true);
    // The lookup is narrowed to the request's machine and nozzle, so a binding made for another
    // machine or nozzle is never picked.
    const nlohmann::json& binding =
        find_target_binding(target, "material_bindings", "material_uid", material_uid,
                            {{"machine_uid", identity.machine_uid}, {"nozzle_uid", identity.nozzle_uid}}, true);
    // Only bindings written as target native presets are accepted here.
    if (required_string(binding, "write_policy", "material") != "target_native_preset") {
        invalid("material write_policy is not target_native_preset");
    }
    const nlohmann::json& profile =
        find_target_binding(target, "material_profiles", "material_profile_key",
                            required_string(binding, "material_profile_key", "material binding"), {}, true);
    // Both links must agree: the profile has to name the same material and the same native preset
    // id as the binding.
    const bool same_material = required_string(profile, "material_uid", "material profile") == material_uid;
    const bool same_preset = required_string(binding, "native_profile_id", "material binding") ==
                             required_string(profile, "native_profile_id", "material profile");
    if (!same_material || !same_preset) {
        invalid("material profile identity disagrees with its binding");
    }
    // A profile that carries its own target parameters or managed keys is refused; those come only
    // from the shared parameter set.
    if (profile.contains("target_parameters") || profile.contains("managed_parameter_keys")) {
        invalid("material profile duplicates a shared target parameter body");
    }
    const nlohmann::json& parameter_set =
        find_target_binding(target, "target_parameter_sets", "target_parameter_set_key",
                            required_string(profile, "target_parameter_set_key", "material profile"), {}, true);
    const auto managed_list = required_string_array(parameter_set, "managed_parameter_keys", "material parameter set");
    std::set<std::string> managed(managed_list.begin(), managed_list.end());
    // Comparing the set's size with the list's size catches duplicates: ["a","a"] gives a set of
    // one against a list of two.
    if (managed.empty() || managed.size() != managed_list.size()) {
        invalid("material parameter set managed keys must be non-empty unique text");
    }
    check_target_parameters(required_member(parameter_set, "target_parameters", "material parameter set"), managed);
    // Addresses inside target are stored, so each binding stays usable only while target lives.
    return {&binding, &parameter_set, std::move(slot_label), std::move(managed)};
}

}  // namespace

std::vector<SlotMaterialBinding> select_native_materials(const nlohmann::json& request,
                                                         const nlohmann::json& canonical,
                                                         const nlohmann::json& target, std::size_t slot_count) {
    std::vector<std::string> material_uids;
    // With material_uids each slot names its own material and the count must equal slot_count;
    // otherwise the single material_uid is applied to every slot.
    if (request.contains("material_uids")) {
        material_uids = string_array(request.at("material_uids"), "request.material_uids", false);
        if (material_uids.size() != slot_count) {
            invalid("request.material_uids must match the final logical slot count " + std::to_string(slot_count));
        }
    } else {
        material_uids.assign(slot_count, required_string(request, "material_uid", "native request"));
    }
    const RequestIdentity identity{
        required_string(request, "slicer_id", "request"),
        required_string(request, "application_version", "request"),
        required_string(request, "machine_uid", "request"),
        required_string(request, "nozzle_uid", "request"),
    };
    std::vector<SlotMaterialBinding> bindings;
    bindings.reserve(slot_count);
    for (std::size_t slot = 0; slot < slot_count; ++slot) {
        const std::string& uid = material_uids[slot];
        std::string label = identity.slicer_id + " " + identity.application_version + " " + identity.machine_uid +
                            " " + identity.nozzle_uid + " " + uid + " slot " + std::to_string(slot);
        // Catching here prefixes every error from a slot's binding chain with that slot's label,
        // so the failing slot can be identified.
        try {
            bindings.push_back(bind_slot_material(identity, uid, canonical, target, label));
        } catch (const ProjectSettingsError& error) {
            invalid("native material " + label + ": " + error.what());
        }
    }
    return bindings;
}

}  // namespace vornix::detail
