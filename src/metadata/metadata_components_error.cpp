/*
 * Defines the constructor and destructor of the composition error out of line; the message goes
 * straight to runtime_error.
 */
#include "metadata/metadata_components_error.hpp"

namespace vornix {

MetadataComponentsError::MetadataComponentsError(const std::string& message) : std::runtime_error(message) {}

MetadataComponentsError::~MetadataComponentsError() = default;

}  // namespace vornix
