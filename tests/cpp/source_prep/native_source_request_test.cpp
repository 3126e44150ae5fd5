/*
 * Tests native_source_request, which reads a source project, a request and a target description.
 * It returns either the request extended with machine, nozzle and per-slot material bindings, or
 * null when the request cannot be bound. Targets come from source_prep_target by slicer name. The
 * cases cover compact numbering, where slots follow the request's palette, and preserve numbering,
 * where project slots beyond the palette are filled from the project's own filament types, plus
 * the OrcaSlicer process default.
 */
#include <string>
#include <vector>

#include "data/project_settings_error.hpp"
#include "source_prep/native_source_request.hpp"
#include "source_prep_fixture.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::ProjectSettingsError;
using vornix::detail::native_source_request;
using vornix::test::source_prep_target;

json parse(const std::string& text) { return json::parse(text); }

// Two slots on a 0.4 nozzle of "Model One", which the BambuStudio target binds to machine:m1.
json two_slot_project() {
    return parse(R"({"printer_model": "Model One", "nozzle_diameter": ["0.4"],
                     "filament_type": ["PLA", "PETG"], "filament_settings_id": ["a", "b"],
                     "filament_colour": ["#111111", "#222222"]})");
}

// extra is spliced straight after the materials array, so any extra members must start with a
// comma.
json request_with(const std::string& materials, const std::string& extra = "") {
    return parse(R"({"slicer_id": "X", "source_materials": )" + materials + extra + "}");
}

TEST(NativeSourceRequest, BindsMachineNozzleAndMaterials) {
    const json request = request_with(
        R"([{"name": "Generic PLA", "colour": "#FF0000"}, {"name": "x", "material_type": "petg hf", "colour": "#00FF00"}])",
        R"(, "enable_prime_tower": "0", "default_filament_source_slot": 9)");
    // Every request member survives and the binding fields are added on top. "petg hf" becomes
    // material:petg-hf and the name-only "Generic PLA" becomes material:pla. Prime tower "0"
    // becomes "1", source slot 9 is reset to 0, and the palette colours fill both colour arrays.
    const json result = native_source_request(two_slot_project(), request, source_prep_target("BambuStudio"));
    json expected = request;
    expected.update(parse(R"({
      "hardware_mode": "target_binding", "machine_uid": "machine:m1", "nozzle_uid": "nozzle:0.4",
      "material_mode": "target_native_preset", "material_uids": ["material:pla", "material:petg-hf"],
      "filament_slot_mode": "compact", "default_filament_source_slot": 0, "enable_prime_tower": "1",
      "filament_colour": ["#FF0000", "#00FF00"], "filament_multi_colour": ["#FF0000", "#00FF00"]
    })"));
    EXPECT_EQ(result, expected);
}

TEST(NativeSourceRequest, ReturnsNullWhenNothingBinds) {
    const json target = source_prep_target("BambuStudio");
    const std::string pla = R"([{"name": "PLA", "colour": "#1"}, {"name": "PLA", "colour": "#2"}])";
    json other_nozzle = two_slot_project();
    other_nozzle["nozzle_diameter"] = parse(R"(["0.8"])");
    json numeric_nozzle = two_slot_project();
    numeric_nozzle["nozzle_diameter"] = parse(R"([0.4])");
    struct Case {
        const char* what;
        json project;
        json request;
    };
    // Each case breaks one condition. Preserving settings or merging opts out, a 0.8 nozzle has no
    // binding, and a numeric 0.4 does not match the text binding. TPU has no material binding, and
    // asa binds but has no native parameters.
    const std::vector<Case> cases{
        {"preserving material settings", two_slot_project(),
         request_with(pla, R"(, "preserve_source_material_settings": true)")},
        {"merging", two_slot_project(), parse(R"({"merge_sources": []})")},
        {"another nozzle", other_nozzle, request_with(pla)},
        {"a number where the binding has text", numeric_nozzle, request_with(pla)},
        {"a material without binding", two_slot_project(), request_with(R"([{"material_type": "TPU", "colour": "#1"}, {"colour": "#2"}])")},
        {"a first binding without native parameters", two_slot_project(),
         request_with(R"([{"material_type": "asa", "colour": "#1"}, {"colour": "#2"}])")},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(native_source_request(c.project, c.request, target).is_null()) << c.what;
    }
    // Preserving and merging answer before the target is read.
    EXPECT_TRUE(native_source_request(two_slot_project(), parse(R"({"merge_sources": 1})"), json()).is_null());
}

TEST(NativeSourceRequest, ProjectWithoutPrinterModelMatchesOnlyANullBinding) {
    const json project = parse(R"({"filament_type": ["PLA"]})");
    const json target = source_prep_target("BambuStudio");
    // The null-model binding has no material bindings of its own.
    EXPECT_TRUE(native_source_request(project, request_with(R"([{"colour": "#1"}])"), target).is_null());
    // Pointing the first binding at machine:none with a 0.4 nozzle lets the model-less project
    // bind, and its colour-only entry then resolves to material:pla.
    json bound = target;
    bound["material_bindings"][0]["machine_uid"] = "machine:none";
    bound["material_bindings"][0]["nozzle_uid"] = "nozzle:0.4";
    const json result = native_source_request(project, request_with(R"([{"colour": "#1"}])"), bound);
    EXPECT_EQ(result.at("machine_uid"), "machine:none");
    EXPECT_EQ(result.at("material_uids"), parse(R"(["material:pla"])"));
}

TEST(NativeSourceRequest, PreservedNumberingExtendsSlotsFromTheProject) {
    json project = parse(R"({"printer_model": "Model One", "nozzle_diameter": ["0.4"],
                             "filament_type": ["PLA", "PLA", "PETG HF", "native pla"]})");
    const std::string materials = R"([{"name": "PLA", "colour": "#1"}, {"name": "PLA", "colour": "#2"}])";
    const json request = request_with(materials, R"(, "filament_slot_mode": "preserve",
                                                    "source_slot_colours": {"Slot 4": "#4"})");
    // Preserve numbering keeps the project's four slots. Slots 1 and 2 come from the palette, and
    // slots 3 and 4 come from filament_type "PETG HF" and "native pla". Slot 3's colour falls back
    // to #C8C8C8, while slot 4 takes "#4" from source_slot_colours under "Slot 4".
    json result = native_source_request(project, request, source_prep_target("BambuStudio"));
    EXPECT_EQ(result.at("filament_slot_mode"), "preserve");
    EXPECT_FALSE(result.contains("default_filament_source_slot"));
    EXPECT_EQ(result.at("material_uids"),
              parse(R"(["material:pla", "material:pla", "material:petg-hf", "material:pla"])"));
    EXPECT_EQ(result.at("filament_colour"), parse(R"(["#1", "#2", "#C8C8C8", "#4"])"));
    EXPECT_EQ(result.at("filament_multi_colour"), result.at("filament_colour"));

    // Once the project has its own filament_colour, only the two palette colours are returned and
    // the project's are not copied.
    project["filament_colour"] = parse(R"(["a", "b", "c", "d"])");
    result = native_source_request(project, request, source_prep_target("BambuStudio"));
    EXPECT_EQ(result.at("filament_colour"), parse(R"(["#1", "#2"])"));

    // A non-text filament_type in a project slot is reported under source_materials.material_type.
    project["filament_type"][3] = 7;
    EXPECT_THROW_MESSAGE(native_source_request(project, request, source_prep_target("BambuStudio")),
                         ProjectSettingsError, "source_materials.material_type must be text");
}

TEST(NativeSourceRequest, CompactNumberingNeedsEveryPerSlotArrayCovered) {
    json project = parse(R"({"printer_model": "Model One", "nozzle_diameter": ["0.4"],
                             "filament_type": ["PLA", "PLA", "PLA"], "filament_ids": ["a", "b", "c"],
                             "filament_flow_ratio": ["1", "1", "1"], "flush_volumes_vector": ["1", "1", "1", "1", "1", "1"],
                             "flush_volumes_matrix": [], "layer_height": ["0.2", "0.2", "0.2"]})");
    const json target = source_prep_target("BambuStudio");
    const json request = request_with(R"([{"colour": "#1"}, {"colour": "#2"}])");
    struct Case {
        const char* key;
        bool bound;
    };
    const std::vector<Case> cases{
        {nullptr, false},                // flush_volumes_vector is named by no rule
        {"nozzle_temperature", true},    // managed by the PLA parameter set
        {"bed_temperature", true},       // a rule with merged_only false
        {"pressure_advance", false},     // a merged-only rule
    };
    // The project has three slots and the palette two, so every per-slot array must be named by a
    // rule or a parameter set. Erasing the vector lets each case add exactly one candidate array.
    project.erase("flush_volumes_vector");
    for (const Case& c : cases) {
        json with_key = project;
        // Each case adds a three-entry array under its key and expects an object only when that
        // key is covered.
        with_key[c.key == nullptr ? "flush_volumes_vector" : c.key] = parse(R"(["1", "1", "1"])");
        EXPECT_EQ(native_source_request(with_key, request, target).is_object(), c.bound)
            << (c.key == nullptr ? "flush_volumes_vector" : c.key);
    }
    // A project with as many slots as requested skips the check.
    project["filament_type"] = parse(R"(["PLA", "PLA"])");
    project["filament_ids"] = parse(R"(["a", "b"])");
    // pressure_advance, which blocked the result in the cases above, no longer does once the
    // counts match.
    project["pressure_advance"] = parse(R"(["1", "1"])");
    const json result = native_source_request(project, request, target);
    ASSERT_TRUE(result.is_object());
    // An empty palette with compact numbering asks for no material.
    project.erase("pressure_advance");
    const json empty = native_source_request(project, request_with("[]"), target);
    EXPECT_EQ(empty.at("material_uids"), json::array());
    EXPECT_EQ(empty.at("filament_colour"), json::array());
}

TEST(NativeSourceRequest, OrcaSlicerGetsPreciseOuterWallUnlessOverridden) {
    const std::string pla = R"([{"name": "PLA", "colour": "#1"}, {"name": "PETG", "colour": "#2"}])";
    // OrcaSlicer gets precise_outer_wall "0" by default. A process_settings value for that key
    // suppresses it, the lower-case target name does not match, and an unknown process_settings
    // field throws with the field named.
    EXPECT_EQ(native_source_request(two_slot_project(), request_with(pla), source_prep_target("OrcaSlicer"))
                  .at("precise_outer_wall"),
              "0");
    const json overridden = native_source_request(
        two_slot_project(), request_with(pla, R"(, "process_settings": {"precise_outer_wall": true})"),
        source_prep_target("OrcaSlicer"));
    EXPECT_FALSE(overridden.contains("precise_outer_wall"));
    EXPECT_FALSE(native_source_request(two_slot_project(), request_with(pla), source_prep_target("orcaslicer"))
                     .contains("precise_outer_wall"));
    EXPECT_THROW_PREFIX(native_source_request(two_slot_project(),
                                              request_with(pla, R"(, "process_settings": {"bogus": 1})"),
                                              source_prep_target("OrcaSlicer")),
                        ProjectSettingsError, "request.process_settings contains unsupported field 'bogus'");
}

}  // namespace
