#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The built-in native source of one target slicer version, machine and
// nozzle: its profiles, build plate and selected materials, and the project
// settings composed from them.
namespace vornix::detail {

// What the built-in composer settled before composing: the request, the
// packaged documents and everything resolved from the native source.
struct BuiltinSourceResolution {
    const nlohmann::json& request;
    const nlohmann::json& canonical;
    const nlohmann::json& target;
    nlohmann::json native_source{};
    nlohmann::json machine_profile{};
    // The resolved print profile, or the composed compatibility project.
    nlohmann::json process_document{};
    nlohmann::json compatibility_provenance{};
    std::string print_profile_name{};
    nlohmann::json settings = nlohmann::json::object();
    nlohmann::json material_selection{};
    std::vector<std::string> filament_profile_names{};
    std::vector<std::vector<std::string>> variant_groups{};
    nlohmann::json snapshot_settings = nlohmann::json::object();
    bool compatibility = false;
    bool retained = false;
};

// Materials-only: the material selection result, ready or not. Otherwise the
// compose result with its provenance members; a selection that is not ready
// fails with the selection as the error's detail. Errors of the JSON library
// and of the file system pass unconverted.
nlohmann::json compose_builtin_native_source(const nlohmann::json& request, const nlohmann::json& canonical,
                                             const nlohmann::json& target,
                                             const std::filesystem::path& native_sources_directory,
                                             bool materials_only);

}  // namespace vornix::detail
