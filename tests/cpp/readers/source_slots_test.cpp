/*
 * Checks extract_source_material_slots, which turns the project arrays filament_colour,
 * filament_ids and filament_settings_id, and the named parts in model settings XML, into a list of
 * slots, each with a material id, preview colour, slot id and slot name. The target is checked
 * first, then the project JSON with its array types and size bounds, then the XML. The list grows
 * to cover the per-slot arrays and the highest part extruder, and holds one fallback slot when
 * neither gives any. Also covered are source_material_settings_parts and the detail helpers that
 * leave the parsed XML with the caller.
 */
#include <optional>
#include <string>
#include <vector>

#include <tinyxml2.h>

#include "readers/reader_checks.hpp"
#include "readers/source_material_slots_error.hpp"
#include "readers/source_slots.hpp"
#include "test_support.hpp"

namespace vornix {
namespace {

using nlohmann::json;

// These settings part names are the ones that appear in the model settings and project settings
// error messages.
const std::string shared_target = R"({"project_format": "bbs", "package_dialect": {"settings_parts": {
  "model_settings": "Metadata/model_settings.config", "project_settings": "Metadata/project_settings.config"}}})";

// Parses the output so tests compare JSON values rather than text.
json slots(const std::string& project, const std::string& model_settings) {
    return json::parse(extract_source_material_slots(project, model_settings, shared_target));
}

// Every part gets id 1; the five same-id parts in the next test are all read, so ids need not
// differ.
std::string part(const std::string& name, const std::string& extruder) {
    return R"(<part id="1"><metadata key="name" value=")" + name + R"("/><metadata key="extruder" value=")" +
           extruder + R"("/></part>)";
}

// Wraps the parts in one object under the config root.
std::string model_settings(const std::string& parts) { return "<config><object id=\"1\">" + parts + "</object></config>"; }

// With no per-slot arrays and no parts, one slot remains: id GFA00, grey preview colour, name Slot
// 1.
TEST(SourceSlots, ProjectWithoutSlotArraysHasOneFallbackSlot) {
    EXPECT_EQ(slots("{}", "<config/>"), json::parse(R"([
      {"material_id": "GFA00", "preview_color": "#CCCCCC", "slot_id": 0, "slot_name": "Slot 1"}])"));
    // A null colour array counts as absent; the raw text shows the compact form with members in
    // alphabetical order.
    EXPECT_EQ(extract_source_material_slots(R"({"filament_colour": null})", "<config/>", shared_target),
              R"([{"material_id":"GFA00","preview_color":"#CCCCCC","slot_id":0,"slot_name":"Slot 1"}])");
}

// Seven colours make seven slots. Colours are trimmed, upper-cased and given a leading #. Eight
// hex digits, a name, a number and empty text fall back to #CCCCCC. The id comes from
// filament_ids, or from filament_settings_id at the same index when the id is empty or null; a
// number becomes its text. Otherwise the id is GFA plus the two-digit slot index.
TEST(SourceSlots, SlotsFromProjectArraysAndPartNames) {
    const json project = json::parse(R"({
      "filament_colour": ["  #ff0000\t", "ff8800", "#FF000080", "red", 7, "", "#00aa00"],
      "filament_ids": ["GFL99", "", null, 3, "GFB00"],
      "filament_settings_id": ["PLA", "Generic PLA", "Generic PETG"]})");
    // Body and Lid both name extruder 1 and the first name stays; " +3 " reads as 3 after trimming
    // and a plus sign; an empty name leaves the Slot N default.
    const std::string xml = model_settings(part("Body", "1") + part("Lid", "1") + part("Spacer", " +3 ") +
                                           part("", "2") + part("Deep", "7"));
    const json result = slots(project.dump(), xml);
    // Trace: slot 1 has an empty id so takes Generic PLA; slot 2 has a null id and takes Generic
    // PETG; slot 3 keeps the number 3 as text; slots 5 and 6 have no entry in either array and get
    // GFA05 and GFA06; PLA at index 0 goes unused because GFL99 is present.
    const json expected = json::parse(R"([
      {"material_id": "GFL99", "preview_color": "#FF0000", "slot_id": 0, "slot_name": "Body"},
      {"material_id": "Generic PLA", "preview_color": "#FF8800", "slot_id": 1, "slot_name": "Slot 2"},
      {"material_id": "Generic PETG", "preview_color": "#CCCCCC", "slot_id": 2, "slot_name": "Spacer"},
      {"material_id": "3", "preview_color": "#CCCCCC", "slot_id": 3, "slot_name": "Slot 4"},
      {"material_id": "GFB00", "preview_color": "#CCCCCC", "slot_id": 4, "slot_name": "Slot 5"},
      {"material_id": "GFA05", "preview_color": "#CCCCCC", "slot_id": 5, "slot_name": "Slot 6"},
      {"material_id": "GFA06", "preview_color": "#00AA00", "slot_id": 6, "slot_name": "Deep"}])");
    EXPECT_EQ(result, expected);
}

// A part anywhere under the root counts, here inside plate and nested, and extruder 5 grows three
// colours to five slots.
TEST(SourceSlots, PartsLengthenTheListToTheHighestExtruder) {
    const json result = slots(R"({"filament_colour": ["#111111", "#222222", "#333333"]})",
                              "<config><plate><nested>" + part("Far", "5") + "</nested></plate></config>");
    ASSERT_EQ(result.size(), 5u);
    EXPECT_EQ(result[3].at("material_id"), "GFA03");
    EXPECT_EQ(result[4].at("material_id"), "GFA04");
    EXPECT_EQ(result[4].at("slot_name"), "Far");
    EXPECT_EQ(result[3].at("slot_name"), "Slot 4");

    // Extruder 11 gives index 10, whose default id is GFA10.
    const json eleven = slots("{}", model_settings(part("x", "11")));
    EXPECT_EQ(eleven[10].at("material_id"), "GFA10");
}

// None of these is a positive whole number in range: zero, a negative, trailing text, blanks, a
// bare sign, a decimal, hex, and values past the signed 64-bit maximum (9223372036854775808 is one
// past it). Each such part is skipped rather than failing, so the fallback slot remains.
TEST(SourceSlots, ExtruderTextsThatNameNoSlot) {
    for (const std::string extruder :
         {"0", "-1", "2x", "", " ", "+", "1.0", "0x1", "9223372036854775808", "99999999999999999999999"}) {
        EXPECT_EQ(slots("{}", model_settings(part("P", extruder))).size(), 1u) << extruder;
    }
    // Exact element names: a prefixed part or metadata does not count, nor a
    // part without both entries or with entries lacking a value.
    const std::string ignored = R"(<config><x:part><metadata key="name" value="A"/><metadata key="extruder" value="2"/>
      </x:part><part><x:metadata key="name" value="B"/><metadata key="extruder" value="3"/></part>
      <part><metadata key="name"/><metadata key="extruder" value="4"/></part></config>)";
    // The prefixed names x:part and x:metadata, and a metadata entry without a value, are all
    // skipped.
    EXPECT_EQ(slots("{}", ignored).size(), 1u);
}

// 1024 is the bound and still gives 1024 slots; 1025 and the signed 64-bit maximum parse as
// numbers but exceed it and fail.
TEST(SourceSlots, ExtruderBeyondTheSlotBoundFails) {
    EXPECT_EQ(slots("{}", model_settings(part("P", "1024"))).size(), 1024u);
    for (const std::string extruder : {"1025", "9223372036854775807"}) {
        EXPECT_THROW_MESSAGE(slots("{}", model_settings(part("P", extruder))), SourceMaterialSlotsError,
                             "Metadata/model_settings.config part extruder must be at most 1024");
    }
}

// Each per-slot array may hold at most 1024 entries whatever their values. The cases also pin that
// the type of every array is checked before any bound, and that the bound is checked before the
// XML is parsed.
TEST(SourceSlots, PerSlotArraysBeyondTheSlotBoundFail) {
    // json(n, v) builds an array of n copies of v, so these are 1024 ids and 1025 nulls.
    const json bound_entries(1024, "GFL99");
    const json beyond(1025, nullptr);
    EXPECT_EQ(slots(json{{"filament_ids", bound_entries}}.dump(), "<config/>").size(), 1024u);
    const struct {
        json project;
        std::string xml;
        std::string message;
    } cases[] = {
        {{{"filament_colour", beyond}},
         "<config/>",
         "project_settings.filament_colour must contain at most 1024 slots"},
        {{{"filament_ids", beyond}}, "<config/>", "project_settings.filament_ids must contain at most 1024 slots"},
        {{{"filament_settings_id", beyond}, {"filament_colour", bound_entries}},
         "<config/>",
         "project_settings.filament_settings_id must contain at most 1024 slots"},
        // The type of every array is checked first; the bound comes before the
        // model settings are parsed.
        {{{"filament_colour", beyond}, {"filament_settings_id", "PLA"}},
         "<config/>",
         "project_settings.filament_settings_id must be an array"},
        {{{"filament_ids", beyond}}, "", "project_settings.filament_ids must contain at most 1024 slots"},
    };
    for (const auto& entry : cases) {
        EXPECT_THROW_MESSAGE(slots(entry.project.dump(), entry.xml), SourceMaterialSlotsError, entry.message);
    }
}

// The array type error is raised even though the XML is empty, so project checks come before the
// XML.
TEST(SourceSlots, FailuresInOrder) {
    EXPECT_THROW_MESSAGE(slots(R"({"filament_colour": "#FF0000"})", ""), SourceMaterialSlotsError,
                         "project_settings.filament_colour must be an array");
    EXPECT_THROW_MESSAGE(slots(R"({"filament_ids": {}})", "<config/>"), SourceMaterialSlotsError,
                         "project_settings.filament_ids must be an array");
    // Empty text, an unclosed root, an embedded NUL kept by the explicit length 8, and a
    // declaration followed only by a comment, with no root element.
    for (const std::string xml : {std::string(), std::string("<config>"), std::string("<a>\0</a>", 8),
                                  std::string("<?xml version=\"1.0\"?><!-- only -->")}) {
        EXPECT_THROW_MESSAGE(slots("{}", xml), SourceMaterialSlotsError, "Metadata/model_settings.config is malformed");
    }
    // A well-formed project that is not an object fails under the project settings part name.
    EXPECT_THROW_MESSAGE(slots("[]", "<config/>"), SourceMaterialSlotsError,
                         "Metadata/project_settings.config must be a JSON object");
    EXPECT_THROW_PREFIX(slots("{", "<config/>"), SourceMaterialSlotsError,
                        "Metadata/project_settings.config is invalid JSON: ");
}

// The two part names come back as compact JSON text. The cases fail at each level: a target or
// package_dialect that is not an object, a missing settings_parts, and a part name that is missing
// or empty.
TEST(SourceSlots, SettingsParts) {
    EXPECT_EQ(source_material_settings_parts(shared_target),
              R"({"model_settings":"Metadata/model_settings.config","project_settings":"Metadata/project_settings.config"})");
    const struct {
        std::string target;
        std::string message;
    } cases[] = {
        {"[]", "target.package_dialect must be an object"},
        {R"({"package_dialect": []})", "target.package_dialect must be an object"},
        {R"({"package_dialect": {}})", "target.package_dialect.settings_parts must be an object"},
        {R"({"package_dialect": {"settings_parts": {"project_settings": "p"}}})",
         "target.package_dialect.settings_parts.model_settings must be non-empty text"},
        {R"({"package_dialect": {"settings_parts": {"model_settings": "m", "project_settings": ""}}})",
         "target.package_dialect.settings_parts.project_settings must be non-empty text"},
    };
    for (const auto& entry : cases) {
        EXPECT_THROW_MESSAGE(source_material_settings_parts(entry.target), SourceMaterialSlotsError, entry.message);
        // The target is checked before the project is parsed.
        EXPECT_THROW_MESSAGE(extract_source_material_slots("not json", "", entry.target), SourceMaterialSlotsError,
                             entry.message);
    }
    // Empty target text fails as invalid JSON; only the prefix is compared since the parser's
    // detail follows it.
    EXPECT_THROW_PREFIX(source_material_settings_parts(""), SourceMaterialSlotsError, "target data is invalid JSON: ");
}

// The detail helpers take a caller-owned XMLDocument, so the parsed tree outlives the extraction
// and can be read again without parsing twice.
TEST(SourceSlots, TheCallerKeepsTheParsedModelSettings) {
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    // An empty project and one part on extruder 2 give two slots.
    const json result =
        detail::extract_slots_from_model_settings(json::object(), model_settings(part("Body", "2")), document);
    EXPECT_EQ(result.size(), 2u);
    ASSERT_NE(document.RootElement(), nullptr);
    EXPECT_STREQ(document.RootElement()->FirstChildElement("object")->Attribute("id"), "1");

    // names starts with one filled entry. Collecting grows it to the highest extruder, 3, keeps
    // "kept" although Other also names extruder 1, leaves index 1 empty and fills index 2 with
    // New.
    std::vector<std::optional<std::string>> names(1);
    names[0] = "kept";
    tinyxml2::XMLDocument parts;
    parts.Parse(model_settings(part("Other", "1") + part("New", "3")).c_str());
    detail::collect_part_extruder_metadata(*parts.RootElement(), names);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "kept");
    EXPECT_FALSE(names[1].has_value());
    EXPECT_EQ(names[2], "New");
}

}  // namespace
}  // namespace vornix
