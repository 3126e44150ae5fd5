#pragma once

#include <nlohmann/json.hpp>

// Small readers of JSON values shared by the source preparation.
namespace vornix::detail {

// The object's member, or null when absent; a non-object fails with the
// library's type error.
nlohmann::json member_or_null(const nlohmann::json& object, const char* key);

// Null, an empty array and an empty object count as empty.
bool empty_container(const nlohmann::json& value);

}  // namespace vornix::detail
