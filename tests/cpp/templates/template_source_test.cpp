/*
 * Checks detect_template_source, which reads the metadata entries of a 3MF model part and the
 * header items of its slice info, compares them with target documents, and answers with JSON
 * naming the source slicer and version. Given a list of targets it answers those two members only;
 * given one target it adds whether the template matches that target's identity. The helpers build
 * minimal XML from name and value pairs, so each case states only the entries it needs. Cases
 * cover keyword and version rules, saved fixtures, rules that change with the targets supplied,
 * identity matching and which failure wins among several bad inputs.
 */
#include "templates/template_source.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "template_fixtures.hpp"
#include "templates/template_import_error.hpp"
#include "test_support.hpp"

namespace vornix {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Each pair becomes one metadata element in the given order, which the first-to-last rules below
// depend on. Names and values go in unescaped, so they must hold no XML markup characters.
std::string model_xml(const Entries& metadata) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model xmlns=\"urn:core\">\n";
    for (const auto& [name, value] : metadata) {
        xml += " <metadata name=\"" + name + "\">" + value + "</metadata>\n";
    }
    return xml + " <resources/>\n</model>\n";
}

// Builds slice-info header items the same way, with key and value written as attributes,
// unescaped.
std::string slice_info_xml(const Entries& headers) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n <header>\n";
    for (const auto& [key, value] : headers) {
        xml += "  <header_item key=\"" + key + "\" value=\"" + value + "\"/>\n";
    }
    return xml + " </header>\n</config>\n";
}

// The list form: its result carries source_slicer and source_version only.
nlohmann::json detect_with_legacy_targets(const Entries& metadata, const Entries& headers) {
    return nlohmann::json::parse(
        detect_template_source(model_xml(metadata), slice_info_xml(headers), test::legacy_fixture_targets()));
}

// The one-target form, whose result also has matches_selected_target_identity.
nlohmann::json detect_with_target(const Entries& metadata, const Entries& headers, const std::string& target) {
    return nlohmann::json::parse(detect_template_source(model_xml(metadata), slice_info_xml(headers), target));
}

// slicer and version are JSON so a case can expect null, meaning nothing detected, as distinct
// from an empty string.
struct DetectionCase {
    const char* description;
    Entries metadata;
    Entries headers;
    nlohmann::json slicer;
    nlohmann::json version;
};

// Rules the table pins: keywords match in any case and under any metadata name. A version taken
// after a prefix is empty when the value equals the prefix. Client-version headers give the
// version. A major version 2 under the first prefix gives nothing at all. When several rules fit,
// the last four cases settle which slicer wins.
TEST(TemplateSourceDetection, KeywordAndVersionRulesWithTheLegacyTargets) {
    const std::vector<DetectionCase> cases = {
        {"Prusa 3 has no legacy candidate: generic prefix", {{"Application", "PrusaSlicer-3.0.0-alpha12"}}, {}, "PrusaSlicer", "3.0.0-alpha12"},
        {"Prusa 2 is no keyword", {{"Application", "PrusaSlicer-2.8.1"}}, {}, nullptr, nullptr},
        {"Snapmaker identity stem", {{"Application", "Snapmaker Orca-2.3.1"}}, {}, "SnapmakerOrca", "2.3.1"},
        {"FlashStudio has no candidate", {{"Application", "FlashStudio-1.7.18"}}, {}, "FlashStudio", "1.7.18"},
        {"Flash Studio keyword", {{"Designer", "flash studio user"}}, {}, "FlashStudio", nullptr},
        {"Flashforge keyword", {{"Designer", "FLASHFORGE"}}, {}, "FlashStudio", nullptr},
        {"Anycubic application header", {{"Application", "ACNext-1.3.2"}}, {}, "AnycubicSlicerNext", "1.3.2"},
        {"Anycubic client version header", {{"Designer", "anycubic"}}, {{"X-ACNext-Client-Version", "2.0.0.1"}}, "AnycubicSlicerNext", "2.0.0.1"},
        {"Anycubic identity stem", {{"Application", "AnycubicSlicerNext-2.0.0.3"}}, {}, "AnycubicSlicerNext", "2.0.0.3"},
        {"Elegoo identity prefix", {{"Application", "ElegooSlicer-1.4.0"}}, {}, "ElegooSlicer", "1.4.0"},
        {"Elegoo client header", {{"Application", "Elegoo Slicer"}}, {{"X-BBL-Client-Name", "ElegooSlicer"}, {"X-BBL-Client-Version", "01.04.00.01"}}, "ElegooSlicer", "01.04.00.01"},
        {"Elegoo client version without client name", {{"Application", "Elegoo Slicer"}}, {{"X-BBL-Client-Version", "01.04.00.01"}}, "ElegooSlicer", nullptr},
        {"Elegoo identity equal to the prefix falls to the stem", {{"Application", "ElegooSlicer-"}}, {}, "ElegooSlicer", ""},
        {"QIDI identity stem", {{"Application", "QIDIStudio-02.06.01.50"}}, {}, "QIDIStudio", "02.06.01.50"},
        {"QIDI client version header", {{"Application", "qidi"}}, {{"X-QDT-Client-Version", "02.05.00.66"}}, "QIDIStudio", "02.05.00.66"},
        {"X-QDT keyword", {}, {{"X-QDT-Client-Type", "slicer"}}, "QIDIStudio", nullptr},
        {"Orca identity takes the whole value", {{"OrcaSlicer", "2.3.0"}}, {}, "OrcaSlicer", "2.3.0"},
        {"Orca version header", {{"Application", "OrcaSlicer"}}, {{"orcaslicer-VERSION", "2.2.0"}}, "OrcaSlicer", "2.2.0"},
        {"Orca generic prefix", {{"Application", "ORCASLICER-2.1.1"}}, {}, "OrcaSlicer", "2.1.1"},
        {"Bambu identity stem, any case", {{"application", "bambustudio-01.09.00.70"}}, {}, "BambuStudio", "01.09.00.70"},
        {"Bambu Studio with a space", {{"Application", "Bambu Studio"}}, {}, "BambuStudio", nullptr},
        {"Bambu value equal to the prefix", {{"Title", "BambuStudio-"}}, {}, "BambuStudio", ""},
        {"no metadata", {}, {}, nullptr, nullptr},
        {"Snapmaker before Orca and Bambu", {{"Application", "OrcaSlicer-2.4.2"}, {"Title", "BambuStudio"}, {"Designer", "snapmaker"}}, {}, "SnapmakerOrca", nullptr},
        {"Flashforge before Bambu", {{"Application", "BambuStudio-02.08.02.61"}, {"Designer", "Flashforge"}}, {}, "FlashStudio", nullptr},
        {"Elegoo before Orca", {{"Application", "OrcaSlicer-2.4.2"}}, {{"X-BBL-Client-Name", "ElegooSlicer"}}, "ElegooSlicer", nullptr},
        {"Prusa 3 before Snapmaker", {{"Application", "PrusaSlicer-3.0.0"}, {"Designer", "Snapmaker"}}, {}, "PrusaSlicer", "3.0.0"},
    };
    for (const auto& test_case : cases) {
        // Tags any failure inside this iteration with the case description.
        SCOPED_TRACE(test_case.description);
        const nlohmann::json result = detect_with_legacy_targets(test_case.metadata, test_case.headers);
        // Undetected fields are present as null, never missing.
        EXPECT_EQ(result, (nlohmann::json{{"source_slicer", test_case.slicer}, {"source_version", test_case.version}}));
    }
}

TEST(TemplateSourceDetection, EverySavedFixtureDetectsItsSlicerAndVersion) {
    const std::vector<std::pair<std::string, nlohmann::json>> expected = {
        {"bambu-studio", {{"source_slicer", "BambuStudio"}, {"source_version", "02.08.02.61"}}},
        {"orca-slicer", {{"source_slicer", "OrcaSlicer"}, {"source_version", "2.4.2"}}},
        {"qidi-studio", {{"source_slicer", "QIDIStudio"}, {"source_version", "02.07.02.60"}}},
        {"elegoo-slicer", {{"source_slicer", "ElegooSlicer"}, {"source_version", "1.5.3.5"}}},
        {"anycubic-slicer-next", {{"source_slicer", "AnycubicSlicerNext"}, {"source_version", "2.0.0.3"}}},
        {"snapmaker-orca", {{"source_slicer", "SnapmakerOrca"}, {"source_version", "2.4.0"}}},
    };
    // Each fixture runs twice: against the whole legacy list, and against its own target, where
    // the answer is the same plus a true identity match.
    for (const auto& [name, result] : expected) {
        SCOPED_TRACE(name);
        const std::string model = test::template_fixture(name + "/3dmodel.model");
        const std::string slice_info = test::template_fixture(name + "/slice_info.config");
        EXPECT_EQ(nlohmann::json::parse(detect_template_source(model, slice_info, test::legacy_fixture_targets())), result);
        nlohmann::json with_identity = result;
        with_identity["matches_selected_target_identity"] = true;
        EXPECT_EQ(nlohmann::json::parse(detect_template_source(model, slice_info, test::fixture_target(name))),
                  with_identity);
    }
}

TEST(TemplateSourceDetection, CandidateRulesDependOnTheTargetsAtHand) {
    // Without an Orca candidate, a pair keyed orcaslicer gives its whole value, even an empty one.
    EXPECT_EQ(detect_with_target({{"ORCASLICER", ""}}, {}, test::fixture_target("bambu-studio"))["source_version"], "");
    // With the Orca candidate the identity pair must not be empty.
    EXPECT_EQ(detect_with_target({{"OrcaSlicer", ""}}, {}, test::fixture_target("orca-slicer"))["source_version"],
              nullptr);
    // A candidate whose version is as long as its identity value has no stem rule.
    nlohmann::json target = test::fixture_target_document("snapmaker-orca");
    const Entries snapmaker = {{"Application", "Snapmaker Orca-2.3.0"}};
    // The fixture's own application_version leaves a stem before the version, so the version after
    // it is found.
    EXPECT_EQ(detect_with_target(snapmaker, {}, target.dump())["source_version"], "2.3.0");
    // Now the version spans the whole identity value, so no stem remains and the same entry yields
    // null.
    target["target_contract"]["application_version"] = "Snapmaker Orca-2.4.0";
    EXPECT_EQ(detect_with_target(snapmaker, {}, target.dump())["source_version"], nullptr);
    // An Elegoo identity value no longer than the prefix gives way to the next identity pair.
    nlohmann::json elegoo = test::fixture_target_document("elegoo-slicer");
    elegoo["package_dialect"]["source_identity"]["value"] = "Elegoo Slicer-1.5.3.5";
    // The first pair equals the prefix and is skipped, so the second gives 1.2. With the legacy
    // list, a lone value equal to the prefix gives an empty version instead.
    EXPECT_EQ(detect_with_target({{"Application", "ElegooSlicer-"}, {"Application", "ElegooSlicer-1.2"}}, {},
                                 elegoo.dump())["source_version"],
              "1.2");
    // Absent members collect nothing: the one-target form still answers.
    EXPECT_EQ(nlohmann::json::parse(detect_template_source(std::nullopt, std::nullopt, test::fixture_target("bambu-studio"))),
              (nlohmann::json{{"source_slicer", nullptr}, {"source_version", nullptr}, {"matches_selected_target_identity", false}}));
}

// The template must carry each root metadata entry of the target with the same value, and a set
// slice header of the target may not differ.
TEST(TemplateSourceIdentity, TemplateMustCarryTheTargetsRootMetadataAndHeaders) {
    const Entries bambu_metadata = {{"Application", "BambuStudio-02.08.02.61"}, {"BambuStudio:3mfVersion", "1"}};
    const Entries bambu_headers = {{"X-BBL-Client-Type", "slicer"}, {"X-BBL-Client-Version", "02.08.02.61"}};
    const nlohmann::json target = test::fixture_target_document("bambu-studio");
    auto matches = [&](const Entries& metadata, const Entries& headers, const nlohmann::json& document) {
        return detect_with_target(metadata, headers, document.dump())["matches_selected_target_identity"].get<bool>();
    };
    EXPECT_TRUE(matches(bambu_metadata, bambu_headers, target));
    // A slice info without header items still matches; only a header present with another value
    // fails, as the last check of this group shows.
    EXPECT_TRUE(matches(bambu_metadata, {}, target));
    EXPECT_FALSE(matches({{"Application", "BambuStudio-02.08.02.60"}}, bambu_headers, target));
    // A second Application entry with another value breaks the match, so a later entry with the
    // same name is compared too.
    EXPECT_FALSE(matches({{"Application", "BambuStudio-02.08.02.61"}, {"Application", "other"}}, bambu_headers, target));
    EXPECT_FALSE(matches({{"Application", "BambuStudio-02.08.02.61"}, {"BambuStudio:3mfVersion", "2"}}, {}, target));
    // Lacking the Application entry fails even though the one entry present matches.
    EXPECT_FALSE(matches({{"BambuStudio:3mfVersion", "1"}}, {}, target));
    EXPECT_FALSE(matches(bambu_metadata, {{"X-BBL-Client-Version", "02.07.00.00"}}, target));

    nlohmann::json changed = target;
    changed["package_dialect"]["slice_headers"] = nullptr;
    // With slice_headers null, a differing header no longer matters.
    EXPECT_TRUE(matches(bambu_metadata, {{"X-BBL-Client-Version", "other"}}, changed));
    changed["package_dialect"]["slice_headers"] = {{"one", {{"name", "X-BBL-Client-Version"}, {"value", ""}}}};
    // A target header with an empty value is not compared either.
    EXPECT_TRUE(matches(bambu_metadata, {{"X-BBL-Client-Version", "other"}}, changed));
    // A null or empty set of root metadata matches nothing, and an entry the template lacks fails
    // too.
    for (const nlohmann::json& root_metadata :
         {nlohmann::json(nullptr), nlohmann::json::array(), nlohmann::json::object(),
          nlohmann::json::array({{{"name", "Title"}, {"value", "x"}}})}) {
        changed["package_dialect"]["root_metadata"] = root_metadata;
        EXPECT_FALSE(matches(bambu_metadata, {}, changed)) << root_metadata;
    }
    changed["package_dialect"].erase("root_metadata");
    // An absent root_metadata member makes the match false rather than throwing.
    EXPECT_FALSE(matches(bambu_metadata, {}, changed));
    // An object of entries is read in key order; an OrcaSlicer entry must match too.
    changed["package_dialect"]["root_metadata"] = {{"b", {{"name", "OrcaSlicer"}, {"value", "2.4.2"}}},
                                                   {"a", {{"name", "Application"}, {"value", "BambuStudio-02.08.02.61"}}}};
    // The OrcaSlicer entry is missing from the template, yet the match holds; only a differing
    // value for it fails.
    EXPECT_TRUE(matches({{"Application", "BambuStudio-02.08.02.61"}}, {}, changed));
    EXPECT_FALSE(matches({{"Application", "BambuStudio-02.08.02.61"}, {"OrcaSlicer", "2.4.1"}}, {}, changed));
}

TEST(TemplateSourceDetection, FailuresInReadingOrder) {
    // The legacy list is indexed, so the failures below depend on positions within it.
    auto targets = test::legacy_fixture_targets();
    const std::string model = model_xml({{"Application", "BambuStudio-02.08.02.61"}});
    targets[4] = "";
    // Two targets are unreadable and both XML parts are malformed, yet the JSON error wins:
    // targets are parsed before any XML.
    targets[2] = "{";
    EXPECT_THROW_MESSAGE(detect_template_source("<bad", "<bad", targets), TemplateImportError,
                         "Vornix target is invalid JSON");
    targets = test::legacy_fixture_targets();
    // With valid targets, an unclosed slice info fails even though the model is fine.
    EXPECT_THROW_MESSAGE(detect_template_source(model, "<config>", targets), TemplateImportError,
                         "The 3MF project contains invalid XML");
    // An empty model text is malformed XML, unlike nullopt, which skips the part.
    EXPECT_THROW_MESSAGE(detect_template_source("", std::nullopt, targets), TemplateImportError,
                         "The 3MF project contains invalid XML");

    // A candidate without a contract fails only when it is reached before the match.
    targets[0] = "{}";
    EXPECT_THROW_MESSAGE(detect_template_source(model, std::nullopt, targets), TemplateImportError,
                         "Vornix target is missing target_contract");
    // With no parts, no candidate is consulted, so the broken first target is never read.
    EXPECT_NO_THROW(detect_template_source(std::nullopt, std::nullopt, targets));
    targets = test::legacy_fixture_targets();
    // A later target that is valid JSON but not an object is never reached, since an earlier
    // candidate matches first.
    targets[5] = "[]";
    EXPECT_NO_THROW(detect_template_source(model, std::nullopt, targets));

    nlohmann::json bambu = test::fixture_target_document("bambu-studio");
    // A source_identity without value reports the inner member name alone.
    bambu["package_dialect"]["source_identity"].erase("value");
    targets[0] = bambu.dump();
    EXPECT_THROW_MESSAGE(detect_template_source(model, std::nullopt, targets), TemplateImportError,
                         "Vornix target is missing value");
    bambu["package_dialect"].erase("source_identity");
    // The one-target form checks source_identity too.
    EXPECT_THROW_MESSAGE(detect_template_source(model, std::nullopt, bambu.dump()), TemplateImportError,
                         "Vornix target is missing source_identity");
    bambu = test::fixture_target_document("bambu-studio");
    // Root metadata entries are read as well: the second one lacking value gives the same message
    // as the identity above.
    bambu["package_dialect"]["root_metadata"][1].erase("value");
    EXPECT_THROW_MESSAGE(detect_template_source(model, std::nullopt, bambu.dump()), TemplateImportError,
                         "Vornix target is missing value");
}

}  // namespace
}  // namespace vornix
