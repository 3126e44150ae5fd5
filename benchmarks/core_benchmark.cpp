// Times each core operation on the packaged data beside its floor: reading
// and parsing once, with the same JSON and XML libraries, every file and text
// the operation must read.
// Run: vornix_core_benchmark [calls per round] [rounds] [part of an operation's name]

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tinyxml2.h>

#include "data/json_text.hpp"
#include "data/target_catalog.hpp"
#include "native/builtin_composition.hpp"
#include "native/compose_from_data.hpp"
#include "native/field_inventory.hpp"
#include "native/native_options.hpp"
#include "metadata/model_metadata.hpp"
#include "native/source_catalog.hpp"
#include "readers/model_object_metadata.hpp"
#include "readers/project_layout.hpp"
#include "readers/source_metadata.hpp"
#include "readers/source_slots.hpp"
#include "source_prep/wipe_tower_patch.hpp"
#include "templates/template_import.hpp"
#include "templates/template_parts.hpp"
#include "templates/template_source.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The data root and the fixtures root come from build definitions, and every path that the cases
// and floors read is built from these three paths.
const fs::path data_root = VORNIX_PACKAGED_DATA_ROOT;
const fs::path native_sources = data_root / "native_project_sources";
const fs::path template_fixture = fs::path(VORNIX_FIXTURES_ROOT) / "templates" / "import" / "orca-slicer";

// These are the defaults that main overrides from the command line, with each clamped to at least
// 1, and per_call_ms reads them on every timing.
int calls_per_round = 20;
int rounds = 5;

// What one operation reads: packaged files and the texts handed to it.
struct Reads {
    // json_files are read from disk and then parsed, json_texts are already in memory and only
    // parsed, and xml_texts are parsed with tinyxml2, so the floor pays for a file read only where
    // the operation itself reads one.
    std::vector<fs::path> json_files;
    std::vector<std::string> json_texts;
    std::vector<std::string> xml_texts;
};

// main matches name against the optional substring filter, times run, and times read_floor(reads)
// beside it as the floor.
struct Case {
    std::string name;
    std::function<void()> run;
    Reads reads;
};

// Read apart from the code under test, so that the floor does not move with it.
std::string read_text(const fs::path& path) {
    // Binary mode hands the bytes over untranslated, so the floor reads the same text that the
    // operation would.
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return std::move(text).str();
}

// It throws nlohmann::json's parse error on malformed text, which is why cases() fails before any
// timing starts if the packaged data is broken.
json read_json(const fs::path& path) { return json::parse(read_text(path)); }

// The best of the rounds, as the machine may be busy with other work.
double per_call_ms(const std::function<void()>& function) {
    function();  // warm the file cache
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int call = 0; call < calls_per_round; ++call) {
            function();
        }
        const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        const double per_call = elapsed.count() / calls_per_round;
        // The first round seeds best, since a minimum taken against the starting 0 would never
        // rise above it.
        best = round == 0 ? per_call : std::min(best, per_call);
    }
    return best;
}

// What the floor parsed, so that no parse can be left out as unused.
std::size_t floor_members = 0;

// Each text is parsed once per call. A JSON parse adds the top-level size (its members or
// elements), and an XML parse adds 1 only on XML_SUCCESS.
void read_floor(const Reads& reads) {
    for (const auto& path : reads.json_files) {
        floor_members += json::parse(read_text(path)).size();
    }
    for (const auto& text : reads.json_texts) {
        floor_members += json::parse(text).size();
    }
    for (const auto& text : reads.xml_texts) {
        // The document keeps entity processing on (true) and preserves whitespace, so the floor
        // does the fuller tinyxml2 parse.
        tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
        floor_members += document.Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS ? 1 : 0;
    }
}

// It lists only ".json" entries, in the directory iterator's order, which is unspecified. The
// order does not matter here, because the floor only sums parses.
std::vector<fs::path> target_files() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(data_root / "translations" / "targets")) {
        if (entry.path().extension() == ".json") {
            files.push_back(entry.path());
        }
    }
    return files;
}

// The profile and every profile it inherits or includes, as the index records them.
std::vector<fs::path> profile_chain(const json& index, const std::string& relative) {
    std::vector<std::string> pending{relative};
    std::set<std::string> seen;
    std::vector<fs::path> paths;
    while (!pending.empty()) {
        const std::string current = pending.back();
        pending.pop_back();
        if (!seen.insert(current).second) {
            continue;
        }
        paths.push_back(native_sources / current);
        if (const auto references = index["references"].find(current); references != index["references"].end()) {
            for (const auto& target : *references) {
                pending.push_back(target.get<std::string>());
            }
        }
    }
    return paths;
}

void append(std::vector<fs::path>& to, const std::vector<fs::path>& more) { to.insert(to.end(), more.begin(), more.end()); }

// The files one built-in composition reads: every target (the loader scans
// them), the canonical data, the index and the profile chains.
std::vector<fs::path> builtin_files(const json& index, const json& source) {
    std::vector<fs::path> files = target_files();
    files.push_back(data_root / "translations" / "canonical.json");
    files.push_back(native_sources / "source-index.json");
    append(files, profile_chain(index, source.at("machine_profile_path")));
    for (const auto& option : source.at("print_profile_options")) {
        if (option.at("name") == source.at("default_print_profile_name")) {
            append(files, profile_chain(index, option.at("path")));
        }
    }
    for (const auto& option : source.at("filament_profile_options")) {
        if (option.contains("path")) {
            append(files, profile_chain(index, option.at("path")));
        }
    }
    return files;
}

// The six legacy import targets as the module selects them, from one scan.
std::array<std::string, 6> legacy_targets(vornix::detail::TargetDocumentScan& scan) {
    std::array<std::string, 6> texts;
    std::size_t filled = 0;
    for (const auto& entry : vornix::detail::default_catalog_targets()) {
        if (entry.at("template_import").get<bool>() && entry.value("legacy_import_slot", true)) {
            texts.at(filled++) = vornix::detail::select_target_data(scan, entry.at("slicer_id").get<std::string>(), "",
                                                                    data_root);
        }
    }
    return texts;
}

// One object of two parts on one plate, with every optional component input.
json model_metadata_request(const std::string& slicer_id, const std::string& version) {
    json request = json::parse(R"({
        "plate": {"plater_id": "1", "plater_name": "Plate 1", "locked": false},
        "assembly_id": 1, "instance_id": 0, "identify_id": 101, "source_file": "models/cube.stl",
        "active_material_count": 2,
        "component_inputs": {
            "plate_summary": {"bbox_all": [10, 20, 30, 60], "filament_colors": ["#FF0000", "#00AA00"],
                              "nozzle_diameter": 0.4, "layer_height": 0.2, "name": "cube",
                              "bed_type": "Textured PEI Plate"},
            "wipe_tower_placement": {"plates": [{"plate_index": 0, "x_mm": 165.0, "y_mm": 220.5}], "enabled": true},
            "layer_config_ranges": {"model_index": 1, "ranges": [
                {"min_z": 0, "max_z": 2.5, "use_default_extruder": true, "infill_density_percent": 15},
                {"min_z": 2.5, "max_z": 5, "layer_height_mm": 0.1}]}}})");
    for (int part = 0; part < 2; ++part) {
        request["parts"].push_back({{"part_id", 2 + part},
                                    {"name", "part " + std::to_string(2 + part)},
                                    {"material_index", part},
                                    {"source_object_id", 1},
                                    {"source_volume_id", part},
                                    {"matrix", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"},
                                    {"source_offset_x", "0"},
                                    {"source_offset_y", "-1.5"},
                                    {"source_offset_z", "5"}});
    }
    request["slicer_id"] = slicer_id;
    request["application_version"] = version;
    return request;
}

std::vector<Case> cases() {
    const json index = read_json(native_sources / "source-index.json");
    json source;
    std::vector<fs::path> machine_chains;
    for (const auto& entry : index.at("sources")) {
        if (entry.at("slicer_id") == "OrcaSlicer") {
            if (source.is_null()) {
                source = entry;
            }
            append(machine_chains, profile_chain(index, entry.at("machine_profile_path")));
        }
    }
    const std::string slicer_id = source.at("slicer_id");
    const std::string version = source.at("application_version");
    const std::vector<fs::path> targets = target_files();
    const std::vector<fs::path> builtin = builtin_files(index, source);
    // This target text, for the exact slicer and version, feeds the import, metadata, layout and
    // wipe-tower cases.
    const std::string target = vornix::metadata_target_data(slicer_id, version, data_root);

    json request = {{"project_source", "vornix_native"},
                    {"slicer_id", slicer_id},
                    {"application_version", version},
                    {"machine_uid", source.at("machine_uid")},
                    {"nozzle_uid", source.at("nozzle_uid")},
                    {"source_materials",
                     {{{"name", "PLA"}, {"material_type", "PLA"}, {"colour", "#FF0000"}},
                      {{"name", "PETG"}, {"material_type", "PETG"}, {"colour", "#00AA00"}}}}};
    const std::string request_text = request.dump();
    // A real composed project is built once here. It is the base for the explicit compose, model
    // metadata and wipe-tower cases, so these are timed on realistic input.
    const std::string project = json::parse(vornix::compose_builtin_project_settings(request_text, data_root))
                                    .at("project_settings_json")
                                    .get<std::string>();
    // The explicit request drops project_source and names both modes, which sends it through
    // compose_project_settings_from_data rather than the built-in source.
    json explicit_request = request;
    explicit_request.erase("project_source");
    explicit_request["hardware_mode"] = "preserve_source";
    explicit_request["material_mode"] = "preserve_template";
    const std::string explicit_text = explicit_request.dump();
    const std::string options_request = json{{"slicer_id", slicer_id},
                                             {"application_version", version},
                                             {"machine_uid", source.at("machine_uid")},
                                             {"nozzle_uid", source.at("nozzle_uid")}}
                                            .dump();
    const std::string metadata_request = model_metadata_request(slicer_id, version).dump();
    // Only the wipe_tower part of the target's package_dialect is handed to patch_wipe_tower,
    // serialized.
    const std::string dialect = json::parse(target).at("package_dialect").at("wipe_tower").dump();
    const std::string tower =
        R"({"enabled":true,"width_mm":35,"rotation_deg":0,"positions":[{"plate_index":0,"x_mm":165,"y_mm":220}]})";
    const std::string settings = read_text(template_fixture / "project_settings.config");
    const std::string model = read_text(template_fixture / "3dmodel.model");
    const std::string slice_info = read_text(template_fixture / "slice_info.config");
    const std::string model_settings = read_text(template_fixture / "model_settings.config");
    const std::string sidecar = read_text(template_fixture / "plate_1.json");

    vornix::detail::TargetDocumentScan scan;
    // This setup scan feeds only the floor's texts. The timed cases build their own scan on each
    // call.
    const std::array<std::string, 6> legacy = legacy_targets(scan);
    std::vector<std::string> legacy_and_target(legacy.begin(), legacy.end());
    legacy_and_target.push_back(target);

    // The field inventory reads every target, the supported-targets list, and the native-fields
    // file of each listed entry for this slicer.
    std::vector<fs::path> field_files = targets;
    field_files.push_back(data_root / "translations" / "supported-targets.json");
    for (const auto& entry : read_json(data_root / "translations" / "supported-targets.json").at("targets")) {
        if (entry.at("slicer_id") == slicer_id) {
            field_files.push_back(data_root / "translations" / "native-fields" / entry.at("filename").get<std::string>());
        }
    }
    std::vector<fs::path> explicit_files = targets;
    explicit_files.push_back(data_root / "translations" / "canonical.json");
    std::vector<fs::path> catalog_files = machine_chains;
    catalog_files.push_back(native_sources / "source-index.json");

    // Each lambda captures by value, so every case owns copies of its texts and outlives this
    // function's locals. The metadata_target_data and native_field_inventory cases pass an empty
    // version.
    return {
        {"metadata_target_catalog", [=] { vornix::metadata_target_catalog(data_root); },
         {{data_root / "translations" / "supported-targets.json"}, {}, {}}},
        {"metadata_target_data", [=] { vornix::metadata_target_data(slicer_id, "", data_root); }, {targets, {}, {}}},
        {"compose_builtin_project_settings",
         [=] { vornix::compose_builtin_project_settings(request_text, data_root); }, {builtin, {request_text}, {}}},
        {"resolve_project_materials", [=] { vornix::resolve_project_materials(request_text, data_root); },
         {builtin, {request_text}, {}}},
        {"compose_project_settings_from_data",
         [=] { vornix::compose_project_settings_from_data(project, explicit_text, data_root); },
         {explicit_files, {project, explicit_text}, {}}},
        {"native_project_options", [=] { vornix::native_project_options(options_request, data_root); },
         {builtin, {options_request}, {}}},
        {"native_field_inventory", [=] { vornix::native_field_inventory(slicer_id, "", data_root); },
         {field_files, {}, {}}},
        {"native_project_source_catalog",
         [=] { vornix::native_project_source_catalog(slicer_id, version, native_sources); }, {catalog_files, {}, {}}},
        {"template_import_parts", [=] { vornix::template_import_parts(target); }, {{}, {target}, {}}},
        {"detect_template_source (with the legacy targets' scan)",
         [=] {
             // A fresh scan on each call makes every timed call pay for scanning the targets,
             // rather than reusing the setup scan.
             vornix::detail::TargetDocumentScan call_scan;
             vornix::detect_template_source(model, slice_info, legacy_targets(call_scan));
         },
         {targets, {legacy.begin(), legacy.end()}, {model, slice_info}}},
        {"import_template_metadata (with the targets' scan)",
         [=] {
             vornix::detail::TargetDocumentScan call_scan;
             // The selected target and the legacy targets share call_scan, as the label says, so
             // the scan is made once per call for both.
             const std::string selected = vornix::detail::select_target_data(call_scan, slicer_id, "", data_root);
             vornix::import_template_metadata(settings, model, slice_info, model_settings, sidecar, selected,
                                              legacy_targets(call_scan), false);
         },
         {targets, [&] {
              std::vector<std::string> texts = legacy_and_target;
              texts.push_back(settings);
              texts.push_back(sidecar);
              return texts;
          }(),
          {model, slice_info, model_settings}}},
        {"compose_model_metadata_from_data",
         [=] { vornix::compose_model_metadata_from_data(project, metadata_request, data_root); },
         {targets, {project, metadata_request}, {}}},
        {"patch_wipe_tower", [=] { vornix::patch_wipe_tower(project, tower, dialect); },
         {{}, {project, tower, dialect}, {}}},
        {"read_model_object_metadata", [=] { vornix::read_model_object_metadata(model); }, {{}, {}, {model}}},
        {"extract_source_material_slots",
         [=] { vornix::extract_source_material_slots(settings, model_settings, target); },
         {{}, {settings, target}, {model_settings}}},
        {"read_project_layout", [=] { vornix::read_project_layout(settings, target); }, {{}, {settings, target}, {}}},
        {"read_source_metadata",
         [=] { vornix::read_source_metadata(settings, model_settings, target, model, slice_info, std::nullopt); },
         {{}, {settings, target}, {model_settings, model, slice_info}}},
    };
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for non-numeric text, and the clamp turns that into 1.
    if (argc > 1) {
        calls_per_round = std::max(1, std::atoi(argv[1]));
    }
    if (argc > 2) {
        rounds = std::max(1, std::atoi(argv[2]));
    }
    // An empty filter matches every name, because find("") returns 0.
    const std::string only = argc > 3 ? argv[3] : "";
    std::printf("best of %d rounds of %d calls; the floor reads and parses once what the operation must read\n",
                rounds, calls_per_round);
    std::printf("%-56s %11s %11s %7s\n", "operation", "per call", "floor", "ratio");
    for (const Case& benchmark : cases()) {
        if (benchmark.name.find(only) == std::string::npos) {
            continue;
        }
        // Alternate the two so that a busy spell of the machine falls on both alike.
        double operation = 0;
        double floor = 0;
        // The operation and its floor are timed three times each, and the best of each is kept.
        // The ratio then compares two best cases taken under the same conditions.
        for (int pass = 0; pass < 3; ++pass) {
            const double run = per_call_ms(benchmark.run);
            const double read = per_call_ms([&] { read_floor(benchmark.reads); });
            operation = pass == 0 ? run : std::min(operation, run);
            floor = pass == 0 ? read : std::min(floor, read);
        }
        std::printf("%-56s %8.3f ms %8.3f ms %6.2fx\n", benchmark.name.c_str(), operation, floor, operation / floor);
    }
    // A zero total means no floor parse counted anything, and the program then exits with 1.
    return floor_members == 0 ? 1 : 0;
}
