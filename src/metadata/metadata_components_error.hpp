#pragma once

#include <stdexcept>
#include <string>

namespace vornix {

// The error of the model metadata composition; it carries only its message.
class MetadataComponentsError : public std::runtime_error {
public:
    explicit MetadataComponentsError(const std::string& message);
    ~MetadataComponentsError() override;
};

}  // namespace vornix
