/*
 * Defines TemplateImportError, which carries only its message, and the helper that throws it.
 */
#include "templates/template_import_error.hpp"

namespace vornix {

TemplateImportError::TemplateImportError(const std::string& message) : std::runtime_error(message) {}

TemplateImportError::~TemplateImportError() = default;

namespace detail {

void throw_template_import_error(const std::string& message) { throw TemplateImportError(message); }

}  // namespace detail
}  // namespace vornix
