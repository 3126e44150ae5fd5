#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The native source index and the inherits/include chains of native profiles.
namespace vornix::detail {

inline constexpr std::size_t max_profile_chain_depth = 48;

// A profile with its inherits/include chain merged in, and the number of
// profiles on the longest chain below and including it.
struct ResolvedNativeProfile {
    nlohmann::json settings;
    std::size_t chain_depth = 0;
};

// One native data operation: its root, its index, the raw profiles it has
// read and the chains it has resolved, each keyed by the relative path text
// exactly as asked for. A std::map keeps references to cached entries valid
// while more are added.
struct NativeDataContext {
    std::filesystem::path root;
    nlohmann::json source_index;
    std::map<std::string, nlohmann::json> profile_cache;
    std::map<std::string, ResolvedNativeProfile> resolved_cache;
};

std::vector<std::reference_wrapper<const nlohmann::json>> find_index_sources(
    const nlohmann::json& source_index, const std::string& slicer_id, const std::string& application_version,
    const std::string& machine_uid, const std::string& nozzle_uid);

const nlohmann::json& find_exact_profile_option(const nlohmann::json& options, const std::string& name,
                                                const std::string& label);

const nlohmann::json& cached_native_profile(NativeDataContext& context, const std::string& relative_path);

std::string recorded_profile_edge(const nlohmann::json& source_index, const std::string& relative_path,
                                  const std::string& kind, const std::string& name);

// The resolved profile, held by the context for the rest of the operation.
const nlohmann::json& resolve_native_profile(NativeDataContext& context, const std::string& relative_path);

bool is_profile_metadata_key(const std::string& key);

// Copies the profile's settings into `settings`, leaving out the metadata keys
// ("version" too unless `keep_version`).
void copy_profile_settings(nlohmann::json& settings, const nlohmann::json& profile, bool keep_version);

}  // namespace vornix::detail
