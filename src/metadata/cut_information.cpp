/*
 * Writes the cut information XML. An objects root holds one object element per request record.
 * Each holds a cut_id element whose id, check_sum and connectors_cnt come from the target's single
 * cut record, so every object carries the same cut values.
 */
#include "metadata/cut_information.hpp"

#include <tinyxml2.h>

#include "metadata/metadata_checks.hpp"
#include "metadata/metadata_text.hpp"
#include "metadata/target_xml_text.hpp"

namespace vornix::detail {
namespace {

constexpr const char* component_label = "target cut information";

}  // namespace

std::string write_cut_information(const std::vector<RequestObjectRecord>& objects, bool merged,
                                  const nlohmann::json& cut_information) {
    const std::string cut_id = require_xml_member_text(cut_information, "cut_id", component_label);
    const std::string check_sum = require_xml_member_text(cut_information, "check_sum", component_label);
    const std::string connectors = require_xml_member_text(cut_information, "connectors_cnt", component_label);

    // Text is checked before the document is built: cut id, check sum and connector count are read
    // first, so a missing one fails before any XML exists.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    document.InsertEndChild(document.NewDeclaration("xml version=\"1.0\" encoding=\"utf-8\""));
    tinyxml2::XMLElement* root = document.NewElement("objects");
    document.InsertEndChild(root);
    for (const RequestObjectRecord& record : objects) {
        // The object id is the model index when merged. Otherwise it is single_object_id if
        // present, else the assembly id. For example, an unmerged request with single_object_id 5
        // and two records writes two objects that both have id 5.
        std::uint64_t id = record.assembly_id;
        if (merged) {
            id = record.model_index;
        } else if (cut_information.contains("single_object_id")) {
            // Read again for every record, but always with the same result.
            id = require_id(cut_information, "single_object_id", component_label);
        }
        tinyxml2::XMLElement* object = root->InsertNewChildElement("object");
        object->SetAttribute("id", std::to_string(id).c_str());
        tinyxml2::XMLElement* cut = object->InsertNewChildElement("cut_id");
        cut->SetAttribute("id", cut_id.c_str());
        cut->SetAttribute("check_sum", check_sum.c_str());
        cut->SetAttribute("connectors_cnt", connectors.c_str());
    }
    return print_xml_document(document);
}

}  // namespace vornix::detail
