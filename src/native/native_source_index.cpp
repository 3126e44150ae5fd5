/*
 * Opens the native data context from the fixed source index file, refusing any index whose schema
 * is not recognised.
 */
#include "native/native_source_index.hpp"

#include "data/data_files.hpp"
#include "data/project_settings_error.hpp"

namespace vornix::detail {

NativeDataContext open_native_data(const std::filesystem::path& native_sources_directory) {
    // The index has a fixed place, so it is opened without the data path rules.
    nlohmann::json index =
        load_json_object_file(native_sources_directory / "source-index.json", "native source index");
    const auto version = index.find("schema_version");
    const auto sources = index.find("sources");
    const auto references = index.find("references");
    // Requires schema version 1, a `sources` array and a `references` object; the last two members
    // of the context start empty.
    if (version == index.end() || *version != 1 || sources == index.end() ||
        !sources->is_array() || references == index.end() || !references->is_object()) {
        throw_project_settings_error("native source index has an unsupported schema");
    }
    return NativeDataContext{native_sources_directory, std::move(index), {}, {}};
}

}  // namespace vornix::detail
