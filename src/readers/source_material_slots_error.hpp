#pragma once

#include <stdexcept>
#include <string>

namespace vornix {

// The error of the source metadata readers; it carries only its message.
class SourceMaterialSlotsError : public std::runtime_error {
public:
    explicit SourceMaterialSlotsError(const std::string& message);
    ~SourceMaterialSlotsError() override;
};

}  // namespace vornix
