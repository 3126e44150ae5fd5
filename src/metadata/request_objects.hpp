#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The objects and parts that a metadata request describes: one object in
// single mode, or the entries of `objects` in merged mode.
namespace vornix::detail {

struct RequestPartRecord {
    std::string label;
    std::uint64_t part_id = 0;
    // Single mode only.
    std::string name;
    std::uint64_t material_index = 0;
    std::uint64_t source_object_id = 0;
    std::uint64_t source_volume_id = 0;
    std::string matrix;
    std::string source_offset_x;
    std::string source_offset_y;
    std::string source_offset_z;
    // Merged mode only.
    std::uint64_t source_part_id = 0;
};

struct RequestObjectRecord {
    std::string label;
    std::uint64_t model_index = 1;
    std::uint64_t assembly_id = 0;
    std::uint64_t source_assembly_id = 0;
    std::uint64_t source_model_index = 1;
    std::string source_file;
    std::string source_model_settings_xml;
    std::string source_layer_config_ranges_xml;
    std::string instance_id;
    std::string identify_id;
    std::vector<RequestPartRecord> parts;
    std::vector<std::uint64_t> source_slot_output_indexes;
    std::uint64_t default_slot_output_index = 0;
    nlohmann::json source_slots = nlohmann::json::array();
    nlohmann::json source_root_metadata = nlohmann::json::object();
    std::string transform;
    std::string offset_mm;
    std::uint64_t face_count = 0;
};

struct RequestObjects {
    bool merged = false;
    std::vector<RequestObjectRecord> objects;
};

// Reads and checks the request's objects; `require_source_slots` makes
// `source_slots` mandatory on every merged object.
RequestObjects read_request_objects(const nlohmann::json& request, std::uint64_t slot_count,
                                    bool require_source_slots);

// The parts of a single-mode request, in array order.
std::vector<RequestPartRecord> read_request_parts(const nlohmann::json& request, std::uint64_t slot_count,
                                                  std::uint64_t assembly_id);

// The `build_items` of a merged result: one per object record.
nlohmann::json build_merged_build_items(const std::vector<RequestObjectRecord>& objects,
                                        const nlohmann::json& metadata_components);

}  // namespace vornix::detail
