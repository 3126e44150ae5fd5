/*
 * Reads an optional member as null, and treats null, [] and {} alike as empty.
 */
#include "source_prep/json_values.hpp"

namespace vornix::detail {

nlohmann::json member_or_null(const nlohmann::json& object, const char* key) {
    return object.value(key, nlohmann::json());
}

bool empty_container(const nlohmann::json& value) {
    return value.is_null() || ((value.is_array() || value.is_object()) && value.empty());
}

}  // namespace vornix::detail
