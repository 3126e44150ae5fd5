/*
 * Works out which slicer wrote a template, which version it declares, and whether the template
 * carries a target's identity metadata. Metadata pairs and one search text are gathered from the
 * model XML and the slice-info XML. Keyword rules pick a slicer id from the search text. A
 * candidate target whose target_contract names that slicer then supplies the version rules;
 * without such a candidate, a scan for prefixed values applies. The single-target entry also
 * checks root metadata and slice headers against the target's package_dialect, while the legacy
 * entry passes six targets as candidates and reports no identity check.
 */
#include "templates/template_source.hpp"

#include <utility>

#include "data/json_text.hpp"

namespace vornix {
namespace detail {
namespace {

// Each keyword maps to slicer_id when it occurs anywhere in the search text, ignoring case.
struct SlicerKeywordRule {
    std::vector<std::string_view> keywords;
    std::string_view slicer_id;
};

// Ordered: the first rule with a keyword anywhere in the metadata wins, so the
// forks of a slicer come before it.
const std::vector<SlicerKeywordRule>& slicer_keyword_rules() {
    // A function-local static, so the list is built once, on first use. Example: a text holding
    // both "Snapmaker" and "OrcaSlicer" yields "SnapmakerOrca", because that rule is tried first.
    static const std::vector<SlicerKeywordRule> rules = {
        {{"PrusaSlicer-3."}, "PrusaSlicer"},
        {{"Snapmaker"}, "SnapmakerOrca"},
        {{"FlashStudio", "Flash Studio", "Flashforge"}, "FlashStudio"},
        {{"Anycubic", "ACNext"}, "AnycubicSlicerNext"},
        {{"Elegoo"}, "ElegooSlicer"},
        {{"QIDI", "X-QDT"}, "QIDIStudio"},
        {{"OrcaSlicer"}, "OrcaSlicer"},
        {{"BambuStudio", "Bambu Studio"}, "BambuStudio"},
    };
    return rules;
}

// The empty text means that no keyword occurred; detect_source_application returns early on it.
std::string keyword_slicer_id(std::string_view search_text) {
    for (const auto& rule : slicer_keyword_rules()) {
        for (const auto keyword : rule.keywords) {
            if (contains_ignore_case(search_text, keyword)) {
                return std::string(rule.slicer_id);
            }
        }
    }
    return {};
}

// Candidates are checked in order, and the first whose target_contract.slicer_id equals the id
// wins. Candidates after the match are never inspected.
const nlohmann::json* matching_candidate(const std::string& slicer_id,
                                         const std::vector<const nlohmann::json*>& candidates) {
    for (const nlohmann::json* candidate : candidates) {
        if (require_target_text(require_target_object(*candidate, "target_contract"), "slicer_id") == slicer_id) {
            return candidate;
        }
    }
    return nullptr;
}

// Used when no candidate describes the slicer. Pairs are visited in order, and within each pair
// the value test runs before the key test. Example: slicer "QIDIStudio" and value
// "qidistudio-1.9.1" give "1.9.1", since the prefix is compared ignoring case.
std::optional<std::string> version_without_candidate(const MetadataPairs& pairs, const std::string& slicer_id) {
    const std::string prefix = slicer_id + "-";
    for (const auto& pair : pairs) {
        if (starts_with_ignore_case(pair.value, prefix)) {
            return pair.value.substr(prefix.size());
        }
        const std::string key = ascii_lower(pair.key);
        // For OrcaSlicer only, a pair keyed orcaslicer or orcaslicer-version gives its whole value
        // as the version.
        if (slicer_id == "OrcaSlicer" && (key == "orcaslicer" || key == "orcaslicer-version")) {
            return pair.value;
        }
    }
    return std::nullopt;
}

// The whole value of the first pair whose key is `key` (ignoring case) and whose value is not empty.
std::optional<std::string> header_value(const MetadataPairs& pairs, std::string_view key) {
    for (const auto& pair : pairs) {
        if (ascii_lower(pair.key) == key && !pair.value.empty()) {
            return pair.value;
        }
    }
    return std::nullopt;
}

// Slicer-specific header keys; slicers not listed here get no header version.
std::optional<std::string> header_version(const MetadataPairs& pairs, const std::string& slicer_id) {
    if (slicer_id == "OrcaSlicer") {
        return header_value(pairs, "orcaslicer-version");
    }
    if (slicer_id == "QIDIStudio") {
        return header_value(pairs, "x-qdt-client-version");
    }
    if (slicer_id == "ElegooSlicer") {
        // The x-bbl-client-version header counts only when some pair passes
        // is_elegoo_client_header; otherwise Elegoo gets no header version.
        for (const auto& pair : pairs) {
            if (is_elegoo_client_header(pair)) {
                return header_value(pairs, "x-bbl-client-version");
            }
        }
        return std::nullopt;
    }
    if (slicer_id == "AnycubicSlicerNext") {
        // An Application value such as "ACNext-1.3.2" gives "1.3.2", and it takes precedence over
        // the x-acnext-client-version header.
        constexpr std::string_view application_prefix = "ACNext-";
        for (const auto& pair : pairs) {
            if (ascii_lower(pair.key) == "application" && starts_with_ignore_case(pair.value, application_prefix)) {
                return pair.value.substr(application_prefix.size());
            }
        }
        return header_value(pairs, "x-acnext-client-version");
    }
    return std::nullopt;
}

// Tries three stages in order: pairs keyed by the target's identity name, then header_version,
// then any value starting with "<slicer_id>-". The first version found is returned.
std::optional<std::string> version_from_candidate(const MetadataPairs& pairs, const nlohmann::json& candidate) {
    const nlohmann::json& dialect = require_target_object(candidate, "package_dialect");
    const nlohmann::json& source_identity = require_target_object(dialect, "source_identity");
    const nlohmann::json& contract = require_target_object(candidate, "target_contract");
    const std::string slicer_id = require_target_text(contract, "slicer_id");
    const std::string identity_name = ascii_lower(require_target_text(source_identity, "name"));
    const std::string identity_value = require_target_text(source_identity, "value");
    const std::string application_version = require_target_text(contract, "application_version");
    const std::string prefix = slicer_id + "-";

    // The stem is the identity value minus its trailing version. Example: identity value "Foo-1.2"
    // and application_version "1.2" give the stem "Foo-", so a pair value "Foo-2.0" yields "2.0".
    // When the version is not shorter than the identity value, stem_applies stays false; this
    // matters because an empty stem would match every value.
    const bool stem_applies = application_version.size() < identity_value.size();
    const std::string stem = stem_applies ? identity_value.substr(0, identity_value.size() - application_version.size()) : "";
    for (const auto& pair : pairs) {
        // Only non-empty pairs whose key equals the identity name, ignoring case, are considered
        // here.
        if (ascii_lower(pair.key) != identity_name || pair.value.empty()) {
            continue;
        }
        // For OrcaSlicer the whole value of the identity pair is the version.
        if (slicer_id == "OrcaSlicer") {
            return pair.value;
        }
        // At least one character must follow the prefix, so a bare "ElegooSlicer-" falls through
        // to the stem test.
        if (slicer_id == "ElegooSlicer" && starts_with_ignore_case(pair.value, prefix) &&
            pair.value.size() > prefix.size()) {
            return pair.value.substr(prefix.size());
        }
        if (stem_applies && starts_with_ignore_case(pair.value, stem)) {
            return pair.value.substr(stem.size());
        }
    }
    // Reached only when no identity pair gave a version.
    if (auto version = header_version(pairs, slicer_id)) {
        return version;
    }
    for (const auto& pair : pairs) {
        if (starts_with_ignore_case(pair.value, prefix)) {
            return pair.value.substr(prefix.size());
        }
    }
    return std::nullopt;
}

// Every pair with `key` must hold `value`; returns whether one did.
enum class PairCheck { absent, matched, mismatched };
// Keys are compared with case, unlike the header lookups. The first differing value returns
// mismatched at once, so matched means at least one pair had the key and every such pair held the
// value.
PairCheck check_pairs(const MetadataPairs& pairs, const std::string& key, const std::string& value) {
    PairCheck result = PairCheck::absent;
    for (const auto& pair : pairs) {
        if (pair.key == key) {
            if (pair.value != value) {
                return PairCheck::mismatched;
            }
            result = PairCheck::matched;
        }
    }
    return result;
}

// A missing version becomes JSON null in the result.
nlohmann::json text_or_null(const std::optional<std::string>& text) { return text ? nlohmann::json(*text) : nullptr; }

// An empty slicer id becomes JSON null in the result.
nlohmann::json slicer_or_null(const std::string& slicer_id) {
    return slicer_id.empty() ? nlohmann::json(nullptr) : nlohmann::json(slicer_id);
}

}  // namespace

DetectedSource detect_source_application(const MetadataPairs& pairs, std::string_view search_text,
                                         const std::vector<const nlohmann::json*>& candidates) {
    // When no slicer keyword occurs, the version stays nullopt and no candidate is consulted.
    DetectedSource detected{keyword_slicer_id(search_text), std::nullopt};
    if (detected.slicer_id.empty()) {
        return detected;
    }
    const nlohmann::json* candidate = matching_candidate(detected.slicer_id, candidates);
    detected.version = candidate == nullptr ? version_without_candidate(pairs, detected.slicer_id)
                                            : version_from_candidate(pairs, *candidate);
    return detected;
}

// Application pairs must all equal the target's value, and at least one must exist. OrcaSlicer
// pairs and names containing ":3mfVersion" may be absent but must not differ. Other root names are
// ignored. Slice headers with a non-empty value may be absent but must not differ.
bool matches_target_identity(const MetadataPairs& model_pairs, const MetadataPairs& header_pairs,
                             const nlohmann::json& target) {
    const nlohmann::json& dialect = require_target_object(target, "package_dialect");
    // A missing root_metadata yields an empty array, which leaves application_confirmed false, so
    // the result is false.
    const nlohmann::json root_metadata = dialect.value("root_metadata", nlohmann::json::array());
    bool application_confirmed = false;
    for (const nlohmann::json* entry : target_entries(root_metadata)) {
        const std::string name = require_target_text(*entry, "name");
        const std::string value = require_target_text(*entry, "value");
        if (name == "Application") {
            const PairCheck check = check_pairs(model_pairs, name, value);
            if (check == PairCheck::mismatched) {
                return false;
            }
            application_confirmed = application_confirmed || check == PairCheck::matched;
        } else if (name == "OrcaSlicer" || name.find(":3mfVersion") != std::string::npos) {
            if (check_pairs(model_pairs, name, value) == PairCheck::mismatched) {
                return false;
            }
        }
    }
    // A target without an Application root entry can never match.
    if (!application_confirmed) {
        return false;
    }
    const nlohmann::json slice_headers = dialect.value("slice_headers", nlohmann::json::array());
    for (const nlohmann::json* entry : target_entries(slice_headers)) {
        const std::string name = require_target_text(*entry, "name");
        const std::string value = require_target_text(*entry, "value");
        // Headers with an empty value in the target are skipped entirely.
        if (!value.empty() && check_pairs(header_pairs, name, value) == PairCheck::mismatched) {
            return false;
        }
    }
    return true;
}

nlohmann::json read_source_identity(const tinyxml2::XMLElement* model_root, const tinyxml2::XMLElement* slice_info_root,
                                    const nlohmann::json& target) {
    MetadataPairs model_pairs;
    MetadataPairs header_pairs;
    std::string search_text;
    // Both roots write into one shared search text but into separate pair lists. The identity
    // check needs the two lists kept apart.
    collect_metadata_pairs(model_root, model_pairs, search_text);
    collect_metadata_pairs(slice_info_root, header_pairs, search_text);
    // Model pairs come before header pairs in the combined list, so they win in the first-match
    // version lookups.
    MetadataPairs pairs = model_pairs;
    pairs.insert(pairs.end(), header_pairs.begin(), header_pairs.end());
    const DetectedSource detected = detect_source_application(pairs, search_text, {&target});
    const bool matches = matches_target_identity(model_pairs, header_pairs, target);
    return {{"source_slicer", slicer_or_null(detected.slicer_id)},
            {"source_version", text_or_null(detected.version)},
            {"matches_selected_target_identity", matches}};
}

}  // namespace detail

std::string detect_template_source(std::optional<std::string_view> model_xml,
                                   std::optional<std::string_view> slice_info_xml, std::string_view target_json) {
    const nlohmann::json target = detail::parse_template_json(target_json, "Vornix target is invalid JSON");
    // The documents are declared outside the conditionals because the returned root elements
    // belong to them and must stay valid while read_source_identity runs.
    tinyxml2::XMLDocument model_document(true, tinyxml2::PRESERVE_WHITESPACE);
    tinyxml2::XMLDocument slice_info_document(true, tinyxml2::PRESERVE_WHITESPACE);
    const tinyxml2::XMLElement* model_root =
        model_xml ? detail::parse_template_xml(model_document, *model_xml, detail::invalid_xml_message) : nullptr;
    const tinyxml2::XMLElement* slice_info_root =
        slice_info_xml ? detail::parse_template_xml(slice_info_document, *slice_info_xml, detail::invalid_xml_message)
                       : nullptr;
    return detail::dump_json(detail::read_source_identity(model_root, slice_info_root, target));
}

std::string detect_template_source(std::optional<std::string_view> model_xml,
                                   std::optional<std::string_view> slice_info_xml,
                                   const std::array<std::string, 6>& legacy_target_jsons) {
    std::vector<nlohmann::json> targets;
    for (const auto& text : legacy_target_jsons) {
        targets.push_back(detail::parse_template_json(text, "Vornix target is invalid JSON"));
    }
    detail::MetadataPairs pairs;
    std::string search_text;
    detail::read_xml_metadata_pairs(model_xml, pairs, search_text);
    detail::read_xml_metadata_pairs(slice_info_xml, pairs, search_text);
    // targets is not resized after this loop, so the stored pointers stay valid.
    std::vector<const nlohmann::json*> candidates;
    for (const auto& target : targets) {
        candidates.push_back(&target);
    }
    // Pairs from both XML texts share one list in reading order, and
    // matches_selected_target_identity is not reported.
    const detail::DetectedSource detected = detail::detect_source_application(pairs, search_text, candidates);
    return detail::dump_json(
        {{"source_slicer", detail::slicer_or_null(detected.slicer_id)}, {"source_version", detail::text_or_null(detected.version)}});
}

}  // namespace vornix
