#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vornix::detail {

// A non-empty text member that is written into an XML member as it stands, so
// it must also pass the XML 1.0 text check (label + "." + key).
std::string require_xml_member_text(const nlohmann::json& object, std::string_view key, std::string_view label);

}  // namespace vornix::detail
