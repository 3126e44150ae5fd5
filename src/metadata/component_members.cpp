/*
 * Writes three package members from target inputs alone. The first is an XML custom-G-code
 * document holding one plate with the target's plate id and mode. The second is a compact JSON
 * filament sequence. The third is the wipe-tower placement object, serialized again with two-space
 * indentation. The three writers share no state, and the XML writer hands its finished document to
 * the shared printer.
 */
#include "metadata/component_members.hpp"

#include <tinyxml2.h>

#include "data/json_text.hpp"
#include "metadata/metadata_checks.hpp"
#include "metadata/metadata_text.hpp"
#include "metadata/target_xml_text.hpp"

namespace vornix::detail {
namespace {

constexpr const char* custom_gcode_label = "target custom gcode per layer";
constexpr const char* filament_sequence_label = "target filament sequence";

}  // namespace

std::string write_custom_gcode_per_layer(const nlohmann::json& component) {
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    // The declaration is inserted before the root so that it prints first.
    document.InsertEndChild(document.NewDeclaration("xml version=\"1.0\" encoding=\"utf-8\""));
    tinyxml2::XMLElement* root = document.NewElement("custom_gcodes_per_layer");
    document.InsertEndChild(root);
    tinyxml2::XMLElement* plate = root->InsertNewChildElement("plate");
    // The values are fetched in order, so a missing plate_id fails before mode is looked at.
    const std::string plate_id = require_xml_member_text(component, "plate_id", custom_gcode_label);
    plate->InsertNewChildElement("plate_info")->SetAttribute("id", plate_id.c_str());
    const std::string mode = require_xml_member_text(component, "mode", custom_gcode_label);
    plate->InsertNewChildElement("mode")->SetAttribute("value", mode.c_str());
    return print_xml_document(document);
}

std::string write_filament_sequence(const nlohmann::json& component, bool merged, const std::string& slicer_id) {
    const std::string plate_key = require_non_empty_text(component, "plate_key", filament_sequence_label);
    const std::string sequence_key = require_non_empty_text(component, "sequence_key", filament_sequence_label);
    nlohmann::json sequences = nlohmann::json::object();
    // The sequence key always starts with an empty array, and a merge key equal to it only
    // reassigns an empty array. For example, sequence_key "s" with merge keys ["s","m"] gives
    // {"s":[],"m":[]}.
    sequences[sequence_key] = nlohmann::json::array();
    // QIDIStudio lists the merge sequences in every project, not only merged ones.
    const bool merge_keys_apply = merged || slicer_id == "QIDIStudio";
    if (const auto merge_keys = component.find("merge_sequence_keys");
        merge_keys_apply && merge_keys != component.end()) {
        // A single text counts as one key and null as none, as iterating a JSON value gives.
        for (const nlohmann::json& key : *merge_keys) {
            // A key that is not text fails here with the library's type error.
            sequences[key.get<std::string>()] = nlohmann::json::array();
        }
    }
    // dump with no indent gives the compact form.
    return dump_json(nlohmann::json{{plate_key, sequences}});
}

std::string write_wipe_tower_placement(const nlohmann::json& component_inputs) {
    // require_object refuses a missing or non-object member. Otherwise the object is dumped
    // exactly as given.
    return require_object(component_inputs, "wipe_tower_placement", "request.component_inputs").dump(2);
}

}  // namespace vornix::detail
