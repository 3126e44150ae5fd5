/*
 * Builds the layer config ranges member of a merged project by copying ranges from each object's
 * source member. For each record that has source XML, the source is parsed and the object element
 * whose id equals the record's source model index is found. Its range elements are deep-cloned
 * under a new object element that carries the record's final model index. While copying, extruder
 * options that name a source slot are rewritten to final slot numbers through the record's slot
 * index table, and options holding the default extruder value are left alone.
 */
#include "metadata/layer_config_ranges.hpp"

#include <string>

#include <tinyxml2.h>

#include "data/xml_text.hpp"
#include "metadata/merged_model_settings.hpp"
#include "metadata/metadata_checks.hpp"
#include "metadata/metadata_components_error.hpp"
#include "metadata/metadata_text.hpp"

namespace vornix::detail {
namespace {

struct ExtruderOption {
    std::string key;
    std::string default_value;
};

[[noreturn]] void throw_invalid_source(const RequestObjectRecord& record) {
    throw_metadata_components_error(record.label + " has invalid Metadata/layer_config_ranges.xml");
}

// A copied range must hold no character XML 1.0 cannot store, or the member
// written from it would not be XML.
void require_xml_characters_below(const tinyxml2::XMLNode& node, const RequestObjectRecord& record) {
    try {
        validate_xml_subtree(node, "source layer range");
    } catch (const MetadataComponentsError&) {
        throw_invalid_source(record);
    }
}

void map_extruders(tinyxml2::XMLElement& range, const ExtruderOption& extruder, const RequestObjectRecord& record,
                   std::uint64_t slot_count) {
    // Only options whose opt_key equals the target's extruder key are touched; all other options
    // are copied as they are.
    for (tinyxml2::XMLElement* option = range.FirstChildElement("option"); option != nullptr;
         option = option->NextSiblingElement("option")) {
        const char* key = option->Attribute("opt_key");
        if (key == nullptr || extruder.key != key) {
            continue;
        }
        const char* text = option->GetText();
        if (text == nullptr) {
            throw_metadata_components_error(record.label + " has an empty layer-range extruder");
        }
        // An exact text match with the default value leaves the option unmapped.
        if (extruder.default_value == text) {
            continue;
        }
        // A result of 0 means the text names no usable source slot. Otherwise it is 1-based, so it
        // indexes the table at n-1. For example, text "2" with output indexes {3, 0} gives output
        // index 0, which is written back as "1".
        const std::uint64_t source_extruder = source_slot_number(text, record.source_slot_output_indexes.size());
        if (source_extruder == 0) {
            throw_metadata_components_error(record.label + " has an unmapped layer-range extruder " + text);
        }
        const std::uint64_t slot = record.source_slot_output_indexes.at(source_extruder - 1);
        // An output index at or beyond slot_count names a slot that the final project does not
        // have.
        if (slot >= slot_count) {
            throw_metadata_components_error(record.label + " layer range references an excluded source slot");
        }
        option->SetText(std::to_string(slot + 1).c_str());
    }
}

// Copies the object's ranges into `object`; answers whether there was one.
bool copy_object_ranges(tinyxml2::XMLElement& object, const RequestObjectRecord& record,
                        const ExtruderOption& extruder, std::uint64_t slot_count) {
    tinyxml2::XMLDocument source(true, tinyxml2::PRESERVE_WHITESPACE);
    // A parse failure is reported as an invalid source member for this record.
    if (!parse_xml_text(source, record.source_layer_config_ranges_xml)) {
        throw_invalid_source(record);
    }
    const tinyxml2::XMLElement* source_objects = source.FirstChildElement("objects");
    // A source without an objects root counts as having no ranges, not as an error.
    if (source_objects == nullptr) {
        return false;
    }
    const std::string source_id = std::to_string(record.source_model_index);
    bool copied = false;
    for (const tinyxml2::XMLElement* source_object = source_objects->FirstChildElement("object");
         source_object != nullptr; source_object = source_object->NextSiblingElement("object")) {
        const char* id = source_object->Attribute("id");
        // The id is compared as exact text with the decimal source model index, so "07" does not
        // match 7.
        if (id == nullptr || source_id != id) {
            continue;
        }
        for (const tinyxml2::XMLElement* range = source_object->FirstChildElement("range"); range != nullptr;
             range = range->NextSiblingElement("range")) {
            // Checked before cloning, so a range with bad characters never reaches the output.
            require_xml_characters_below(*range, record);
            // The clone belongs to the output document. map_extruders edits only that copy, so the
            // source stays untouched.
            tinyxml2::XMLNode* copy = object.InsertEndChild(range->DeepClone(object.GetDocument()));
            map_extruders(*copy->ToElement(), extruder, record, slot_count);
            copied = true;
        }
    }
    return copied;
}

}  // namespace

std::string merge_layer_config_ranges(const std::vector<RequestObjectRecord>& objects,
                                      const nlohmann::json& component, std::uint64_t slot_count) {
    constexpr std::string_view fields_label = "target layer range option fields";
    const nlohmann::json& fields = require_object(component, "option_fields", "target layer config ranges");
    const ExtruderOption extruder{require_non_empty_text(fields, "default_extruder_key", fields_label),
                                  require_non_empty_text(fields, "default_extruder_value", fields_label)};

    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    tinyxml2::XMLElement* root = document.NewElement("objects");
    document.InsertEndChild(root);
    bool copied_any = false;
    for (const RequestObjectRecord& record : objects) {
        // Empty source text is skipped without parsing.
        if (record.source_layer_config_ranges_xml.empty()) {
            continue;
        }
        // The element is added before it is known whether any range will be copied.
        tinyxml2::XMLElement* object = root->InsertNewChildElement("object");
        object->SetAttribute("id", std::to_string(record.model_index).c_str());
        if (copy_object_ranges(*object, record, extruder, slot_count)) {
            copied_any = true;
        } else {
            // It is removed again so that no empty object element stays in the output.
            root->DeleteChild(object);
        }
    }
    return copied_any ? print_xml_document(document) : std::string();
}

}  // namespace vornix::detail
