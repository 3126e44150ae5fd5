#pragma once

#include <string>
#include <string_view>

namespace vornix {

// One entry {"id", "metadata": [{"name", "type", "value"}, ...]} per object of
// the model's resources, in document order, as compact JSON text. Fails with
// SourceMaterialSlotsError "Source object model XML is malformed".
std::string read_model_object_metadata(std::string_view model_xml);

}  // namespace vornix
