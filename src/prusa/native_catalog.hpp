#pragma once

#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

// The packaged PrusaSlicer 3 catalog: one base native configuration and, per
// machine and nozzle, a source whose configuration is a JSON Patch of the base
// or of an earlier source.
namespace vornix::detail::prusa {

// The parsed "prusa-3/catalog.json" below the native sources directory, after
// its version check.
nlohmann::json read_native_catalog(const std::filesystem::path& native_sources_directory);

// The catalog of one call: read at its first use, so that each failure comes
// where it always came, and shared by the call's further look-ups.
struct NativeCatalogScan {
    std::filesystem::path native_sources_directory;
    std::optional<nlohmann::json> document;  // empty until the first use
};

const nlohmann::json& scanned_native_catalog(NativeCatalogScan& scan);

// The first source entry whose `machine_uid` and `nozzle_uid` equal the
// request's (as JSON values); a reference into the catalog.
const nlohmann::json& select_native_source(const nlohmann::json& catalog, const nlohmann::json& request);

// The source's native configuration in the single-container form: the base,
// then the patches of its `config_parent` chain from the oldest ancestor on.
nlohmann::json native_source_configuration(const nlohmann::json& catalog, const nlohmann::json& source);

// The public catalog: fixed identity members, the file's `source`, and the
// source entries without their patches and parents.
nlohmann::json catalog(const std::filesystem::path& native_sources_directory);

// The hardware configuration without its identity and without the materials
// loaded in its tools, so that equal hardware compares equal.
nlohmann::json comparable_hardware_config(nlohmann::json hw_config);

}  // namespace vornix::detail::prusa
