#include "native/compose_from_data.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <vector>

#include "composer/compose.hpp"
#include "data/data_files.hpp"
#include "data/json_text.hpp"
#include "data/project_settings_error.hpp"
#include "data/target_catalog.hpp"
#include "native/builtin_composition.hpp"
#include "prusa/dialect.hpp"
#include "prusa/native_composer.hpp"
#include "source_prep/difference_lists.hpp"
#include "source_prep/json_object.hpp"
#include "source_prep/merge_source.hpp"

namespace vornix {
namespace {

// The packaged data of one composition, each file read once, the canonical
// data at its first use.
struct CompositionData {
    const std::filesystem::path& data_root;
    nlohmann::json target;
    std::optional<std::string> canonical_text;
};

const std::string& canonical_text(CompositionData& data) {
    if (!data.canonical_text) {
        data.canonical_text =
            detail::read_data_file(detail::resolve_data_path(data.data_root, "translations/canonical.json"));
    }
    return *data.canonical_text;
}

// A caller's slot number as an unsigned integer. A number that no unsigned
// integer can hold (negative, non-finite, too large) becomes the largest
// value, which lies outside every palette, instead of an undefined conversion.
std::uint64_t read_slot_number(const nlohmann::json& value) {
    if (!value.is_number_float()) {
        return value.get<std::uint64_t>();  // the library's type error for what is not a number
    }
    const double number = value.get<double>();
    if (!(number >= 0.0 && number < 18446744073709551616.0)) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(number);
}

// The slot numbers a merge source names, each kept only where it is exactly
// that unsigned number (1.0 counts as 1, 1.5 as nothing).
std::set<std::uint64_t> exact_slot_numbers(const nlohmann::json& source) {
    std::set<std::uint64_t> numbers;
    for (const auto& slot : source.at("slots")) {
        const nlohmann::json& id = slot.at("source_slot_id");
        const std::uint64_t number = read_slot_number(id);
        if (id == nlohmann::json(number)) {
            numbers.insert(number);
        }
    }
    return numbers;
}

struct PaletteCoverage {
    std::set<std::string> source_ids;
    std::set<std::uint64_t> used_slots;
    // Per merge source, the slots it names exactly.
    std::vector<std::set<std::uint64_t>> source_slots;
};

PaletteCoverage read_coverage(const nlohmann::json& merge_sources, std::size_t palette_size) {
    PaletteCoverage coverage;
    for (const auto& source : merge_sources) {
        coverage.source_ids.insert(source.at("source_id").get<std::string>());
        for (const auto& slot : source.at("slots")) {
            const std::uint64_t number = read_slot_number(slot.at("source_slot_id"));
            if (number >= palette_size) {
                detail::throw_project_settings_error("merged source slot is outside the selected palette");
            }
            coverage.used_slots.insert(number);
        }
        coverage.source_slots.push_back(exact_slot_numbers(source));
    }
    return coverage;
}

// Whether every two used slots are fed together by one merge source.
bool palette_co_used(const PaletteCoverage& coverage) {
    for (auto first = coverage.used_slots.begin(); first != coverage.used_slots.end(); ++first) {
        for (auto second = std::next(first); second != coverage.used_slots.end(); ++second) {
            bool together = false;
            for (const auto& slots : coverage.source_slots) {
                if (slots.contains(*first) && slots.contains(*second)) {
                    together = true;
                    break;
                }
            }
            if (!together) {
                return false;
            }
        }
    }
    return true;
}

// The request's target is the completion's too: the same slicer and version.
nlohmann::json completion_project(const nlohmann::json& request, const nlohmann::json& palette,
                                  CompositionData& data) {
    nlohmann::json builtin = {{"project_source", "vornix_native"},
                              {"slicer_id", request.at("slicer_id")},
                              {"application_version", request.at("application_version")},
                              {"machine_uid", request.at("machine_uid")},
                              {"nozzle_uid", request.at("nozzle_uid")},
                              {"source_materials", palette},
                              {"filament_slot_mode", "compact"}};
    if (const auto plate = request.find("build_plate_uid"); plate != request.end()) {
        builtin["build_plate_uid"] = *plate;
    }
    detail::match_reparsed(builtin);
    const nlohmann::json result =
        detail::parse_json_text(detail::compose_builtin_project_settings(
            builtin, canonical_text(data), data.target, data.data_root / "native_project_sources"));
    return detail::parse_json_text(result.at("project_settings_json").get<std::string>());
}

// The completion project with the source project's own bed and print area,
// and the process and trailing entries of the source's difference list.
nlohmann::json completion_default_project(const nlohmann::json& completion, const nlohmann::json& source,
                                          const nlohmann::json& target) {
    nlohmann::json defaults = completion;
    for (const char* key : {"printable_area", "printable_height", "curr_bed_type"}) {
        if (source.is_object() && source.contains(key)) {
            defaults[key] = source.at(key);
        } else {
            defaults.erase(key);
        }
    }
    const nlohmann::json& snapshot = target.at("package_dialect").at("filament_snapshot");
    const nlohmann::json prepared = detail::prepare_source_merge_project(source, snapshot);
    const std::string list_key = snapshot.at("difference_list_key").get<std::string>();
    const std::size_t offset = detail::snapshot_entry_count(snapshot.at("filament_slot_offset"));
    const std::size_t trailing = detail::snapshot_entry_count(snapshot.at("trailing_entry_count"));
    if (!prepared.is_object() || !defaults.is_object() || !prepared.contains(list_key) || !defaults.contains(list_key)) {
        return defaults;
    }
    const nlohmann::json& from = prepared.at(list_key);
    nlohmann::json& into = defaults.at(list_key);
    for (std::size_t index = 0; index < offset; ++index) {
        into.at(index) = from.at(index);
    }
    // at() past the end gives the library's range error for a list shorter
    // than the trailing count.
    const std::size_t into_size = into.size();
    const std::size_t from_size = from.size();
    for (std::size_t index = 1; index <= trailing; ++index) {
        into.at(into_size >= index ? into_size - index : into_size) =
            from.at(from_size >= index ? from_size - index : from_size);
    }
    return defaults;
}

std::string completion_source_id(const std::set<std::string>& taken) {
    std::string id = "native-material-defaults";
    while (taken.contains(id)) {
        id += "-";
    }
    return id;
}

// Adds a merge source for the palette slots that no merge source feeds, and a
// default project where the target has no flush volume defaults to draw on.
void complete_merge_palette(nlohmann::json& request, std::string_view project_json, CompositionData& data) {
    const nlohmann::json& target = data.target;
    const nlohmann::json& palette = detail::data_required_array(request, "source_materials", "merged request");
    const PaletteCoverage coverage = read_coverage(request.at("merge_sources"), palette.size());
    const nlohmann::json& dialect = target.at("package_dialect");
    const bool flush_defaults = dialect.is_object() && dialect.contains("flush_volume_defaults");
    if (coverage.used_slots.size() == palette.size() && (flush_defaults || palette_co_used(coverage))) {
        return;
    }

    const nlohmann::json completion = completion_project(request, palette, data);
    const nlohmann::json source = detail::parse_json_text(project_json);
    for (const char* key : {"printer_model", "nozzle_diameter"}) {
        if (completion.at(key) != source.at(key)) {
            detail::throw_project_settings_error("missing palette completion hardware differs from source");
        }
    }
    nlohmann::json defaults = completion_default_project(completion, source, target);

    nlohmann::json slots = nlohmann::json::array();
    for (std::size_t index = 0; index < palette.size(); ++index) {
        if (coverage.used_slots.contains(index)) {
            continue;
        }
        const nlohmann::json& entry = palette.at(index);
        slots.push_back({{"source_slot_id", index},
                         {"source_slot_index", index},
                         {"slot_name", entry.value("name", std::string())},
                         {"preview_color", entry.at("colour")},
                         {"material_id", completion.at("filament_settings_id").at(index)}});
    }
    if (!slots.empty()) {
        request.at("merge_sources")
            .push_back({{"source_id", completion_source_id(coverage.source_ids)},
                        {"project_settings", std::move(defaults)},
                        {"slots", std::move(slots)}});
    }
    if (!flush_defaults) {
        request["merge_default_project"] = completion;
    }
}

}  // namespace

std::string compose_project_settings_from_data(std::string_view project_json, std::string_view request_json,
                                               const std::filesystem::path& data_root) {
    nlohmann::json request = detail::parse_json_text(request_json);
    const std::string application_version = request.at("application_version").get<std::string>();
    const std::string slicer_id = request.at("slicer_id").get<std::string>();
    CompositionData data{data_root, detail::load_target_document(slicer_id, application_version, data_root),
                         std::nullopt};
    const nlohmann::json& target = data.target;
    if (detail::prusa::is_target(target)) {
        return detail::dump_json(detail::prusa::compose(detail::parse_json_text(project_json), request, target));
    }
    if (request.is_object() && request.contains("merge_sources") && request.contains("source_materials")) {
        complete_merge_palette(request, project_json, data);
    }
    // The request and the target need no second parse; the canonical data is
    // read, and the project and the canonical data parsed and refused, in the
    // order the composer always kept.
    const std::string& canonical_json = canonical_text(data);
    nlohmann::json project =
        detail::parse_json_object<ProjectSettingsError>(project_json, "base project settings");
    const nlohmann::json canonical = detail::parse_json_object<ProjectSettingsError>(canonical_json, "canonical data");
    detail::match_reparsed(request);
    return detail::dump_json(
        detail::compose_project_settings(std::move(project), std::move(request), canonical, target));
}

}  // namespace vornix
