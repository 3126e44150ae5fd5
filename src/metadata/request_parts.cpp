/*
 * Reads a single-mode request's `parts` array into records, keeping array order. Each entry must
 * be an object with a resource-range `part_id`, a name, indexes and five numeric texts. The matrix
 * and offsets are stored as text but parsed to confirm 16 and 1 finite numbers. The part id must
 * differ from the object's assembly id and be unique within the request. Each material index must
 * fall inside the project's slots.
 */
#include <set>
#include <string>

#include "metadata/metadata_checks.hpp"
#include "metadata/metadata_text.hpp"
#include "metadata/request_objects.hpp"
#include "metadata/resource_id.hpp"

namespace vornix::detail {

std::vector<RequestPartRecord> read_request_parts(const nlohmann::json& request, std::uint64_t slot_count,
                                                  std::uint64_t assembly_id) {
    const nlohmann::json& entries = require_non_empty_array(request, "parts", "request");
    std::vector<RequestPartRecord> parts;
    std::set<std::uint64_t> part_ids;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const nlohmann::json& entry = entries.at(index);
        if (!entry.is_object()) {
            throw_metadata_components_error("request.parts entries must be objects");
        }
        RequestPartRecord part;
        part.label = "request.parts[" + std::to_string(index) + "]";
        part.part_id = require_resource_id(entry, "part_id", part.label);
        part.name = require_non_empty_text(entry, "name", part.label);
        part.material_index = require_id(entry, "material_index", part.label);
        part.source_object_id = require_id(entry, "source_object_id", part.label);
        part.source_volume_id = require_id(entry, "source_volume_id", part.label);
        part.matrix = require_non_empty_text(entry, "matrix", part.label);
        part.source_offset_x = require_non_empty_text(entry, "source_offset_x", part.label);
        part.source_offset_y = require_non_empty_text(entry, "source_offset_y", part.label);
        part.source_offset_z = require_non_empty_text(entry, "source_offset_z", part.label);

        // These calls only validate the text; the record keeps the caller's exact wording.
        parse_finite_number_list(part.matrix, 16, part.label + ".matrix");
        parse_finite_number_list(part.source_offset_x, 1, part.label + ".source_offset_x");
        parse_finite_number_list(part.source_offset_y, 1, part.label + ".source_offset_y");
        parse_finite_number_list(part.source_offset_z, 1, part.label + ".source_offset_z");

        // The assembly id and the part ids share one id space in the written package.
        if (part.part_id == assembly_id) {
            throw_metadata_components_error("request assembly_id conflicts with a part_id");
        }
        if (!part_ids.insert(part.part_id).second) {
            throw_metadata_components_error("request.parts contains a duplicate part_id");
        }
        // For example, with `slot_count` 4 only indexes 0 to 3 pass. A `slot_count` of 0 refuses
        // every part.
        if (part.material_index >= slot_count) {
            throw_metadata_components_error("request.parts material_index is outside the project slot range");
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

}  // namespace vornix::detail
