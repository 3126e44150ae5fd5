/*
 * Builds an in-memory data root for native-source tests. native_fixture fills one NativeFixture
 * with the target catalog, target, canonical identities, field inventory, source index and profile
 * files. A test takes a fresh copy, edits members directly or through source(), and only then
 * calls write, which places each document at the fixed path the code under test reads from a
 * TempDir.
 */
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "test_support.hpp"

// A small packaged data root for one shared-dialect target ("TestSlicer" 1.0):
// one canonical machine "machine:a" with nozzle "nozzle:0.4" and two of the
// target's three build plates, and a native source whose profiles exercise
// every unavailable reason. Tests change the documents before writing them.
namespace vornix::test {

// Each member is one document written verbatim by write. Edits made after write do not reach disk
// until write runs again.
struct NativeFixture {
    nlohmann::json supported_targets;
    nlohmann::json target;
    nlohmann::json canonical;
    nlohmann::json index;
    nlohmann::json inventory;
    std::map<std::string, nlohmann::json> profiles;  // by path below native_project_sources

    // Returns a reference to the first entry of index.sources, so edits through it change what
    // write stores. at throws if sources is missing or empty.
    nlohmann::json& source() { return index.at("sources").at(0); }

    // The target and the inventory share the file name test-slicer-1.0.json under different
    // directories, and that name must match the one in supported_targets. Profile keys are
    // relative to native_project_sources, beside source-index.json. Writing again overwrites the
    // earlier files.
    void write(const TempDir& root) const {
        root.write_json("translations/supported-targets.json", supported_targets);
        root.write_json("translations/targets/test-slicer-1.0.json", target);
        root.write_json("translations/canonical.json", canonical);
        root.write_json("translations/native-fields/test-slicer-1.0.json", inventory);
        root.write_json("native_project_sources/source-index.json", index);
        for (const auto& [path, profile] : profiles) {
            root.write_json("native_project_sources/" + path, profile);
        }
    }
};

inline NativeFixture native_fixture() {
    using nlohmann::json;
    NativeFixture fixture;
    // The only listed target, TestSlicer 1.0, which points to the file name write uses for target.
    fixture.supported_targets = json::parse(R"({"targets":[
        {"slicer_id":"TestSlicer","application_version":"1.0","filename":"test-slicer-1.0.json"}]})");
    // Binds three plates, while the canonical machine lists only cool and pei, so
    // plate:engineering is known to the target but refused for the machine. material_bindings is
    // empty, so no material uid resolves through this target.
    fixture.target = json::parse(R"({
        "target_contract": {"slicer_id": "TestSlicer", "application_version": "1.0"},
        "machine_bindings": [{"machine_uid": "machine:a", "nozzle_uid": "nozzle:0.4",
                              "source_profile_name": "Printer A 0.4 nozzle",
                              "printer_model": "Printer A", "nozzle_diameter": ["0.4"]}],
        "build_plate_bindings": [
            {"build_plate_uid": "plate:cool", "project_value": "Cool Plate", "plate_value": "cool_plate",
             "sidecar_value": "cool_plate"},
            {"build_plate_uid": "plate:pei", "project_value": "Textured PEI Plate", "plate_value": "pei_plate",
             "sidecar_value": "textured_plate"},
            {"build_plate_uid": "plate:engineering", "project_value": "Engineering Plate",
             "plate_value": "eng_plate", "sidecar_value": "eng_plate"}],
        "material_bindings": [],
        "process_settings_contract": {
            "source": {"generator": "fixture", "exact_application_definitions": false},
            "fields": {"layer_height": {"type": "float"}, "wall_loops": {"type": "int"}},
            "aliases": {"perimeters": "wall_loops"},
            "unsupported_fields": {}},
        "material_settings_contract": {"fields": {}}})");
    // The machine lists its plates as pei then cool. The nozzle list is what the "canonical
    // machine without the nozzle" case empties.
    fixture.canonical = json::parse(R"({
        "machines": [{"machine_uid": "machine:a", "supported_nozzle_uids": ["nozzle:0.4"],
                      "supported_build_plate_uids": ["plate:pei", "plate:cool"]}],
        "nozzles": [{"nozzle_uid": "nozzle:0.4"}],
        "build_plates": [{"build_plate_uid": "plate:cool"}, {"build_plate_uid": "plate:pei"}],
        "materials": []})");
    // "mystery" has definitions but no native_export_shape, unlike the other three fields.
    fixture.inventory = json::parse(R"({
        "slicer_id": "TestSlicer", "application_version": "1.0",
        "source": {"generator": "fixture", "exact_application_definitions": false},
        "fields": {
            "layer_height": {"native_export_shape": "float", "profile_groups": ["process"]},
            "seam_position": {"native_export_shape": "enum", "profile_groups": ["process"]},
            "bed_shape": {"native_export_shape": "points", "profile_groups": ["machine"]},
            "mystery": {"definitions": [{"label": "Mystery"}], "profile_groups": ["process"]}}})");
    // Print options: two have paths, one has neither path nor reason, and one has only an explicit
    // reason. There are seven filament options, which the options test counts. The references map
    // each "inherits:<name>" key to the file that an "inherits" value of that name resolves to.
    fixture.index = json::parse(R"({
        "schema_version": 1,
        "sources": [{
            "slicer_id": "TestSlicer", "application_version": "1.0",
            "machine_uid": "machine:a", "nozzle_uid": "nozzle:0.4",
            "source_machine_profile_name": "Printer A 0.4 nozzle",
            "machine_profile_path": "machine/printer_a.json",
            "availability": {"machine": "available", "process": "available", "material": "available"},
            "default_print_profile_name": "0.20mm Standard @Printer A",
            "default_filament_profile_names": ["Generic PLA @Printer A"],
            "print_profile_options": [
                {"name": "0.20mm Standard @Printer A", "path": "process/standard.json"},
                {"name": "0.08mm Fine @Printer A", "path": "process/fine.json"},
                {"name": "0.28mm Draft @Printer A"},
                {"name": "0.12mm Detail @Printer A", "unavailable_reason": "source preset is unavailable"}],
            "filament_profile_options": [
                {"name": "Generic PLA @Printer A", "path": "filament/generic_pla.json"},
                {"name": "Brand PLA Basic @Printer A", "path": "filament/brand_pla_basic.json"},
                {"name": "Generic PETG @Printer B", "path": "filament/petg_printer_b.json"},
                {"name": "Generic Mystery @Printer A", "path": "filament/mystery.json"},
                {"name": "Generic PLA Cool-Free @Printer A", "path": "filament/pla_no_cool.json"},
                {"name": "Missing PLA @Printer A", "unavailable_reason": "source preset is unavailable"},
                {"name": "Lost PLA @Printer A"}]}],
        "references": {
            "machine/printer_a.json": {"inherits:fdm_machine_common": "machine/common.json"},
            "filament/generic_pla.json": {"inherits:fdm_filament_pla": "filament/base_pla.json"},
            "filament/brand_pla_basic.json": {"inherits:fdm_filament_pla": "filament/base_pla.json"},
            "filament/pla_no_cool.json": {"inherits:fdm_filament_pla": "filament/base_pla.json"}}})");
    // base_pla supplies filament_type and the plate temperatures inherited by three filaments.
    // pla_no_cool overrides cool_plate_temp with "0" and gives filament_vendor as a plain string.
    // The options test expects it to be reported as not supporting plate:cool. petg_printer_b
    // names only a printer B machine, and mystery has no filament_type.
    fixture.profiles = {
        {"machine/common.json", json::parse(R"({"nozzle_diameter": ["0.4"], "gcode_flavor": "marlin"})")},
        {"machine/printer_a.json",
         json::parse(R"({"name": "Printer A 0.4 nozzle", "inherits": "fdm_machine_common",
                         "printer_model": "Printer A"})")},
        {"process/standard.json", json::parse(R"({"name": "0.20mm Standard @Printer A", "layer_height": "0.2"})")},
        {"process/fine.json", json::parse(R"({"name": "0.08mm Fine @Printer A"})")},
        {"filament/base_pla.json",
         json::parse(R"({"filament_type": ["PLA"], "filament_vendor": ["Generic"], "cool_plate_temp": ["35"],
                         "textured_plate_temp": ["55"], "eng_plate_temp": ["55"]})")},
        {"filament/generic_pla.json",
         json::parse(R"({"name": "Generic PLA @Printer A", "inherits": "fdm_filament_pla",
                         "compatible_printers": ["Printer A 0.4 nozzle"]})")},
        {"filament/brand_pla_basic.json",
         json::parse(R"({"name": "Brand PLA Basic @Printer A", "inherits": "fdm_filament_pla",
                         "filament_vendor": ["Brand"]})")},
        {"filament/petg_printer_b.json",
         json::parse(R"({"name": "Generic PETG @Printer B", "compatible_printers": ["Printer B 0.4 nozzle"]})")},
        {"filament/mystery.json", json::parse(R"({"name": "Generic Mystery @Printer A"})")},
        {"filament/pla_no_cool.json",
         json::parse(R"({"name": "Generic PLA Cool-Free @Printer A", "inherits": "fdm_filament_pla",
                         "cool_plate_temp": ["0"], "filament_vendor": "Solo"})")},
    };
    return fixture;
}

}  // namespace vornix::test
