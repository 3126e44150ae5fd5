#include "prusa/native_catalog.hpp"

#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>

#include "data/json_shapes.hpp"
#include "data/json_text.hpp"
#include "prusa/dialect.hpp"

namespace vornix::detail::prusa {
namespace {

using nlohmann::json;

constexpr const char* catalog_version = "3.0.0-alpha12";

// The position of the first entry equal to the source; the length of the
// list when the source is not one of its entries.
std::size_t source_position(const json& sources, const json& source) {
    std::size_t position = 0;
    for (const auto& entry : sources) {
        if (entry == source) {
            break;
        }
        ++position;
    }
    return position;
}

// The parent index, which must name an entry before `position`. The number is
// compared before it is converted: a negative, huge or boolean parent must not
// wrap or truncate into a valid index. A fractional index names the entry of
// its whole part.
std::size_t parent_index(const json& parent, std::size_t position) {
    if (!parent.is_number()) {
        throw json::type_error::create(302, std::string("type must be number, but is ") + parent.type_name(),
                                       &parent);
    }
    if (parent.is_number_float()) {
        const double index = parent.get<double>();
        if (index >= 0.0 && index < static_cast<double>(position)) {
            return static_cast<std::size_t>(index);
        }
    } else if (const auto index = json_unsigned_integer(parent); index && *index < position) {
        return static_cast<std::size_t>(*index);
    }
    throw_prusa_settings_error("native configuration parent must precede its child");
}

}  // namespace

json read_native_catalog(const std::filesystem::path& native_sources_directory) {
    std::ifstream stream(native_sources_directory / "prusa-3/catalog.json", std::ios::binary);
    if (!stream) {
        throw_prusa_settings_error("bundled native configuration catalog is missing");
    }
    const std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    json document = parse_json_text(text);
    if (document.at("application_version") != catalog_version) {
        throw_prusa_settings_error("catalog version differs from target");
    }
    return document;
}

const json& scanned_native_catalog(NativeCatalogScan& scan) {
    if (!scan.document) {
        scan.document = read_native_catalog(scan.native_sources_directory);
    }
    return *scan.document;
}

const json& select_native_source(const json& catalog, const json& request) {
    const json& machine_uid = request.at("machine_uid");
    const json& nozzle_uid = request.at("nozzle_uid");
    for (const auto& source : catalog.at("sources")) {
        // Both members are read before either is compared, so an entry
        // lacking one fails even when its machine differs.
        const json& source_machine = source.at("machine_uid");
        const json& source_nozzle = source.at("nozzle_uid");
        if (source_machine == machine_uid && source_nozzle == nozzle_uid) {
            return source;
        }
    }
    throw_prusa_settings_error("no native configuration for selected machine/nozzle");
}

json native_source_configuration(const json& catalog, const json& source) {
    const json& sources = catalog.at("sources");
    const json& base = catalog.at("base");
    const json parent = source.value("config_parent", json());
    json configuration = parent.is_null()
                             ? base
                             : native_source_configuration(
                                   catalog, sources.at(parent_index(parent, source_position(sources, source))));
    configuration.patch_inplace(source.at("config_patch"));
    return configuration;
}

json catalog(const std::filesystem::path& native_sources_directory) {
    const json file = read_native_catalog(native_sources_directory);
    json sources = json::array();
    for (json entry : file.at("sources")) {
        entry.erase("config_patch");
        entry.erase("config_parent");
        sources.push_back(std::move(entry));
    }
    return {{"schema_version", 1},
            {"slicer_id", "PrusaSlicer"},
            {"application_version", catalog_version},
            {"source", file.at("source")},
            {"filament_slot_policy", "preserve_native_capacity"},
            {"sources", std::move(sources)}};
}

json comparable_hardware_config(json hw_config) {
    hw_config.erase("config_id");
    for (auto& record : hw_config.at("tools")) {
        record.erase("slicer_material");
        record.erase("material_package_instance");
    }
    return hw_config;
}

}  // namespace vornix::detail::prusa
