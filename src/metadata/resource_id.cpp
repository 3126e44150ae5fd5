/*
 * Narrows `require_id` to the 3MF resource range, so ids read through this function can be used as
 * object and part ids.
 */
#include "metadata/resource_id.hpp"

#include <string>

#include "metadata/metadata_checks.hpp"

namespace vornix::detail {

std::uint64_t require_resource_id(const nlohmann::json& object, std::string_view key, std::string_view label) {
    const std::uint64_t id = require_id(object, key, label);
    // For example, 0 and 2147483648 both fail, while 1 and 2147483647 pass.
    if (id == 0 || id > max_resource_id) {
        throw_metadata_components_error(std::string(label) + "." + std::string(key) +
                                        " must be a 3MF resource ID from 1 to " + std::to_string(max_resource_id));
    }
    return id;
}

}  // namespace vornix::detail
