/*
 * Composes project settings against every target packaged with the library and against a palette
 * merge. The first test walks the catalog, chooses a build plate that both the canonical machine
 * and the target support, builds a one-slot source project, and composes each material bound to
 * that machine and nozzle under target_native_preset. The second test merges three palette
 * projects through merge_sources, then feeds the merged output back in as a plain source project
 * and expects its filament presets to survive. compose_project_settings takes and returns JSON
 * text, and its project_settings_json member is itself a JSON string that needs a second parse.
 */
#include <string>
#include <vector>

#include "composer/bindings.hpp"
#include "composer/compose.hpp"
#include "data/data_files.hpp"
#include "data/json_text.hpp"
#include "data/target_catalog.hpp"
#include "test_support.hpp"

namespace vornix::test {
namespace {

using nlohmann::json;

// The first canonical plate of the machine that the target binds and the binding supports.
std::string bound_plate(const json& canonical_machine, const json& machine_binding, const json& target) {
    // Walks plates in canonical order, so the first plate that passes both checks wins.
    for (const json& uid : canonical_machine.at("supported_build_plate_uids")) {
        const std::string plate = uid.get<std::string>();
        // A binding without its own supported_build_plate_uids list accepts every canonical plate.
        const bool supported = !machine_binding.contains("supported_build_plate_uids") ||
                               detail::contains_text(machine_binding.at("supported_build_plate_uids"), plate);
        bool bound = false;
        for (const json& binding : target.at("build_plate_bindings")) {
            // Once a build plate binding matches, bound stays true for the rest of the loop.
            bound = bound || binding.at("build_plate_uid") == plate;
        }
        if (supported && bound) {
            return plate;
        }
    }
    // An empty string means no usable plate; the caller asserts on this.
    return "";
}

// For every packaged target outside prusa3, at least one material must compose, and each must come
// out as its native profile.
TEST(ComposerPackagedTargets, EveryBoundMaterialComposesWithNativePresets) {
    const auto root = packaged_data_root();
    const std::string canonical_text = detail::read_data_file(detail::resolve_data_path(root, "translations/canonical.json"));
    const json canonical = detail::parse_json_text(canonical_text);
    const json catalog = detail::parse_json_text(metadata_target_catalog(root));
    for (const json& entry : catalog.at("targets")) {
        const std::string slicer = entry.at("slicer_id");
        const std::string version = entry.at("application_version");
        const std::string target_text = metadata_target_data(slicer, version, root);
        const json target = detail::parse_json_text(target_text);
        // prusa3 targets are skipped here; this source project uses the keys of the other project
        // format.
        if (target.value("project_format", std::string()) == "prusa3") {
            continue;
        }
        // Counts successful compositions for this target; the check after the loop makes a target
        // with no matching material bindings fail.
        std::size_t composed = 0;
        for (const json& machine : target.at("machine_bindings")) {
            const json& canonical_machine =
                detail::find_target_binding(canonical, "machines", "machine_uid", machine.at("machine_uid"), {}, false);
            const std::string plate = bound_plate(canonical_machine, machine, target);
            // Stops this target with the slicer and machine uid in the message when no plate is
            // both supported and bound.
            ASSERT_FALSE(plate.empty()) << slicer << " " << machine.at("machine_uid");
            const json& plate_binding =
                detail::find_target_binding(target, "build_plate_bindings", "build_plate_uid", plate, {}, false);
            // Minimal source project with one PLA slot; different_settings_to_system has three
            // entries for that one slot.
            const json project = {{"printer_model", machine.at("printer_model")},
                                  {"nozzle_diameter", machine.at("nozzle_diameter")},
                                  {"printer_settings_id", machine.at("source_profile_name")},
                                  {"curr_bed_type", plate_binding.at("project_value")},
                                  {"filament_settings_id", {"Source PLA"}},
                                  {"filament_type", {"PLA"}},
                                  {"filament_colour", {"#FF0000"}},
                                  {"different_settings_to_system", {"", "", ""}}};
            for (const json& material : target.at("material_bindings")) {
                // Only materials bound to this exact machine and nozzle pair are composed.
                if (material.at("machine_uid") != machine.at("machine_uid") ||
                    material.at("nozzle_uid") != machine.at("nozzle_uid")) {
                    continue;
                }
                const json request = {{"slicer_id", slicer},
                                      {"application_version", version},
                                      {"machine_uid", machine.at("machine_uid")},
                                      {"nozzle_uid", machine.at("nozzle_uid")},
                                      {"build_plate_uid", plate},
                                      {"material_mode", "target_native_preset"},
                                      {"material_uid", material.at("material_uid")}};
                // Adds the request text to every failure inside this loop, so a broken material
                // can be named.
                SCOPED_TRACE(request.dump());
                json result;
                ASSERT_NO_THROW(result = detail::parse_json_text(
                                    compose_project_settings(project.dump(), request.dump(), canonical_text, target_text)));
                // project_settings_json holds JSON text, so it is parsed a second time to compare
                // members.
                const json settings = detail::parse_json_text(result.at("project_settings_json").get<std::string>());
                // The single source slot is replaced by the material's native_profile_id.
                EXPECT_EQ(settings.at("filament_settings_id"), json::array({material.at("native_profile_id")}));
                EXPECT_EQ(result.at("effective_settings").at("build_plate_uid"), plate);
                ++composed;
            }
        }
        EXPECT_GT(composed, 0u) << slicer;
    }
}

// One palette entry; the pointers refer to string literals supplied by the tests.
struct PaletteSlot {
    const char* preset;
    const char* type;
    const char* colour;
    const char* temperature;
};

// Builds an X1C source project with one entry per slot in each filament list. filament_self_index
// is one-based text, flush_volumes_vector gets two "70"s per slot, and flush_volumes_matrix is
// slots×slots with "0" on the diagonal and "140" elsewhere; two slots give ["0","140","140","0"].
// different_settings_to_system is "layer_height", then one "" per slot, then a trailing "": four
// entries for two slots.
json palette_project(const std::vector<PaletteSlot>& slots) {
    json project = {{"printer_model", "Bambu Lab X1 Carbon"},
                    {"nozzle_diameter", {"0.4"}},
                    {"printer_settings_id", "Bambu Lab X1 Carbon 0.4 nozzle"},
                    {"curr_bed_type", "Textured PEI Plate"},
                    {"different_settings_to_system", {"layer_height"}}};
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
        // The filament lists start out missing, and nlohmann's push_back turns a null member into
        // an array; with no slots these keys stay absent.
        project["filament_settings_id"].push_back(slots[slot].preset);
        project["filament_type"].push_back(slots[slot].type);
        project["filament_colour"].push_back(slots[slot].colour);
        project["nozzle_temperature"].push_back(slots[slot].temperature);
        project["filament_self_index"].push_back(std::to_string(slot + 1));
        project["flush_volumes_vector"].push_back("70");
        project["flush_volumes_vector"].push_back("70");
        project["different_settings_to_system"].push_back("");
        for (std::size_t column = 0; column < slots.size(); ++column) {
            project["flush_volumes_matrix"].push_back(slot == column ? "0" : "140");
        }
    }
    project["different_settings_to_system"].push_back("");
    return project;
}

// One slot of a merge source; material is used as both slot_name and material_id.
json merge_slot(int id, const char* material, const char* colour, int index) {
    return {{"source_slot_id", id}, {"source_slot_index", index}, {"slot_name", material},
            {"material_id", material}, {"preview_color", colour}};
}

// Merges base (red, green), blue (blue) and mixed (black, red) into one four-slot palette, then
// checks that the result composes again unchanged.
TEST(ComposerPackagedTargets, AMergeOfThreePalettesFeedsBackAsASourceProject) {
    const auto root = packaged_data_root();
    const std::string canonical = detail::read_data_file(detail::resolve_data_path(root, "translations/canonical.json"));
    const std::string target = metadata_target_data("BambuStudio", "02.08.02.61", root);
    const PaletteSlot red{"Bambu PLA Basic @BBL X1C", "PLA", "#FF0000", "220"};
    const json base = palette_project({red, {"Bambu PETG HF @BBL X1C", "PETG", "#00FF00", "250"}});
    const json blue = palette_project({{"Bambu PLA Matte @BBL X1C", "PLA", "#0000FF", "215"}});
    const json mixed = palette_project({{"Bambu PETG HF @BBL X1C", "PETG", "#000000", "255"}, red});
    json request = {{"slicer_id", "BambuStudio"},
                    {"application_version", "02.08.02.61"},
                    {"machine_uid", "machine:bambu-lab-x1-carbon"},
                    {"nozzle_uid", "nozzle:0.4mm"},
                    {"build_plate_uid", "build_plate:textured-pei-plate"},
                    {"material_mode", "preserve_template"}};
    // The base source has no project_settings member; base is passed as the source project text
    // instead. mixed's red slot reuses source_slot_id 1 from base.
    request["merge_sources"] = json::array(
        {{{"source_id", "base"},
          {"slots", {merge_slot(1, "pla", "#FF0000", 0), merge_slot(2, "petg", "#00FF00", 1)}}},
         {{"source_id", "blue"}, {"project_settings", blue}, {"slots", {merge_slot(3, "pla-matte", "#0000FF", 0)}}},
         {{"source_id", "mixed"},
          {"project_settings", mixed},
          {"slots", {merge_slot(4, "petg-black", "#000000", 0), merge_slot(1, "pla", "#FF0000", 1)}}}});
    const json result = detail::parse_json_text(compose_project_settings(base.dump(), request.dump(), canonical, target));
    const json merged = detail::parse_json_text(result.at("project_settings_json").get<std::string>());
    // Four colours, not five: the red slot that mixed shares with base (same source_slot_id 1)
    // does not add a new output slot.
    EXPECT_EQ(merged.at("filament_colour"), json::array({"#FF0000", "#00FF00", "#0000FF", "#000000"}));
    EXPECT_EQ(merged.at("filament_self_index"), json::array({"1", "2", "3", "4"}));
    // 16 entries make a 4×4 flush matrix, one row and one column per merged slot.
    EXPECT_EQ(merged.at("flush_volumes_matrix").size(), 16u);
    EXPECT_EQ(result.at("merged_slots").size(), 4u);

    json again = request;
    // Without merge_sources, under preserve_template, the merged project is composed as an
    // ordinary source project.
    again.erase("merge_sources");
    const json fed_back =
        detail::parse_json_text(compose_project_settings(merged.dump(), again.dump(), canonical, target));
    EXPECT_EQ(detail::parse_json_text(fed_back.at("project_settings_json").get<std::string>()).at("filament_settings_id"),
              merged.at("filament_settings_id"));
}

}  // namespace
}  // namespace vornix::test
