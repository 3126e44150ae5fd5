/*
 * Builds the build-item list of a merged project. Each request object gets one JSON entry, in
 * request order, holding its assembly id, model index, transform, offset, the ids of its parts and
 * the target's build-item properties. The properties are read and checked once, before the loop,
 * and the same object is copied into every entry. A bad property therefore fails the call even
 * when there are no objects.
 */
#include <string>

#include "metadata/metadata_checks.hpp"
#include "metadata/metadata_text.hpp"
#include "metadata/request_objects.hpp"

namespace vornix::detail {
namespace {

using nlohmann::json;

json read_build_item_properties(const json& metadata_components) {
    // Absent properties give an empty object rather than null, so every item still carries an
    // object under "properties".
    if (!metadata_components.contains("build_item_properties")) {
        return json::object();
    }
    const json& properties =
        require_object(metadata_components, "build_item_properties", "target metadata components");
    // Every value must be text and must pass the XML text check. Errors are labelled with the
    // member's own name, so a maintainer can see which property was refused.
    for (const auto& [name, value] : properties.items()) {
        if (!value.is_string()) {
            throw_metadata_components_error("target build_item_properties values must be text");
        }
        validate_xml_text(value.get_ref<const std::string&>(), "target build_item_properties." + name);
    }
    return properties;
}

}  // namespace

nlohmann::json build_merged_build_items(const std::vector<RequestObjectRecord>& objects,
                                        const nlohmann::json& metadata_components) {
    const json properties = read_build_item_properties(metadata_components);
    json items = json::array();
    for (const RequestObjectRecord& object : objects) {
        json object_ids = json::array();
        // Part ids are listed in the object's part order, and nothing removes duplicates.
        for (const RequestPartRecord& part : object.parts) {
            object_ids.push_back(part.part_id);
        }
        items.push_back({{"assembly_id", object.assembly_id},
                         {"model_index", object.model_index},
                         {"object_ids", std::move(object_ids)},
                         {"offset", object.offset_mm},
                         {"properties", properties},
                         {"transform", object.transform}});
    }
    return items;
}

}  // namespace vornix::detail
