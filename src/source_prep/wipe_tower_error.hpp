#pragma once

#include <stdexcept>
#include <string>

namespace vornix {

// The error of the wipe-tower patch; it carries only its message.
class WipeTowerError : public std::runtime_error {
public:
    explicit WipeTowerError(const std::string& message);
    ~WipeTowerError() override;
};

}  // namespace vornix
