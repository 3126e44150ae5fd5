#pragma once

#include <nlohmann/json.hpp>

namespace vornix::detail::prusa {

// Sets the native object record's `ranges` from one request entry of layer
// ranges: per range its `zRange` and the native `configuration` of its
// business fields (default extruder, layer height, infill density), checked
// against the target's process field descriptions. Ranges must be ordered and
// must not overlap; the record is changed only when every range passed.
void convert_native_layer_ranges(nlohmann::json& object_record, const nlohmann::json& entry,
                                 const nlohmann::json& target);

}  // namespace vornix::detail::prusa
