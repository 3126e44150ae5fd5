#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tinyxml2.h>

#include "metadata/request_objects.hpp"

// The model settings member of a merged request, assembled from the model
// settings documents of the objects' source projects.
namespace vornix::detail {

// The 1-based source slot that an extruder text names when it is a plain
// decimal (digits only) from 1 to `source_slot_count`; 0 otherwise, however
// long the text.
std::uint64_t source_slot_number(std::string_view text, std::uint64_t source_slot_count);

// Rewrites the "extruder" metadata of an `object` or `part` element from the
// source project's 1-based slots to the final project's 1-based slots through
// the object's `source_slot_output_indexes`; `slot_count` is the number of
// final slots, and an index equal to it marks an excluded source slot. Returns
// true when the value was rewritten; false when the element has no extruder
// metadata, or names an excluded slot while `allow_excluded` is set (the
// element is then left as it was). Refusals are named after `object`.
bool remap_extruder_metadata(tinyxml2::XMLElement& element, const RequestObjectRecord& object,
                             std::uint64_t slot_count, bool allow_excluded);

// The printed member: a copy of each object's source `object` element with the
// requested parts, under the final ids and slots; the first source's plate
// with the bed type, the plate resources of `model_field_map` and one
// `model_instance` per object; and one `assemble_item` per object. With
// `emit_merged_slots` every object carries its `source_slots` as JSON text.
std::string merge_model_settings_config(const std::vector<RequestObjectRecord>& objects,
                                        const std::string& bed_type, const nlohmann::json& model_field_map,
                                        std::uint64_t slot_count, bool emit_merged_slots);

}  // namespace vornix::detail
