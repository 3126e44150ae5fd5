/*
 * Defines the reader error, a std::runtime_error that keeps its message unchanged.
 */
#include "readers/source_material_slots_error.hpp"

namespace vornix {

SourceMaterialSlotsError::SourceMaterialSlotsError(const std::string& message) : std::runtime_error(message) {}

SourceMaterialSlotsError::~SourceMaterialSlotsError() = default;

}  // namespace vornix
