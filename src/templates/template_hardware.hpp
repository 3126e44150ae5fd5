#pragma once

#include <string_view>

namespace vornix {

// Fails unless the template was saved by the selected slicer for the printer
// and nozzles of the expected project; returns nothing.
void validate_template_hardware(std::string_view template_json, std::string_view expected_project_json,
                                std::string_view source_slicer, std::string_view selected_slicer);

}  // namespace vornix
