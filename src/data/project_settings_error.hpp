#pragma once

#include <stdexcept>
#include <string>

namespace vornix {

// The error of the data layer, the source preparation, the composers and the
// native sources. `detail` is empty unless the built-in composer attaches the
// material selection result (compact JSON) to it.
class ProjectSettingsError : public std::runtime_error {
public:
    explicit ProjectSettingsError(const std::string& message);
    ProjectSettingsError(const std::string& message, std::string detail_json);
    ~ProjectSettingsError() override;

    std::string detail;
};

namespace detail {

[[noreturn]] void throw_project_settings_error(const std::string& message);

}  // namespace detail
}  // namespace vornix
