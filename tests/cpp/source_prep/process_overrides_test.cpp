/*
 * Tests process override resolution against a fixed contract from contract_target, which holds
 * typed and bounded fields, three aliases, one unsupported field, value aliases and an
 * exact_application_definitions flag. resolve parses request text and resolves it against a fresh
 * copy of that contract. resolved wraps one key and value under process_settings and returns the
 * text produced for that key. The cases cover key recognition, normalisation of each field type to
 * text, full refusal messages, 64-bit limits, precedence of top-level members over
 * process_settings, agreement between aliases and malformed contracts.
 */
#include <string>
#include <vector>

#include "data/project_settings_error.hpp"
#include "source_prep/process_overrides.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::ProjectSettingsError;
using vornix::detail::is_process_override_key;
using vornix::detail::resolve_process_overrides;

// seam_position lists native_parse_values wider than its values, which lets the refusal cases tell
// a token the application parses apart from one it refuses. raft_layers has no bounds, so it
// exercises only the 64-bit limit.
json contract_target() {
    return json::parse(R"({
      "target_contract": {"slicer_id": "OrcaSlicer", "application_version": "2.4.2"},
      "process_settings_contract": {
        "fields": {
          "layer_height": {"type": "float", "exclusive_minimum": 0, "maximum": 2.5},
          "wall_loops": {"type": "int", "minimum": 0, "maximum": 1000},
          "sparse_infill_density": {"type": "percent", "minimum": 0, "maximum": 100},
          "outer_wall_line_width": {"type": "float_or_percent", "minimum": 0.5},
          "enable_support": {"type": "bool"},
          "precise_outer_wall": {"type": "bool"},
          "seam_position": {"type": "enum", "values": ["aligned", "back"], "native_parse_values": ["aligned", "back", "nearest", "random"]},
          "ironing_type": {"type": "enum", "values": ["no ironing", "top"]},
          "raft_layers": {"type": "int"},
          "wall_sequence": {"type": "enum", "values": ["inner wall/outer wall"]}
        },
        "aliases": {"wall_count": "wall_loops", "lh": "layer_height", "layer_thickness": "layer_height"},
        "unsupported_fields": {"spiral_mode": "vase mode changes the object model"},
        "value_aliases": {"enable_support": {"on": "1"}, "seam_position": {"rear": "back"}},
        "source": {"exact_application_definitions": true}
      }
    })");
}

json resolve(const std::string& request_text) { return resolve_process_overrides(json::parse(request_text), contract_target()); }

// Splices value_json in raw, so it must already be valid JSON, with strings quoted. at() throws if
// the result lacks the key.
std::string resolved(const std::string& key, const std::string& value_json) {
    return resolve(R"({"process_settings": {")" + key + R"(": )" + value_json + "}}").at(key).get<std::string>();
}

TEST(ProcessOverrides, OverrideKeysAreFieldsAliasesAndUnsupportedFields) {
    const json target = contract_target();
    EXPECT_TRUE(is_process_override_key(target, "layer_height"));
    EXPECT_TRUE(is_process_override_key(target, "wall_count"));
    EXPECT_TRUE(is_process_override_key(target, "spiral_mode"));
    // Only contract names count: a general request member such as slicer_id is not an override
    // key.
    EXPECT_FALSE(is_process_override_key(target, "slicer_id"));
    // A trailing space leaves the name unmatched, so key lookup does no trimming.
    EXPECT_FALSE(is_process_override_key(target, "wall_loops "));
    // A target without process_settings_contract throws a labelled error instead of answering
    // false.
    EXPECT_THROW_MESSAGE(is_process_override_key(json::object(), "layer_height"), ProjectSettingsError,
                         "target data is missing required field 'process_settings_contract'");
}

TEST(ProcessOverrides, NormalisesEveryFieldType) {
    struct Case {
        const char* key;
        const char* value;
        const char* text;
    };
    // Integer fields accept numbers and numeric strings with a sign, a decimal point or an
    // exponent as long as the value is whole, so "1e2" gives "100" and "-0" gives "0". Percent
    // fields always end in '%'. Float strings keep their own text ("0.20", "1e-3"), while float
    // numbers are dumped. true, "true", 1 and "1" all become "1". "on" and "rear" are mapped
    // through value_aliases.
    const std::vector<Case> cases{
        {"wall_loops", "3", "3"},
        {"wall_loops", "\"3\"", "3"},
        {"wall_loops", "\"3.0\"", "3"},
        {"wall_loops", "\"+3\"", "3"},
        {"wall_loops", "\"3e0\"", "3"},
        {"wall_loops", "\"1e2\"", "100"},
        {"wall_loops", "3.0", "3"},
        {"raft_layers", "\"-0\"", "0"},
        {"raft_layers", "-12", "-12"},
        {"sparse_infill_density", "15", "15%"},
        {"sparse_infill_density", "\"15\"", "15%"},
        {"sparse_infill_density", "\"15%\"", "15%"},
        {"sparse_infill_density", "15.5", "15.5%"},
        {"outer_wall_line_width", "\"15%\"", "15%"},
        {"outer_wall_line_width", "0.5", "0.5"},
        {"layer_height", "\"0.20\"", "0.20"},
        {"layer_height", "\"1e-3\"", "1e-3"},
        {"layer_height", "0.2", "0.2"},
        {"layer_height", "2", "2"},
        {"enable_support", "true", "1"},
        {"enable_support", "\"true\"", "1"},
        {"enable_support", "1", "1"},
        {"enable_support", "\"1\"", "1"},
        {"enable_support", "false", "0"},
        {"enable_support", "\"false\"", "0"},
        {"enable_support", "0", "0"},
        {"enable_support", "\"on\"", "1"},
        {"seam_position", "\"back\"", "back"},
        {"seam_position", "\"rear\"", "back"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolved(c.key, c.value), c.text) << c.key << " = " << c.value;
    }
}

TEST(ProcessOverrides, RefusesValuesOutsideTheContract) {
    // The slicer id and application version joined by a space, which is how the refusal messages
    // name the target.
    const std::string target = "OrcaSlicer 2.4.2";
    struct Case {
        const char* key;
        const char* value;
        std::string message;
    };
    // Keys nested under process_settings are reported with this full path prefix.
    const std::string p = "request.process_settings.";
    // Messages are compared in full. The alias wall_count is reported under its own name, not
    // under wall_loops. An empty string, a leading space, "1e999" and "nan" all fail as non-finite
    // numeric values. A percentage sent to an int field is refused by naming the target.
    const std::vector<Case> cases{
        {"wall_loops", "\"3.5\"", p + "wall_loops must be a whole number"},
        {"wall_loops", "\"-1\"", p + "wall_loops must be at least 0"},
        {"wall_loops", "1001", p + "wall_loops must be at most 1000"},
        {"wall_loops", "\"3%\"", p + "wall_loops does not accept a percentage in " + target},
        {"wall_loops", "true", p + "wall_loops does not accept a boolean"},
        {"wall_loops", "null", p + "wall_loops must be a scalar string, number or boolean"},
        {"wall_loops", "[3]", p + "wall_loops must be a scalar string, number or boolean"},
        {"wall_loops", "{}", p + "wall_loops must be a scalar string, number or boolean"},
        {"wall_count", "\"x\"", p + "wall_count must be a finite numeric value"},
        {"layer_height", "\"0\"", p + "layer_height must be greater than 0"},
        {"layer_height", "\"\"", p + "layer_height must be a finite numeric value"},
        {"layer_height", "\" 0.2\"", p + "layer_height must be a finite numeric value"},
        {"layer_height", "\"1e999\"", p + "layer_height must be a finite numeric value"},
        {"layer_height", "\"nan\"", p + "layer_height must be a finite numeric value"},
        {"sparse_infill_density", "\"%\"", p + "sparse_infill_density must be a finite numeric value"},
        {"sparse_infill_density", "\"150%\"", p + "sparse_infill_density must be at most 100"},
        {"outer_wall_line_width", "0.25", p + "outer_wall_line_width must be at least 0.5"},
        {"enable_support", "\"yes\"", p + "enable_support must be 0 or 1 (or boolean)"},
        {"enable_support", "1.0", p + "enable_support must be 0 or 1 (or boolean)"},
        {"seam_position", "true", p + "seam_position does not accept a boolean"},
        {"spiral_mode", "\"1\"",
         p + "spiral_mode is unsupported by Vornix's process override API for " + target +
             " [sdk_not_supported]; vase mode changes the object model"},
        {"unknown_key", "\"1\"",
         "request.process_settings contains unsupported field 'unknown_key' in Vornix's process override API "
         "[sdk_not_supported] for " + target +
             "; this does not establish native incompatibility. Query list_native_fields or vornix fields for "
             "native evidence"},
        // Tokens the application parses but this interface does not accept, and
        // tokens the application itself refuses.
        {"seam_position", "\"nearest\"",
         p + "seam_position='nearest' is outside Vornix's recorded field-specific enum subset for " + target +
             " [sdk_not_supported]; native applicability is unverified; supported values: [\"aligned\",\"back\"]"},
        {"seam_position", "\"zigzag\"",
         p + "seam_position='zigzag' is unsupported by " + target +
             " as a canonical native enum token [target_not_supported]; supported values: [\"aligned\",\"back\"]"},
        {"ironing_type", "\"bottom\"",
         p + "ironing_type='bottom' is outside Vornix's recorded field-specific enum subset for " + target +
             " [sdk_not_supported]; native applicability is unverified; supported values: [\"no ironing\",\"top\"]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        EXPECT_THROW_MESSAGE(resolve(R"({"process_settings": {")" + std::string(c.key) + R"(": )" + c.value + "}}"),
                             ProjectSettingsError, c.message);
    }
}

// Once the source object lacks exact_application_definitions, a token outside native_parse_values
// is reported as outside the recorded subset, not as refused by the target. This request sends the
// key at the top level.
TEST(ProcessOverrides, EnumRefusalIsTargetSideOnlyWithExactDefinitions) {
    json target = contract_target();
    target["process_settings_contract"]["source"] = json::object();
    EXPECT_THROW_PREFIX(resolve_process_overrides(json::parse(R"({"seam_position": "zigzag"})"), target),
                        ProjectSettingsError,
                        "request.seam_position='zigzag' is outside Vornix's recorded field-specific enum subset");
}

// Every form here must be refused with one message: the signed 64-bit maximum as a bare number,
// one past it as a string, the unsigned 64-bit maximum, and exponent forms that leave the range.
TEST(ProcessOverrides, WholeNumbersBeyondSigned64BitsAreRefused) {
    for (const char* value : {"9223372036854775807", "\"9223372036854775808\"", "18446744073709551615",
                              "\"-9223372036854775809e3\"", "\"1e300\""}) {
        SCOPED_TRACE(value);
        EXPECT_THROW_MESSAGE(resolve(std::string(R"({"raft_layers": )") + value + "}"), ProjectSettingsError,
                             "request.raft_layers must be a whole number within the signed 64-bit range");
    }
    // The signed minimum sent as a string is accepted and echoed unchanged, and so is the large
    // value on the next line.
    EXPECT_EQ(resolve(R"({"raft_layers": "-9223372036854775808"})").at("raft_layers"), "-9223372036854775808");
    EXPECT_EQ(resolve(R"({"raft_layers": "9223372036854774784"})").at("raft_layers"), "9223372036854774784");
}

TEST(ProcessOverrides, TopLevelMembersAreLenientAndWin) {
    // Top-level members that are not override keys are ignored, whereas the same unknown key under
    // process_settings is refused.
    EXPECT_EQ(resolve(R"({"slicer_id": "OrcaSlicer", "machine_uid": 5})"), json::object());
    EXPECT_EQ(resolve(R"({"unknown_key": "1"})"), json::object());
    // A top-level layer_height beats the nested one, and the top-level alias wall_count resolves
    // to wall_loops with text "2".
    EXPECT_EQ(resolve(R"({"process_settings": {"layer_height": "0.2"}, "layer_height": "0.3", "wall_count": 2})"),
              json::parse(R"({"layer_height": "0.3", "wall_loops": "2"})"));
    // Unsupported fields still throw when they appear at the top level.
    EXPECT_THROW_PREFIX(resolve(R"({"spiral_mode": "1"})"), ProjectSettingsError,
                        "request.spiral_mode is unsupported by Vornix's process override API");
    // The strict pass reports first.
    EXPECT_THROW_PREFIX(resolve(R"({"process_settings": {"bogus": 1}, "layer_height": "x"})"), ProjectSettingsError,
                        "request.process_settings contains unsupported field 'bogus'");
    // process_settings must itself be an object; an array is refused even though its element names
    // a real field.
    EXPECT_THROW_MESSAGE(resolve(R"({"process_settings": ["layer_height"]})"), ProjectSettingsError,
                         "request.process_settings must be an object");
}

TEST(ProcessOverrides, AliasesOfOneFieldMustAgree) {
    // Equal values pass; the member later in key order ("lh") gives the text.
    EXPECT_EQ(resolve(R"({"process_settings": {"lh": "0.20", "layer_thickness": "0.2"}})").at("layer_height"),
              "0.20");
    // An alias and its canonical name are compared by value, so "2" and 2.0 agree and yield "2".
    EXPECT_EQ(resolve(R"({"process_settings": {"wall_count": "2", "wall_loops": 2.0}})").at("wall_loops"), "2");
    // Two aliases of layer_height with different values throw, even though each value would be
    // valid alone.
    EXPECT_THROW_MESSAGE(resolve(R"({"process_settings": {"lh": "0.2", "layer_thickness": "0.3"}})"),
                         ProjectSettingsError,
                         "request.process_settings supplies conflicting aliases for 'layer_height'");
}

TEST(ProcessOverrides, MalformedContractsFailWithLibraryOrLabelledErrors) {
    json target = contract_target();
    // A field description that is a string rather than an object is reported as missing its
    // 'type'.
    target["process_settings_contract"]["fields"]["wall_loops"] = "int";
    EXPECT_THROW_MESSAGE(resolve_process_overrides(json::parse(R"({"wall_loops": 1})"), target),
                         ProjectSettingsError, "process field is missing required field 'type'");
    target = contract_target();
    // A maximum written as a string reaches the library's typed access and surfaces as
    // json::type_error, not as a labelled error.
    target["process_settings_contract"]["fields"]["wall_loops"]["maximum"] = "1000";
    EXPECT_THROW(resolve_process_overrides(json::parse(R"({"wall_loops": 1})"), target), nlohmann::json::type_error);
    target = contract_target();
    // An aliases member that is an array instead of an object also escapes as json::type_error.
    target["process_settings_contract"]["aliases"] = json::array();
    EXPECT_THROW(resolve_process_overrides(json::parse(R"({"wall_loops": 1})"), target), nlohmann::json::type_error);
    target = contract_target();
    // Refusing spiral_mode needs the target's name for the message, so removing target_contract
    // yields a labelled error about that field.
    target.erase("target_contract");
    EXPECT_THROW_MESSAGE(resolve_process_overrides(json::parse(R"({"spiral_mode": 1})"), target),
                         ProjectSettingsError, "target data is missing required field 'target_contract'");
}

}  // namespace
