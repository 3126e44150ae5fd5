#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tinyxml2.h>

#include "templates/template_metadata.hpp"

namespace vornix {

// {"source_slicer", "source_version", "matches_selected_target_identity"} of
// a template for one target document text.
std::string detect_template_source(std::optional<std::string_view> model_xml,
                                   std::optional<std::string_view> slice_info_xml, std::string_view target_json);

// {"source_slicer", "source_version"} with the six legacy import targets as
// the candidates that supply the version rules.
std::string detect_template_source(std::optional<std::string_view> model_xml,
                                   std::optional<std::string_view> slice_info_xml,
                                   const std::array<std::string, 6>& legacy_target_jsons);

namespace detail {

struct DetectedSource {
    std::string slicer_id;  // empty when no slicer keyword occurs
    std::optional<std::string> version;
};

// The slicer that the metadata names and the version it declares; the first
// candidate of that slicer supplies the version rules.
DetectedSource detect_source_application(const MetadataPairs& pairs, std::string_view search_text,
                                         const std::vector<const nlohmann::json*>& candidates);

// Whether the template carries the root metadata and slice headers that the
// target writes into its own packages.
bool matches_target_identity(const MetadataPairs& model_pairs, const MetadataPairs& header_pairs,
                             const nlohmann::json& target);

// The source identity result for the model and slice information roots (either
// may be absent) against one target document.
nlohmann::json read_source_identity(const tinyxml2::XMLElement* model_root, const tinyxml2::XMLElement* slice_info_root,
                                    const nlohmann::json& target);

}  // namespace detail
}  // namespace vornix
