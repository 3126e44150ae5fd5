#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The native choices of one target slicer version, machine and nozzle.
namespace vornix {

// Compact JSON of the build plates, print and filament profiles (with their
// unavailable reasons), default profile names and process settings contract.
std::string native_project_options(std::string_view request_json, const std::filesystem::path& data_root);

}  // namespace vornix
