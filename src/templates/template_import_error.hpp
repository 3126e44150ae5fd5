#pragma once

#include <stdexcept>
#include <string>

namespace vornix {

// The error of template detection and import; the source metadata readers
// also raise it for a member that is not valid XML.
class TemplateImportError : public std::runtime_error {
public:
    explicit TemplateImportError(const std::string& message);
    ~TemplateImportError() override;
};

namespace detail {

[[noreturn]] void throw_template_import_error(const std::string& message);

}  // namespace detail
}  // namespace vornix
