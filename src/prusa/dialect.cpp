#include "prusa/dialect.hpp"

#include <string>

namespace vornix::detail::prusa {

bool is_target(const nlohmann::json& document) {
    return document.value("project_format", std::string()) == "prusa3";
}

}  // namespace vornix::detail::prusa
