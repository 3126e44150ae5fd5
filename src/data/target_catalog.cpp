/*
 * Reads target data from three sources: a built-in list of known targets parsed once, the
 * installed supported-targets file reduced to slicer and version pairs, and packaged target
 * documents selected by slicer and optional version. A TargetDocumentScan lists and loads the
 * packaged documents once per data root, and later look-ups in the same scan pick from the
 * documents already loaded. A listing or loading failure is held in the scan and rethrown at each
 * look-up, after the loaded documents have been checked for a duplicate match. A selected document
 * is returned as compact JSON text or, through load_target_document, as a value.
 */
#include "data/target_catalog.hpp"


#include "data/data_files.hpp"
#include "data/json_text.hpp"
#include "data/project_settings_error.hpp"

namespace fs = std::filesystem;

namespace vornix {
namespace {

// The eight targets this build knows, whether or not they are installed.
constexpr std::string_view default_catalog_text = R"json({
  "targets": [
    {
      "slicer_id": "BambuStudio",
      "application_version": "02.08.02.61",
      "filename": "bambu-studio-02.08.02.61.json",
      "template_import": true
    },
    {
      "slicer_id": "OrcaSlicer",
      "application_version": "2.4.2",
      "filename": "orca-slicer-2.4.2.json",
      "template_import": true
    },
    {
      "slicer_id": "QIDIStudio",
      "application_version": "02.07.02.60",
      "filename": "qidi-studio-02.07.02.60.json",
      "template_import": true
    },
    {
      "slicer_id": "ElegooSlicer",
      "application_version": "1.5.3.5",
      "filename": "elegoo-slicer-1.5.3.5.json",
      "template_import": true
    },
    {
      "slicer_id": "AnycubicSlicerNext",
      "application_version": "2.0.0.3",
      "filename": "anycubic-slicer-next-2.0.0.3.json",
      "template_import": true
    },
    {
      "slicer_id": "FlashStudio",
      "application_version": "1.7.18",
      "filename": "flash-studio-1.7.18.json",
      "template_import": false
    },
    {
      "slicer_id": "SnapmakerOrca",
      "application_version": "2.4.0",
      "filename": "snapmaker-orca-2.4.0.json",
      "template_import": true
    },
    {
      "slicer_id": "PrusaSlicer",
      "application_version": "3.0.0-alpha12",
      "filename": "prusa-slicer-3.0.0-alpha12.json",
      "template_import": true,
      "legacy_import_slot": false
    }
  ]
}
)json";

}  // namespace

namespace detail {

// Parsed on the first call and kept for the process; if the parse or the check throws, the static
// stays uninitialised and the next call tries again.
const nlohmann::json& default_catalog_targets() {
    static const nlohmann::json targets = [] {
        nlohmann::json catalog = parse_json_text(default_catalog_text);
        if (!catalog.is_object()) {
            throw_project_settings_error("default catalog must be a JSON object");
        }
        return catalog.at("targets");
    }();
    return targets;
}

// Only the built-in list is consulted, and both slicer_id and application_version must match
// exactly.
bool supports_target(std::string_view slicer_id, std::string_view application_version) {
    for (const auto& entry : default_catalog_targets()) {
        if (entry.at("slicer_id") == slicer_id && entry.at("application_version") == application_version) {
            return true;
        }
    }
    return false;
}

}  // namespace detail

// Only slicer_id and application_version of each installed entry are passed on; other members of
// an entry, such as its filename, are dropped.
std::string metadata_target_catalog(const fs::path& data_root) {
    const nlohmann::json catalog = detail::load_json_object_file(
        detail::resolve_data_path(data_root, "translations/supported-targets.json"), "supported targets");
    nlohmann::json targets = nlohmann::json::array();
    for (const auto& entry : detail::data_required_array(catalog, "targets", "supported targets")) {
        // Member by member: a brace list builds and copies a pair array for each member.
        nlohmann::json target = nlohmann::json::object();
        target["slicer_id"] = detail::data_required_text(entry, "slicer_id", "target");
        target["application_version"] = detail::data_required_text(entry, "application_version", "target");
        targets.push_back(std::move(target));
    }
    nlohmann::json result = nlohmann::json::object();
    result["schema_version"] = 1;
    result["targets"] = std::move(targets);
    return detail::dump_json(result);
}

namespace detail {
namespace {

void scan_target_documents(TargetDocumentScan& scan, const fs::path& data_root) {
    // The root is recorded first, so a failed listing is not repeated by later look-ups for the
    // same root.
    scan.data_root = data_root;
    // Cleared before listing, so after a failure the scan holds only the documents loaded before
    // it and none from an earlier root.
    scan.documents.clear();
    scan.failure = nullptr;
    try {
        const fs::path directory = data_root / "translations" / "targets";
        if (!fs::is_directory(fs::status(directory))) {
            throw_project_settings_error("packaged target directory is missing: " + directory.string());
        }
        // Files without a .json extension are skipped. Any exception, including one from the
        // directory iterator, is stored in the scan instead of being thrown.
        for (const auto& entry : fs::directory_iterator(directory)) {
            if (entry.path().extension() != ".json") {
                continue;
            }
            const std::string relative = "translations/targets/" + entry.path().filename().string();
            scan.documents.push_back(load_json_object_file(resolve_data_path(data_root, relative), "packaged target"));
        }
    } catch (...) {
        scan.failure = std::current_exception();
    }
}

nlohmann::json& select_target_document(TargetDocumentScan& scan, std::string_view slicer_id,
                                       std::string_view application_version, const fs::path& data_root) {
    // An empty optional never equals a path, so the first look-up always scans.
    if (scan.data_root != data_root) {
        scan_target_documents(scan, data_root);
    }
    nlohmann::json* selected = nullptr;
    for (nlohmann::json& document : scan.documents) {
        const nlohmann::json& contract = document.at("target_contract");
        if (contract.at("slicer_id") != slicer_id) {
            continue;
        }
        // An empty version matches every version, so two installed versions of one slicer make the
        // selection fail as not unique.
        if (!application_version.empty() && contract.at("application_version") != application_version) {
            continue;
        }
        if (selected != nullptr) {
            throw_project_settings_error("packaged slicer/version selection is not unique");
        }
        selected = &document;
    }
    // Raised even when a document was selected, so a partial listing never passes for a complete
    // one.
    if (scan.failure) {
        std::rethrow_exception(scan.failure);
    }
    if (selected == nullptr) {
        throw_project_settings_error("unsupported metadata target version: " + std::string(slicer_id) + " " +
                                     std::string(application_version));
    }
    return *selected;
}

}  // namespace

// Serialises the selected document, which stays in the scan for later look-ups.
std::string select_target_data(TargetDocumentScan& scan, std::string_view slicer_id,
                               std::string_view application_version, const fs::path& data_root) {
    return dump_json(select_target_document(scan, slicer_id, application_version, data_root));
}

nlohmann::json load_target_document(std::string_view slicer_id, std::string_view application_version,
                                    const fs::path& data_root) {
    TargetDocumentScan scan;
    // The scan ends with the call, so its selected document can be taken whole.
    nlohmann::json document = std::move(select_target_document(scan, slicer_id, application_version, data_root));
    // Brings numbers to their reparsed form, for example a non-negative signed integer becomes
    // unsigned, so the value equals what the dumped text would parse to.
    match_reparsed(document);
    return document;
}

}  // namespace detail

std::string metadata_target_data(std::string_view slicer_id, std::string_view application_version,
                                 const fs::path& data_root) {
    // A fresh scan for each call, so every call lists and loads the target directory again.
    detail::TargetDocumentScan scan;
    return detail::select_target_data(scan, slicer_id, application_version, data_root);
}

}  // namespace vornix
