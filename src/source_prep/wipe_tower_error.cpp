/*
 * Defines the constructor and out-of-line destructor of WipeTowerError, which forwards its message
 * to std::runtime_error.
 */
#include "source_prep/wipe_tower_error.hpp"

namespace vornix {

WipeTowerError::WipeTowerError(const std::string& message) : std::runtime_error(message) {}

WipeTowerError::~WipeTowerError() = default;

}  // namespace vornix
