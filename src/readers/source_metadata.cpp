/*
 * Builds the single JSON record that describes a source project for one target.
 * read_source_metadata parses the target and checks its settings parts. It then sends a target
 * that detail::prusa::is_target accepts to read_prusa_project, and every other target to
 * read_shared_dialect. Each reader parses its optional XML members into documents local to itself,
 * so element pointers taken from them are valid only inside that reader. Both readers fill the
 * same set of keys and serialize with dump_json.
 */
#include "readers/source_metadata.hpp"

#include <nlohmann/json.hpp>
#include <tinyxml2.h>

#include "data/json_text.hpp"
#include "prusa/dialect.hpp"
#include "prusa/native_project.hpp"
#include "prusa/project_summary.hpp"
#include "readers/model_settings_reader.hpp"
#include "readers/placement_warnings.hpp"
#include "readers/project_layout.hpp"
#include "readers/reader_checks.hpp"
#include "readers/source_slots.hpp"
#include "templates/template_import_error.hpp"
#include "templates/template_source.hpp"

namespace vornix {
namespace {

using nlohmann::json;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

// The root of an optional source member; null when the member is absent.
const XMLElement* optional_source_root(XMLDocument& document, std::optional<std::string_view> text) {
    // An absent member yields null. The identity, root metadata and slice header steps treat null
    // as "no data" rather than as an error.
    if (!text) {
        return nullptr;
    }
    // A member that is present but does not parse is fatal, unlike an absent one. The message
    // names the project, not the member.
    if (!detail::parse_xml_member(document, *text)) {
        detail::throw_template_import_error("The 3MF project contains invalid XML");
    }
    // The returned element belongs to `document`, so the caller must keep that document alive
    // while it uses the element.
    return document.RootElement();
}

// The identity members and the root metadata, which both dialects read alike.
void add_identity_and_root_metadata(json& result, const XMLElement* model_root, const XMLElement* slice_root,
                                    const json& target) {
    // The native reader passes a null slice root here. The three fields are copied with at(),
    // which throws if the identity lacks any of them.
    const json identity = detail::read_source_identity(model_root, slice_root, target);
    result["source_slicer"] = identity.at("source_slicer");
    result["source_version"] = identity.at("source_version");
    result["matches_selected_target_identity"] = identity.at("matches_selected_target_identity");
    // Without a source model the key still appears, as an empty object rather than null.
    result["source_root_metadata"] = model_root != nullptr ? detail::xml_metadata_map(*model_root) : json::object();
}

// The shared dialect takes its slots and model settings from the model settings XML and its layout
// from the raw project.
std::string read_shared_dialect(std::string_view project_json, std::string_view model_settings_xml,
                                const json& target, std::optional<std::string_view> source_model_xml,
                                std::optional<std::string_view> slice_info_xml,
                                std::optional<std::string_view> placement_json) {
    json project = detail::parse_project_settings_config(project_json);
    // All three documents are declared before any root pointer is taken from them, so they outlive
    // every element pointer used below.
    XMLDocument model_settings;
    XMLDocument source_model;
    XMLDocument slice_info;
    // This call also parses model_settings_xml into `model_settings` and throws if the text is
    // malformed. The RootElement read below relies on that parse.
    json slots = detail::extract_slots_from_model_settings(project, model_settings_xml, model_settings);
    const XMLElement* model_root = optional_source_root(source_model, source_model_xml);
    const XMLElement* slice_root = optional_source_root(slice_info, slice_info_xml);

    json result = json::object();
    result["project_settings"] = project;
    // The count is taken before the slots are moved on the next line.
    result["project_filament_count"] = slots.size();
    result["slots"] = std::move(slots);
    add_identity_and_root_metadata(result, model_root, slice_root, target);
    result["model_settings"] = detail::read_model_settings(*model_settings.RootElement());
    // When there is no slice information member, the headers stay an empty array.
    json headers = json::array();
    if (slice_root != nullptr) {
        detail::collect_slice_headers(*slice_root, headers);
    }
    result["slice_headers"] = std::move(headers);
    // The layout reader may add the target's tower defaults to the project it
    // reads; the result keeps the project as given.
    result["layout"] = detail::read_layout_inputs(project, target);
    result["warnings"] = detail::collect_placement_warnings(placement_json);
    return detail::dump_json(result);
}

// A native project carries no model settings or slice information members of
// the shared form; its objects come from the project itself.
std::string read_prusa_project(std::string_view project_json, const json& target,
                               std::optional<std::string_view> source_model_xml,
                               std::optional<std::string_view> placement_json) {
    // The project is normalized first. Slot extraction, the summary and the stored
    // project_settings all read this normalized form.
    json project = detail::prusa::normalized_project(detail::parse_project_settings_config(project_json));
    XMLDocument source_model;
    const XMLElement* model_root = optional_source_root(source_model, source_model_xml);
    json result = json::object();
    // Native projects have no slice information member, so the slice root is null.
    add_identity_and_root_metadata(result, model_root, nullptr, target);
    json slots = detail::prusa::material_slots(project);
    // The count is taken before the move.
    result["project_filament_count"] = slots.size();
    result["slots"] = std::move(slots);
    // This mirrors the shared shape: objects come from the project and there are no plates. at()
    // throws if the normalized project has no "objects".
    result["model_settings"] = json{{"objects", project.at("objects")}, {"plates", json::array()}};
    result["slice_headers"] = json::array();
    json summary = detail::prusa::summary(project);
    // Unlike the shared dialect, the layout reads the summary, not the project.
    result["layout"] = detail::read_layout_inputs(summary, target);
    result["warnings"] = detail::collect_placement_warnings(placement_json);
    // The project is moved last, after every read from it.
    result["project_settings"] = std::move(project);
    return detail::dump_json(result);
}

}  // namespace

std::string read_source_metadata(std::string_view project_json, std::string_view model_settings_xml,
                                 std::string_view target_json, std::optional<std::string_view> source_model_xml,
                                 std::optional<std::string_view> slice_info_xml,
                                 std::optional<std::string_view> placement_json) {
    // "target data" labels any parse failure of the target text.
    const json target = detail::parse_labelled_json(target_json, "target data");
    // Checks that the target names its settings parts before any project text is parsed; the
    // returned object is not kept.
    detail::read_settings_parts(target);
    // A native target never reads model_settings_xml or slice_info_xml.
    if (detail::prusa::is_target(target)) {
        return read_prusa_project(project_json, target, source_model_xml, placement_json);
    }
    return read_shared_dialect(project_json, model_settings_xml, target, source_model_xml, slice_info_xml,
                               placement_json);
}

}  // namespace vornix
