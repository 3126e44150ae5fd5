/*
 * Tests the target-native material path: detail::select_native_materials resolves the request's
 * material uid or uids against the target's material bindings, profiles and parameter sets into
 * one SlotMaterialBinding per slot. detail::apply_native_material_parameters then writes each
 * slot's managed parameters and preset identity into the project. Later tests cover
 * detail::sync_default_filament_profile and detail::filter_snapshot_source_overrides, which keep
 * the default profile and difference list in step with the native presets. Refusals are
 * ProjectSettingsError, and per-slot ones quote the slot label.
 */
#include <functional>
#include <string>
#include <vector>

#include "composer/native_material_parameters.hpp"
#include "composer/native_materials.hpp"
#include "composer_fixtures.hpp"
#include "data/project_settings_error.hpp"
#include "test_support.hpp"

namespace vornix::test {
namespace {

using nlohmann::json;

// Each slot label is this prefix, the material uid and "slot N"; per-slot refusals quote that
// label.
const std::string label_head = "BambuStudio 02.08.02.61 machine:x1c nozzle:0.4 ";

// A single uid string goes into material_uid and an array into material_uids.
json native_request(const json& uids) {
    json request = fixture_request();
    request["material_mode"] = "target_native_preset";
    request[uids.is_array() ? "material_uids" : "material_uid"] = uids;
    return request;
}

// One uid string binds all three slots to the same profile; each slot gets its own label and the
// profile's two managed keys.
TEST(ComposerNativeMaterials, BindsEverySlot) {
    const json target = fixture_target();
    const auto slots = detail::select_native_materials(native_request("material:pla"), fixture_canonical(), target, 3);
    ASSERT_EQ(slots.size(), 3u);
    for (std::size_t slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(slots[slot].slot_label, label_head + "material:pla slot " + std::to_string(slot));
        EXPECT_EQ(slots[slot].material_binding->at("native_profile_id"), "Generic PLA @X1C");
        EXPECT_EQ(slots[slot].managed_keys, (std::set<std::string>{"filament_start_gcode", "nozzle_temperature"}));
    }
    // With material_uids the list length must equal the slot count; two uids for three slots is
    // refused.
    EXPECT_THROW_MESSAGE(
        detail::select_native_materials(native_request(json::array({"material:pla", "material:petg"})),
                                        fixture_canonical(), target, 3),
        ProjectSettingsError, "request.material_uids must match the final logical slot count 3");
}

// Each case edits one part of a fresh fixture target so binding, profile and parameter set no
// longer agree, and expects the error prefixed with slot 0's label.
TEST(ComposerNativeMaterials, RefusesTargetDocumentsThatDisagree) {
    struct Case {
        std::function<void(json&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[](json& t) { t["material_bindings"][0]["machine_uid"] = "machine:other"; },
         "target data has no material_bindings binding for material_uid='material:pla'"},
        {[](json& t) { t["material_bindings"].push_back(t["material_bindings"][0]); },
         "target data has multiple material_bindings bindings for material_uid='material:pla'"},
        {[](json& t) { t["material_bindings"][0]["write_policy"] = "preserve"; },
         "material write_policy is not target_native_preset"},
        {[](json& t) { t["material_profiles"][0]["native_profile_id"] = "Other PLA"; },
         "material profile identity disagrees with its binding"},
        {[](json& t) { t["material_profiles"][0]["managed_parameter_keys"] = json::array(); },
         "material profile duplicates a shared target parameter body"},
        {[](json& t) { t["target_parameter_sets"][0]["managed_parameter_keys"].push_back("nozzle_temperature"); },
         "material parameter set managed keys must be non-empty unique text"},
        {[](json& t) { t["target_parameter_sets"][0]["target_parameters"] = json::object(); },
         "material parameter set target_parameters must be a non-empty object"},
        {[](json& t) { t["target_parameter_sets"][0]["target_parameters"]["bed_temperature"] = json::object(); },
         "material parameter set key is not declared as managed: bed_temperature"},
        {[](json& t) { t["target_parameter_sets"][0]["target_parameters"]["nozzle_temperature"]["values"] = {"1", "2"}; },
         "target parameter cardinality has invalid values: nozzle_temperature"},
        {[](json& t) {
             // An empty values list under per_slot_group is refused with the same message as the
             // wrong value count above.
             t["target_parameter_sets"][0]["target_parameters"]["nozzle_temperature"] = {
                 {"cardinality", "per_slot_group"}, {"values", json::array()}};
         },
         "target parameter cardinality has invalid values: nozzle_temperature"},
    };
    for (const Case& test_case : cases) {
        json target = fixture_target();
        test_case.change(target);
        EXPECT_THROW_MESSAGE(
            detail::select_native_materials(native_request("material:pla"), fixture_canonical(), target, 1),
            ProjectSettingsError, "native material " + label_head + "material:pla slot 0: " + test_case.message);
    }
    // A missing uid field is reported by name, with no slot label prefix.
    json no_uid = native_request("material:pla");
    no_uid.erase("material_uid");
    EXPECT_THROW_MESSAGE(detail::select_native_materials(no_uid, fixture_canonical(), fixture_target(), 1),
                         ProjectSettingsError, "native request is missing required field 'material_uid'");
}

// Bindings for the given materials, one per slot; they point into `target`.
std::vector<detail::SlotMaterialBinding> bound(const json& target, const json& uids) {
    // `target` must outlive the returned bindings; the uid list length sets the slot count.
    return detail::select_native_materials(native_request(uids), fixture_canonical(), target, uids.size());
}

TEST(ComposerNativeMaterials, WritesManagedSettingsAndIdentity) {
    json target = fixture_target();
    const json variants = {{"cardinality", "per_slot_group"}, {"values", {"Direct Drive Standard", "High Flow"}}};
    // Every parameter set now manages filament_extruder_variant and filament_cost, with two
    // per_slot_group variant values.
    for (json& set : target["target_parameter_sets"]) {
        set["managed_parameter_keys"].push_back("filament_extruder_variant");
        set["managed_parameter_keys"].push_back("filament_cost");
        set["target_parameters"]["filament_extruder_variant"] = variants;
    }
    // Cuts set 1, the PETG set, to the single variant "Direct Drive Standard".
    target["target_parameter_sets"][1]["target_parameters"]["filament_extruder_variant"]["values"].erase(1);
    json project = fixture_project();
    // Source values for both new keys, so the result shows them replaced or removed.
    project["filament_cost"] = json::array({"20", "30"});
    project["filament_extruder_variant"] = json::array({"old"});
    detail::apply_native_material_parameters(project, bound(target, json::array({"material:pla", "material:petg"})),
                                             target["machine_bindings"][0]);
    EXPECT_EQ(project["nozzle_temperature"], json::array({"220", "250"}));
    EXPECT_EQ(project["filament_start_gcode"], json::array({"; pla start", "; petg start"}));
    // Group values are concatenated slot by slot: PLA's two variants then PETG's one give three
    // entries, and filament_self_index tags each with its 1-based slot, giving 1, 1, 2.
    EXPECT_EQ(project["filament_extruder_variant"],
              json::array({"Direct Drive Standard", "High Flow", "Direct Drive Standard"}));
    EXPECT_FALSE(project.contains("filament_cost"));  // managed, but no set gives it a value
    EXPECT_EQ(project["filament_self_index"], json::array({"1", "1", "2"}));
    // Identity keys come from each slot's material profile, one entry per slot.
    EXPECT_EQ(project["filament_settings_id"], json::array({"Generic PLA @X1C", "Generic PETG @X1C"}));
    EXPECT_EQ(project["filament_ids"], json::array({"GFL99", "GFG99"}));
    EXPECT_EQ(project["filament_type"], json::array({"PLA", "PETG"}));
    EXPECT_EQ(project["filament_vendor"], json::array({"Generic", "Generic"}));
    EXPECT_EQ(project["filament_compatible_printers"], json::array({"X1C 0.4 nozzle", "X1C 0.4 nozzle"}));

    // Now only set 1 gives filament_cost, so slot 0 (PLA) lacks a value for a managed key and the
    // whole call is refused.
    target["target_parameter_sets"][1]["target_parameters"]["filament_cost"] = {{"cardinality", "per_slot"},
                                                                              {"values", {"30"}}};
    json partly = fixture_project();
    EXPECT_THROW_MESSAGE(
        detail::apply_native_material_parameters(partly, bound(target, json::array({"material:pla", "material:petg"})),
                                                 target["machine_bindings"][0]),
        ProjectSettingsError,
        "native material " + label_head + "material:pla slot 0 has no evidenced target parameter 'filament_cost'");
}

TEST(ComposerNativeMaterials, RefusesNonPortableSourceOverrides) {
    const json target = fixture_target();
    const auto slots = bound(target, json::array({"material:pla"}));
    json project = fixture_project();
    // The source carries an override of a key classed non-portable, which is refused.
    project["filament_End_GCode"] = json::array({"M104 S0"});
    project["machine_start_gcode"] = "G28";  // not a material setting
    EXPECT_THROW_MESSAGE(detail::apply_native_material_parameters(project, slots, fixture_target()["machine_bindings"][0]),
                         ProjectSettingsError, "native material source override is non-portable: filament_End_GCode");
    json managed = fixture_project();
    managed["filament_start_gcode"] = json::array({"; source"});
    // A source value for a managed key is accepted, since the native preset supplies that key.
    EXPECT_NO_THROW(detail::apply_native_material_parameters(managed, slots, fixture_target()["machine_bindings"][0]));
}

// The first filament_settings_id becomes default_filament_profile; on a change, the trailing entry
// of the difference list (index 2 for one slot) records default_filament_profile. A string is
// replaced, a missing key becomes a one-entry array, and an array has only its first entry
// replaced.
TEST(ComposerNativeMaterials, DefaultProfileFollowsTheFirstPreset) {
    const json dialect = fixture_target()["package_dialect"];
    struct Case {
        json before;
        json after;
        bool recorded;
    };
    const std::vector<Case> cases = {
        {"Generic PLA @X1C", "Generic PLA @X1C", false},
        {"Other", "Generic PLA @X1C", true},
        {nullptr, json::array({"Generic PLA @X1C"}), true},
        {json::array({"B", "C"}), json::array({"Generic PLA @X1C", "C"}), true},
    };
    for (const Case& test_case : cases) {
        json project = {{"filament_settings_id", {"Generic PLA @X1C"}},
                        {"different_settings_to_system", {"", "", ""}}};
        if (!test_case.before.is_null()) {
            project["default_filament_profile"] = test_case.before;
        }
        detail::sync_default_filament_profile(project, dialect, 1);
        EXPECT_EQ(project["default_filament_profile"], test_case.after);
        EXPECT_EQ(project["different_settings_to_system"][2], test_case.recorded ? "default_filament_profile" : "");
    }
    // With no trailing entry there is no place to record the override, so the call is refused.
    json no_machine_entry = dialect;
    no_machine_entry["filament_snapshot"]["trailing_entry_count"] = 0;
    json project = {{"filament_settings_id", {"Generic PLA @X1C"}}, {"different_settings_to_system", {"", ""}}};
    EXPECT_THROW_MESSAGE(detail::sync_default_filament_profile(project, no_machine_entry, 1), ProjectSettingsError,
                         "filament snapshot has no machine entry for the requested machine override");
}

TEST(ComposerNativeMaterials, FiltersSnapshotSourceOverrides) {
    const json dialect = fixture_target()["package_dialect"];
    const json target = fixture_target();
    const auto slots = bound(target, json::array({"material:pla", "material:pla"}));
    json project = fixture_project();
    // A process entry, two slot entries and a machine entry for the two PLA slots.
    project["different_settings_to_system"] = {"layer_height; x", "nozzle_temperature;filament_type",
                                               "layer_height;;filament_colour;layer_height", "machine;keys"};
    // Only slot entries are filtered: slot 0's nozzle_temperature (managed) and filament_type
    // (written with the native identity) are dropped, leaving it empty; slot 1 loses its empty and
    // repeated names, keeping layer_height;filament_colour. The process entry keeps " x" and the
    // machine entry is untouched.
    detail::filter_snapshot_source_overrides(project, dialect, 2, slots, json::object());
    EXPECT_EQ(project["different_settings_to_system"],
              json::array({"layer_height; x", "", "layer_height;filament_colour", "machine;keys"}));

    // Names are split on ';' without trimming, so " wall_loops" matches no known key; non-portable
    // and unclassified names are both refused.
    const std::vector<std::pair<const char*, std::string>> refusals = {
        {"filament_End_Gcode", "native material snapshot contains non-portable source override 'filament_End_Gcode'"},
        {"layer_height; wall_loops",
         "native material snapshot contains unclassified source override ' wall_loops'"},
        {"filament_multi_colour", "native material snapshot contains unclassified source override 'filament_multi_colour'"},
    };
    for (const auto& [entry, message] : refusals) {
        json refused = fixture_project();
        refused["different_settings_to_system"][1] = entry;
        EXPECT_THROW_MESSAGE(detail::filter_snapshot_source_overrides(refused, dialect, 2, slots, json::object()),
                             ProjectSettingsError, message);
    }
    json requested = fixture_project();
    requested["different_settings_to_system"][1] = "filament_multi_colour";
    // A name listed in the last argument's object is kept even though it is otherwise
    // unclassified.
    detail::filter_snapshot_source_overrides(requested, dialect, 2, slots, {{"filament_multi_colour", {"#1"}}});
    EXPECT_EQ(requested["different_settings_to_system"][1], "filament_multi_colour");

    json too_long = fixture_project();
    // Five entries do not fit one process, two slot and one machine entry.
    too_long["different_settings_to_system"].push_back("");
    EXPECT_THROW_MESSAGE(detail::filter_snapshot_source_overrides(too_long, dialect, 2, slots, json::object()),
                         ProjectSettingsError,
                         "filament snapshot difference-list entry count does not match the slot layout");
    json absent = fixture_project();
    absent.erase("different_settings_to_system");
    // An absent list is created with one empty entry per position, four here.
    detail::filter_snapshot_source_overrides(absent, dialect, 2, slots, json::object());
    EXPECT_EQ(absent["different_settings_to_system"], json::array({"", "", "", ""}));
}

}  // namespace
}  // namespace vornix::test
