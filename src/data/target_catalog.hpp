#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vornix {

// Compact JSON {"schema_version":1,"targets":[...]} of the installed catalog.
std::string metadata_target_catalog(const std::filesystem::path& data_root);

// The one installed target document of the slicer (and version, unless the
// version is empty) as compact JSON text.
std::string metadata_target_data(std::string_view slicer_id, std::string_view application_version,
                                 const std::filesystem::path& data_root);

namespace detail {

// The `targets` array of the catalog compiled into the module, parsed once.
const nlohmann::json& default_catalog_targets();

bool supports_target(std::string_view slicer_id, std::string_view application_version);

// The target documents of one call. The first look-up lists the target
// directory and loads every document once; the call's further look-ups select
// from them. It lives only as long as the call that made it.
struct TargetDocumentScan {
    std::optional<std::filesystem::path> data_root;  // empty until the first look-up
    std::vector<nlohmann::json> documents;           // the loaded documents, in listing order
    // Where listing or loading stopped; a look-up reports it after the
    // documents before it, as a look-up of its own would have done.
    std::exception_ptr failure;
};

// As metadata_target_data, but listing and loading only at the scan's first
// look-up (or when the data root differs from the scan's).
std::string select_target_data(TargetDocumentScan& scan, std::string_view slicer_id,
                               std::string_view application_version, const std::filesystem::path& data_root);

// The document that metadata_target_data's text parses to, for callers that
// would otherwise parse that text again.
nlohmann::json load_target_document(std::string_view slicer_id, std::string_view application_version,
                                    const std::filesystem::path& data_root);

}  // namespace detail
}  // namespace vornix
