/*
 * Tests assemble_machine_registry_template, which takes settings JSON text and options JSON text
 * and returns an object holding application_metadata and settings. When protected_process_settings
 * is present, it and line_width_settings are merged over the settings. slot_count then sizes the
 * per-slot default lists, and a printer_settings_id is chosen. Every touched key is folded into a
 * single difference-list entry. slicer_id and source_version decide the metadata text and any
 * version members. Errors from the JSON library pass through unwrapped, and slot_count has its own
 * length_error limit.
 */
#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

#include "templates/machine_registry_template.hpp"
#include "test_support.hpp"

namespace vornix {
namespace {

using nlohmann::json;

// Round-trips through text so tests compare parsed values; tests needing exact output text call
// the function directly.
json assemble(const json& settings, const json& options) {
    return json::parse(assemble_machine_registry_template(settings.dump(), options.dump()));
}

// The default per-slot keys plus printer_settings_id, joined by ';' in sorted order, as they
// appear in the difference entry for an empty settings object.
constexpr const char* default_keys =
    "bed_temperature;bed_temperature_initial_layer;cool_plate_temp;cool_plate_temp_initial_layer;"
    "eng_plate_temp;eng_plate_temp_initial_layer;filament_type;hot_plate_temp;hot_plate_temp_initial_layer;"
    "nozzle_temperature;nozzle_temperature_initial_layer;printer_settings_id;textured_plate_temp;"
    "textured_plate_temp_initial_layer";

TEST(MachineRegistryTemplate, WithoutSettingsEditOrVersionTheSettingsStay) {
    // Without protected_process_settings or source_version the settings are returned with only
    // their keys reordered. Options of any JSON type are then ignored, including an unread
    // slot_count. 2.0 and the non-ASCII text keep their spelling.
    for (const char* options : {"{}", "[]", "5", R"({"slot_count":"not read"})"}) {
        EXPECT_EQ(assemble_machine_registry_template(R"({"b":1,"a":[2.0,"日"]})", options),
                  R"({"application_metadata":null,"settings":{"a":[2.0,"日"],"b":1}})")
            << options;
    }
}

TEST(MachineRegistryTemplate, TwoSlotsFillTheDefaultsAndOneDifferenceEntry) {
    // An empty protected object still triggers the edit. Each per-slot key gets two default
    // strings, and printer_settings_id is listed in the entry although no name source exists to
    // write it.
    EXPECT_EQ(
        assemble_machine_registry_template("{}", R"({"protected_process_settings":{},"slot_count":2})"),
        std::string(R"({"application_metadata":null,"settings":{"bed_temperature":["60","60"],)"
                    R"("bed_temperature_initial_layer":["60","60"],"cool_plate_temp":["0","0"],)"
                    R"("cool_plate_temp_initial_layer":["0","0"],"different_settings_to_system":[")") +
            default_keys +
            R"("],"eng_plate_temp":["60","60"],"eng_plate_temp_initial_layer":["60","60"],)"
            R"("filament_type":["PLA","PLA"],"hot_plate_temp":["60","60"],"hot_plate_temp_initial_layer":["60","60"],)"
            R"("nozzle_temperature":["220","220"],"nozzle_temperature_initial_layer":["220","220"],)"
            R"("textured_plate_temp":["60","60"],"textured_plate_temp_initial_layer":["60","60"]}})");

    // This slicer_id also writes precise_outer_wall as "0" and lists it in sorted position before
    // printer_settings_id; the same id with a leading space does not match.
    const json orca = assemble(json::object(), {{"protected_process_settings", json::object()},
                                                {"slot_count", 2},
                                                {"slicer_id", "OrcaSlicer"}});
    const std::string keys(default_keys);
    const std::string with_precise_outer_wall =
        keys.substr(0, keys.find("printer_settings_id")) + "precise_outer_wall;" +
        keys.substr(keys.find("printer_settings_id"));
    EXPECT_EQ(orca.at("settings").at("different_settings_to_system"), json::array({with_precise_outer_wall}));
    EXPECT_EQ(orca.at("settings").at("precise_outer_wall"), "0");
    EXPECT_FALSE(assemble(json::object(), {{"protected_process_settings", json::object()}, {"slicer_id", " OrcaSlicer"}})
                     .at("settings")
                     .contains("precise_outer_wall"));
}

// line_width_settings wins over protected_process_settings, so wall_loops ends as "4". Protected
// values replace whole objects rather than merging, so seam keeps only a. source_profile_name
// replaces the old printer_settings_id. Existing per-slot values are reset, so "215" becomes the
// one-slot ["220"].
TEST(MachineRegistryTemplate, ForcedSettingsAreMergedAndRecorded) {
    const json settings = json::parse(R"({"wall_loops":"2","seam":{"b":2},"printer_settings_id":"old",
        "nozzle_temperature":"215","different_settings_to_system":["a;b","","c"],"printer_model":"P1"})");
    const json options = json::parse(R"({"protected_process_settings":{"wall_loops":3,"seam":{"a":1}},
        "line_width_settings":{"line_width":0.42,"wall_loops":"4"},"source_profile_name":"Vornix P1 0.4 nozzle",
        "slot_count":1})");
    const json result = assemble(settings, options).at("settings");
    EXPECT_EQ(result.at("wall_loops"), "4");
    EXPECT_EQ(result.at("seam"), json({{"a", 1}}));
    EXPECT_EQ(result.at("line_width"), 0.42);
    EXPECT_EQ(result.at("printer_settings_id"), "Vornix P1 0.4 nozzle");
    EXPECT_EQ(result.at("nozzle_temperature"), json({"220"}));
    // Old tokens, the empty entry and the later entry "c" are all folded into a single entry.
    EXPECT_EQ(result.at("different_settings_to_system").size(), 1u);
    std::set<std::string> expected_tokens;
    for (const char* key : {"a", "b", "c", "line_width", "seam", "wall_loops"}) {
        expected_tokens.insert(key);
    }
    // The std::set sorts and deduplicates the tokens, matching the sorted, duplicate-free entry
    // the code is expected to write.
    std::string rest = default_keys;
    for (std::size_t from = 0; from <= rest.size();) {
        // Once no ';' remains, find returns npos and min clamps end to the length. The last token
        // is taken, and from then passes the length, which ends the loop.
        const std::size_t end = std::min(rest.find(';', from), rest.size());
        expected_tokens.insert(rest.substr(from, end - from));
        from = end + 1;
    }
    std::string expected_text;
    for (const std::string& token : expected_tokens) {
        expected_text += (expected_text.empty() ? "" : ";") + token;
    }
    EXPECT_EQ(result.at("different_settings_to_system").at(0), expected_text);
}

TEST(MachineRegistryTemplate, PrinterSettingsName) {
    struct Case {
        const char* settings;
        const char* options;
        json expected;  // null: no printer_settings_id
    };
    // An existing id is kept when the name is " None ". A missing, empty or 0 name falls back to
    // printer_model, a name of 7 becomes "7", and " P2 " keeps its spaces. A printer_model of
    // "null" or none writes no id.
    const Case cases[] = {
        {R"({"printer_settings_id":"old","printer_model":"P1"})", R"({"source_profile_name":" None "})", "old"},
        {R"({"printer_model":"P1"})", "{}", "P1"},
        {R"({"printer_model":"P1"})", R"({"source_profile_name":""})", "P1"},
        {R"({"printer_model":"P1"})", R"({"source_profile_name":0})", "P1"},
        {R"({"printer_model":"P1"})", R"({"source_profile_name":7})", "7"},
        {R"({"printer_model":"P1"})", R"({"source_profile_name":" P2 "})", " P2 "},
        {R"({"printer_model":"null"})", "{}", nullptr},
        {"{}", "{}", nullptr},
    };
    for (const Case& c : cases) {
        json options = json::parse(c.options);
        options["protected_process_settings"] = json::object();
        const json result = assemble(json::parse(c.settings), options).at("settings");
        EXPECT_EQ(result.value("printer_settings_id", json()), c.expected) << c.settings << " " << c.options;
        // printer_settings_id is listed in the difference entry in every case, even when no id is
        // written.
        EXPECT_NE(result.at("different_settings_to_system").at(0).get<std::string>().find("printer_settings_id"),
                  std::string::npos);
    }
    // A null settings document becomes an object.
    EXPECT_EQ(assemble(nullptr, {{"protected_process_settings", {{"k", 1}}}, {"slot_count", 0}}).at("settings").at("k"),
              1);
}

TEST(MachineRegistryTemplate, SlotCount) {
    struct Case {
        const char* count;
        std::size_t slots;
    };
    // Booleans count as 0 and 1, fractions truncate toward zero, and every negative, even the
    // lowest 64-bit integer, clamps to 0. 1024 is the largest accepted value.
    const Case cases[] = {
        {"-3", 0},   {"false", 0},     {"true", 1},       {"2.9", 2},    {"0.5", 0},
        {"-0.5", 0}, {"-1e300", 0},    {"-9223372036854775808", 0},     {"1024", 1024},
        {"1024.9", 1024}, {"0", 0},
    };
    for (const Case& c : cases) {
        const json options = json::parse(std::string(R"({"protected_process_settings":{},"slot_count":)") + c.count + "}");
        const json settings = assemble(json::object(), options).at("settings");
        EXPECT_EQ(settings.at("filament_type"), json::array_t(c.slots, "PLA")) << c.count;
        EXPECT_EQ(settings.at("cool_plate_temp").size(), c.slots) << c.count;
    }
    // A missing slot_count gives eight slots.
    EXPECT_EQ(assemble(json::object(), {{"protected_process_settings", json::object()}}).at("settings").at("bed_temperature"),
              json::array_t(8, "60"));

    // Values above 1024 after truncation are refused, including 1e300 and the largest signed and
    // unsigned 64-bit integers.
    for (const char* count : {"1025", "1025.0", "1e300", "18446744073709551615", "9223372036854775807"}) {
        EXPECT_THROW_MESSAGE(assemble_machine_registry_template(
                                 "{}", std::string(R"({"protected_process_settings":{},"slot_count":)") + count + "}"),
                             std::length_error, "machine registry template slot_count exceeds 1024");
    }
    // Strings, null and arrays are not converted; the library's type_error reaches the caller.
    for (const char* count : {"\"4\"", "null", "[1]"}) {
        const std::string options = std::string(R"({"protected_process_settings":{},"slot_count":)") + count + "}";
        EXPECT_THROW_PREFIX(assemble_machine_registry_template("{}", options), json::type_error,
                            "[json.exception.type_error.302] type must be number, but is ");
    }
    // Numbers beyond the double range do not parse.
    EXPECT_THROW_PREFIX(
        assemble_machine_registry_template("{}", R"({"protected_process_settings":{},"slot_count":1e400})"),
        json::out_of_range, "[json.exception.out_of_range.406]");
}

TEST(MachineRegistryTemplate, ApplicationMetadataAndVersionMembers) {
    struct Case {
        const char* settings;
        const char* options;
        json metadata;
        const char* expected_settings;
    };
    // Metadata joins a prefix and source_version with '-': a null version leaves an empty suffix
    // and 2.5 gives its number text. A string default_application_metadata replaces the computed
    // text, false renders as "False", and null is ignored. One slicer_id adds version and
    // printer_variant, taken from nozzle_size or left empty, plus printer_extruder_id ["1"], which
    // an existing value overrides. Another takes version from source_version against "Flash-9" but
    // 2.0 from the other default text.
    const Case cases[] = {
        {R"({"k":1})", R"({"source_version":"02.08.02.61"})", "BambuStudio-02.08.02.61", R"({"k":1})"},
        {"{}", R"({"slicer_id":"ElegooSlicer","source_version":"1.5.3.5"})", "ElegooSlicer-1.5.3.5", "{}"},
        {"{}", R"({"slicer_id":" ElegooSlicer","source_version":"1"})", "BambuStudio-1", "{}"},
        {"{}", R"({"source_version":null})", "BambuStudio-", "{}"},
        {"{}", R"({"source_version":2.5})", "BambuStudio-2.5", "{}"},
        {"{}", R"({"source_version":"1","default_application_metadata":null})", "BambuStudio-1", "{}"},
        {"{}", R"({"source_version":"1","default_application_metadata":false})", "False", "{}"},
        {"{}", R"({"slicer_id":"QIDIStudio","source_version":"02.07.02.60","nozzle_size":"0.4"})",
         "BambuStudio-02.07.02.60",
         R"({"version":"02.07.02.60","printer_variant":"0.4","printer_extruder_id":["1"]})"},
        {R"({"printer_extruder_id":"2"})", R"({"slicer_id":"QIDIStudio","source_version":"2"})", "BambuStudio-2",
         R"({"version":"2","printer_variant":"","printer_extruder_id":"2"})"},
        {"null", R"({"slicer_id":"QIDIStudio","source_version":"2"})", "BambuStudio-2",
         R"({"version":"2","printer_variant":"","printer_extruder_id":["1"]})"},
        {"{}", R"({"slicer_id":"FlashStudio","source_version":"1.7.18","default_application_metadata":"Flash-9"})",
         "Flash-9", R"({"version":"1.7.18"})"},
        {"{}",
         R"({"slicer_id":"FlashStudio","source_version":"1.7.18","default_application_metadata":"BambuStudio-2.0"})",
         "BambuStudio-2.0", R"({"version":"2.0"})"},
        {"{}", R"({"slicer_id":"OrcaSlicer","source_version":"2.4.2"})", "BambuStudio-2.4.2", "{}"},
    };
    for (const Case& c : cases) {
        const json result = assemble(json::parse(c.settings), json::parse(c.options));
        EXPECT_EQ(result.at("application_metadata"), c.metadata) << c.options;
        EXPECT_EQ(result.at("settings"), json::parse(c.expected_settings)) << c.options;
    }
}

// Parse failures and nlohmann's update() and operator[] errors reach the caller unchanged. These
// come from empty settings text, truncated options, non-object protected or line-width settings,
// string settings, and array settings on the version-member path.
TEST(MachineRegistryTemplate, JsonLibraryErrorsPassThrough) {
    struct Case {
        const char* settings;
        const char* options;
        const char* message_prefix;
    };
    const Case cases[] = {
        {"", "{}", "[json.exception.parse_error.101]"},
        {"{}", "{", "[json.exception.parse_error.101]"},
        {"{}", R"({"protected_process_settings":"x"})", "[json.exception.type_error.312] cannot use update() with string"},
        {"{}", R"({"protected_process_settings":{},"line_width_settings":[]})",
         "[json.exception.type_error.312] cannot use update() with array"},
        {"\"s\"", R"({"protected_process_settings":{}})", "[json.exception.type_error.312] cannot use update() with string"},
        {"[1]", R"({"slicer_id":"QIDIStudio","source_version":"2"})",
         "[json.exception.type_error.305] cannot use operator[] with a string argument with array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + " " + c.options);
        EXPECT_THROW_PREFIX(assemble_machine_registry_template(c.settings, c.options), json::exception,
                            c.message_prefix);
    }
}

}  // namespace
}  // namespace vornix
