#pragma once

#include <filesystem>

#include "data/native_profiles.hpp"

namespace vornix::detail {

// A native data context over the source index of the native sources
// directory, after checking the index's schema.
NativeDataContext open_native_data(const std::filesystem::path& native_sources_directory);

}  // namespace vornix::detail
