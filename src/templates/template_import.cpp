/*
 * Reads the members of a user's 3MF project into a metadata record for the selected target.
 * import_template_metadata requires the settings to be an object, then sends a target that
 * prusa::is_target accepts to import_prusa_template and any other target to
 * import_shared_template. The shared path detects the source slicer from XML metadata, consulting
 * the legacy targets before the selected one. It then decides whether that source is accepted,
 * reads the bed types of the single plate and the sidecar, validates the settings and returns them
 * unchanged inside the record. The prusa path normalizes the project and instead demands an exact
 * version identity.
 */
#include "templates/template_import.hpp"

#include <vector>

#include "data/json_text.hpp"
#include "prusa/dialect.hpp"
#include "prusa/native_project.hpp"
#include "prusa/project_summary.hpp"
#include "templates/template_import_error.hpp"
#include "templates/template_metadata.hpp"
#include "templates/template_source.hpp"
#include "templates/template_values.hpp"

namespace vornix {
namespace {

constexpr const char* geometry_only_message =
    "Import a project 3MF containing printer and material settings, not a geometry-only 3MF";
constexpr const char* invalid_target_message = "Vornix target is invalid JSON";
constexpr const char* prusa_version = "3.0.0-alpha12";

// The model XML is optional; without it read_source_identity gets a null root. The version must
// equal prusa_version exactly and the identity must match the selected target, otherwise the
// import fails.
nlohmann::json import_prusa_template(const nlohmann::json& settings, std::optional<std::string_view> model_xml,
                                     const nlohmann::json& target) {
    nlohmann::json project = detail::prusa::normalized_project(settings);
    const nlohmann::json summary = detail::prusa::summary(project);
    tinyxml2::XMLDocument model_document(true, tinyxml2::PRESERVE_WHITESPACE);
    const tinyxml2::XMLElement* model_root =
        model_xml ? detail::parse_template_xml(model_document, *model_xml, detail::invalid_xml_message) : nullptr;
    const nlohmann::json identity = detail::read_source_identity(model_root, nullptr, target);
    if (identity.at("source_slicer") != "PrusaSlicer" || identity.at("source_version") != prusa_version ||
        identity.at("matches_selected_target_identity") != true) {
        detail::throw_template_import_error("Prusa template requires exact 3.0.0-alpha12 project identity");
    }
    // Unlike the shared path, the settings here are the normalized project, sidecar_bed is always
    // null and no project_bed_type member is written. The printer, nozzle, slot count and plate
    // values come from the summary.
    return {{"settings", std::move(project)},
            {"source_slicer", "PrusaSlicer"},
            {"source_version", prusa_version},
            {"selected_slicer", "PrusaSlicer"},
            {"matches_selected_target_identity", true},
            {"printer_model", summary.at("printer_model")},
            {"nozzle_diameter", summary.at("nozzle_diameter")},
            {"filament_count", summary.at("filament_settings_id").size()},
            {"plate_value", summary.at("curr_bed_type")},
            {"sidecar_bed", nullptr}};
}

// The bed type of the model settings' only plate; more than one plate fails.
std::optional<std::string> single_plate_bed_type(std::optional<std::string_view> model_settings_xml) {
    // An absent member yields no bed type; a present member must parse and have a root element, or
    // it fails with the geometry-only message.
    if (!model_settings_xml) {
        return std::nullopt;
    }
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    const tinyxml2::XMLElement* root = detail::parse_template_xml(document, *model_settings_xml, geometry_only_message);
    const tinyxml2::XMLElement* plate = nullptr;
    for (const tinyxml2::XMLElement* child = root->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        const std::string_view name = child->Name();
        const std::size_t colon = name.rfind(':');
        // Names are compared by their local part, so a namespaced element such as p:plate also
        // counts as a plate.
        if ((colon == std::string_view::npos ? name : name.substr(colon + 1)) != "plate") {
            continue;
        }
        // A second plate fails at once, so at most one plate is ever read.
        if (plate != nullptr) {
            detail::throw_template_import_error("Save a single-plate project as the custom template");
        }
        plate = child;
    }
    std::optional<std::string> bed_type;
    // With no plate the loop never runs and the result is nullopt. When several entries carry key
    // bed_type the last one wins, and an entry without a value attribute gives an empty string.
    for (const tinyxml2::XMLElement* entry = plate == nullptr ? nullptr : plate->FirstChildElement(); entry != nullptr;
         entry = entry->NextSiblingElement()) {
        if (const char* key = entry->Attribute("key"); key != nullptr && std::string_view(key) == "bed_type") {
            const char* value = entry->Attribute("value");
            bed_type = value == nullptr ? "" : value;
        }
    }
    return bed_type;
}

// Only unparseable text fails. A sidecar that is not an object, or whose bed_type is missing or
// not text, yields null.
nlohmann::json sidecar_bed_type(std::optional<std::string_view> plate_sidecar_json) {
    if (!plate_sidecar_json) {
        return nullptr;
    }
    const nlohmann::json sidecar = detail::parse_template_json(*plate_sidecar_json, geometry_only_message);
    if (sidecar.is_object()) {
        if (const auto bed_type = sidecar.find("bed_type"); bed_type != sidecar.end() && bed_type->is_string()) {
            return *bed_type;
        }
    }
    return nullptr;
}

void check_template_settings(const nlohmann::json& settings) {
    for (const char* key : {"printer_model", "printer_settings_id", "printable_area", "printable_height",
                            "nozzle_diameter", "filament_settings_id", "filament_type", "filament_colour"}) {
        // A member that is null, false, zero, NaN or empty counts as missing.
        const auto member = settings.find(key);
        if (member == settings.end() || !detail::json_truthy(*member)) {
            detail::throw_template_import_error("3MF template is missing " + std::string(key) +
                                                "; save a complete slicer project");
        }
    }
    // Truthiness already rejects an empty array; this pass also requires an array whose every
    // element is text. When the first test fails the loop walks an empty array, so it never
    // iterates a non-array.
    const nlohmann::json& nozzle_diameter = settings.at("nozzle_diameter");
    bool nozzles_are_texts = nozzle_diameter.is_array() && !nozzle_diameter.empty();
    for (const auto& nozzle : nozzles_are_texts ? nozzle_diameter : nlohmann::json::array()) {
        nozzles_are_texts = nozzles_are_texts && nozzle.is_string();
    }
    if (!nozzles_are_texts) {
        detail::throw_template_import_error("Template nozzle_diameter must be a nonempty array");
    }
    const nlohmann::json& filament_settings_id = settings.at("filament_settings_id");
    // Material slots are counted by filament_settings_id. filament_type and filament_colour must
    // be arrays of the same length, so three ids with two colours fails.
    if (!filament_settings_id.is_array() || filament_settings_id.empty()) {
        detail::throw_template_import_error("Template must contain material slots");
    }
    for (const char* key : {"filament_type", "filament_colour"}) {
        const nlohmann::json& slots = settings.at(key);
        if (!slots.is_array() || slots.size() != filament_settings_id.size()) {
            detail::throw_template_import_error("Template " + std::string(key) + " must match its material slot count");
        }
    }
}

nlohmann::json import_shared_template(nlohmann::json settings, std::optional<std::string_view> model_xml,
                                      std::optional<std::string_view> slice_info_xml,
                                      std::optional<std::string_view> model_settings_xml,
                                      std::optional<std::string_view> plate_sidecar_json, const nlohmann::json& target,
                                      const std::array<std::string, 6>& legacy_target_jsons, bool explicit_slicer_hint) {
    // All six legacy targets are parsed before detection, so an invalid one fails even if
    // detection would not need it.
    std::vector<nlohmann::json> legacy_targets;
    for (const auto& text : legacy_target_jsons) {
        legacy_targets.push_back(detail::parse_template_json(text, invalid_target_message));
    }
    detail::MetadataPairs model_pairs;
    detail::MetadataPairs header_pairs;
    std::string search_text;
    detail::read_xml_metadata_pairs(model_xml, model_pairs, search_text);
    detail::read_xml_metadata_pairs(slice_info_xml, header_pairs, search_text);
    // Model pairs come before header pairs in the combined list, while both reads append to one
    // search text.
    detail::MetadataPairs pairs = model_pairs;
    pairs.insert(pairs.end(), header_pairs.begin(), header_pairs.end());
    // A legacy target of the detected slicer supplies its version rules before the selected one.
    std::vector<const nlohmann::json*> candidates;
    for (const auto& legacy_target : legacy_targets) {
        candidates.push_back(&legacy_target);
    }
    // The selected target goes last, so every legacy target is consulted before it.
    candidates.push_back(&target);
    const detail::DetectedSource detected = detail::detect_source_application(pairs, search_text, candidates);
    if (detected.slicer_id.empty()) {
        detail::throw_template_import_error("Save the template as a project in a supported slicer first");
    }
    const std::string selected_slicer =
        detail::require_target_text(detail::require_target_object(target, "target_contract"), "slicer_id");
    const bool matches_identity = detail::matches_target_identity(model_pairs, header_pairs, target);
    // A detected slicer equal to the selected one always passes. Any other needs the explicit hint
    // plus either an identity match with the selected target or the one detected id named here.
    const bool accepted = detected.slicer_id == selected_slicer ||
                          (explicit_slicer_hint && (matches_identity || detected.slicer_id == "BambuStudio"));
    if (!accepted) {
        detail::throw_template_import_error("Template source slicer does not match the selected slicer");
    }
    // These run only after acceptance, so a slicer mismatch is reported before any plate, sidecar
    // or settings error.
    const std::optional<std::string> plate_value = single_plate_bed_type(model_settings_xml);
    nlohmann::json sidecar_bed = sidecar_bed_type(plate_sidecar_json);
    check_template_settings(settings);

    nlohmann::json result = {
        {"source_slicer", detected.slicer_id},
        {"source_version", detected.version ? nlohmann::json(*detected.version) : nlohmann::json(nullptr)},
        {"selected_slicer", selected_slicer},
        {"matches_selected_target_identity", matches_identity},
        {"printer_model", settings.at("printer_model")},
        {"nozzle_diameter", settings.at("nozzle_diameter")},
        {"filament_count", settings.at("filament_settings_id").size()},
        {"project_bed_type", settings.value("curr_bed_type", nlohmann::json())},
        {"plate_value", plate_value ? nlohmann::json(*plate_value) : nlohmann::json(nullptr)},
        {"sidecar_bed", std::move(sidecar_bed)},
    };
    // The settings are moved in only after the initializer above has read their members.
    result["settings"] = std::move(settings);
    return result;
}

}  // namespace

std::string import_template_metadata(std::string_view project_settings_json, std::optional<std::string_view> model_xml,
                                     std::optional<std::string_view> slice_info_xml,
                                     std::optional<std::string_view> model_settings_xml,
                                     std::optional<std::string_view> plate_sidecar_json, std::string_view target_json,
                                     const std::array<std::string, 6>& legacy_target_jsons, bool explicit_slicer_hint) {
    // Any JSON value parses here, so a non-object root is rejected before either path indexes into
    // it.
    nlohmann::json settings = detail::parse_template_json(project_settings_json, geometry_only_message);
    if (!settings.is_object()) {
        detail::throw_template_import_error("3MF project settings must be an object");
    }
    const nlohmann::json target = detail::parse_template_json(target_json, invalid_target_message);
    if (detail::prusa::is_target(target)) {
        return detail::dump_json(import_prusa_template(settings, model_xml, target));
    }
    return detail::dump_json(import_shared_template(std::move(settings), model_xml, slice_info_xml, model_settings_xml,
                                                    plate_sidecar_json, target, legacy_target_jsons,
                                                    explicit_slicer_hint));
}

}  // namespace vornix
