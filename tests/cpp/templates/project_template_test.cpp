/*
 * Unit tests of assemble_project_template, which takes base project, optional registry machine and
 * options as JSON text and returns JSON text. They use small fixtures and inline cases. They cover
 * the flush block wrap, the minimal and none kinds, the identity-only default, nozzle renames,
 * filament replacement, compatibility settings, the merge of difference lists, the FlashStudio
 * merge, the version rule, library errors passing through, and refused input. fixture reads
 * tests/fixtures/templates next to the packaged data root. assemble sends JSON values through
 * text. with_registry_identity builds the project that most expected results start from.
 */
#include <optional>
#include <string>

#include "templates/project_template.hpp"
#include "test_support.hpp"

namespace vornix {
namespace {

using nlohmann::json;

// This is the marker comment. Each bare line that equals it is wrapped between "; FLUSH_START" and
// "; FLUSH_END" lines.
constexpr std::string_view spillage = "; Compensate for filament spillage during waiting temperature";

json fixture(const std::string& name) {
    std::ifstream stream(test::packaged_data_root().parent_path() / "tests" / "fixtures" / "templates" / name);
    return json::parse(stream);
}

json assemble(const json& base, const std::optional<json>& registry, const json& options) {
    // The optional string owns the dumped registry, so the string_view made from it stays valid
    // for the call.
    const std::optional<std::string> registry_text = registry ? std::optional(registry->dump()) : std::nullopt;
    return json::parse(assemble_project_template(base.dump(),
                                                 registry_text ? std::optional<std::string_view>(*registry_text)
                                                               : std::nullopt,
                                                 options.dump()));
}

// The project that every kind but "none" starts from: the identity of the
// registry machine, the profile bookkeeping removed.
json with_registry_identity(json project) {
    // These are the identity members that the tests expect to come from registry_machine.json.
    project["bed_exclude_area"] = {"0x0", "18x0", "18x28", "0x28"};
    project["nozzle_diameter"] = {"0.2"};
    project["printable_area"] = {"0x0", "256x0", "256x256", "5"};
    project["printable_height"] = 250;
    project["printer_settings_id"] = "Vornix P1 0.2 nozzle";
    project["printer_variant"] = "0.2";
    // inherits is removed along with the profile bookkeeping, and name and from are set to fixed
    // values.
    project.erase("inherits");
    project["name"] = "project_settings";
    project["from"] = "project";
    // This is the fixture's change_filament_gcode after its bare spillage line has been wrapped.
    project["change_filament_gcode"] =
        "M620 S[next_extruder]\n; FLUSH_START\n" + std::string(spillage) + "\n; FLUSH_END\nM621 S[next_extruder]\n";
    return project;
}

TEST(ProjectTemplate, WithoutRegistryMachineTheBaseProjectOnlyGetsItsFlushBlock) {
    const json base = fixture("base_project.json");
    json expected = base;
    // Only the gcode differs from the base, so the expected text is borrowed from the identity
    // helper.
    expected["change_filament_gcode"] = with_registry_identity(base)["change_filament_gcode"];
    // With this non-empty base and no registry, even options that are not objects give the same
    // result, while an empty base with "[]" options throws in the error test.
    for (const char* options : {"{}", "[]", "\"x\"", R"({"project_template_kind":"minimal"})"}) {
        EXPECT_EQ(assemble(base, std::nullopt, json::parse(options)), expected) << options;
    }
    // The result is serialized again, so keys come out sorted and the non-ASCII text is written as
    // UTF-8 characters, not escapes.
    EXPECT_EQ(assemble_project_template(R"({"b":1, "a":"日本"})", std::nullopt, "{}"), R"({"a":"日本","b":1})");
    EXPECT_EQ(assemble_project_template("\"text\"", std::nullopt, "[]"), "\"text\"");
}

TEST(ProjectTemplate, MinimalKindOnlyForAnEmptyBaseProject) {
    // Thirteen members, with eight filament slots for each per-filament list.
    const json minimal = json::parse(R"({
        "layer_height":"0.08","initial_layer_height":"0.08","wall_loops":"1","top_shell_layers":"0",
        "bottom_shell_layers":"1","bottom_surface_pattern":"monotonicline","elefant_foot_compensation":"0",
        "sparse_infill_density":"100%","sparse_infill_pattern":"zig-zag",
        "filament_settings_id":["Generic PLA","Generic PLA","Generic PLA","Generic PLA","Generic PLA","Generic PLA","Generic PLA","Generic PLA"],
        "filament_type":["PLA","PLA","PLA","PLA","PLA","PLA","PLA","PLA"],
        "nozzle_temperature":["220","220","220","220","220","220","220","220"],
        "nozzle_temperature_initial_layer":["220","220","220","220","220","220","220","220"]})");
    const json minimal_kind = {{"project_template_kind", "minimal"}};
    // An empty object, null and an empty array all count as an empty base for the minimal kind.
    for (const char* base : {"{}", "null", "[]"}) {
        EXPECT_EQ(assemble(json::parse(base), std::nullopt, minimal_kind), minimal) << base;
    }
    EXPECT_EQ(assemble_project_template("{}", std::nullopt, "{}"), "{}");
    // The kind is matched case-sensitively, so "Minimal" leaves the empty array untouched, and the
    // printer kind without a registry returns null as it came.
    EXPECT_EQ(assemble_project_template("[]", std::nullopt, R"({"project_template_kind":"Minimal"})"), "[]");
    EXPECT_EQ(assemble_project_template("null", std::nullopt, R"({"project_template_kind":"printer"})"), "null");
}

TEST(ProjectTemplate, NoneKindIsTheRegistryMachine) {
    const json registry = fixture("registry_machine.json");
    json gcode_machine = registry;
    // The spillage line has no trailing newline here, yet the wrapped result ends with ";
    // FLUSH_END\n".
    gcode_machine["change_filament_gcode"] = std::string(spillage);
    json expected = gcode_machine;
    expected["change_filament_gcode"] = "; FLUSH_START\n" + std::string(spillage) + "\n; FLUSH_END\n";
    // For the none kind the base, here a plain array, is ignored and the result is the registry
    // with its flush block wrapped.
    EXPECT_EQ(assemble(json::parse("[1, 2]"), gcode_machine, {{"project_template_kind", "none"}}), expected);
}

TEST(ProjectTemplate, DefaultKindTakesOnlyTheIdentity) {
    const json base = fixture("base_project.json");
    const json registry = fixture("registry_machine.json");
    const json expected = with_registry_identity(base);
    // Empty options, the printer kind, minimal or unknown kinds given with a registry, and equal
    // nozzle sizes all give identity-only output.
    for (const json& options : {json::object(), json{{"project_template_kind", "printer"}},
                                json{{"project_template_kind", "minimal"}}, json{{"project_template_kind", "odd"}},
                                json{{"legacy_nozzle_size", "0.4"}, {"registry_nozzle_size", "0.4"}}}) {
        EXPECT_EQ(assemble(base, registry, options), expected) << options.dump();
    }
}

TEST(ProjectTemplate, NozzleRenameRewritesTheProfileLinksOfThePrinter) {
    const json base = fixture("base_project.json");
    const json registry = fixture("registry_machine.json");
    json expected = with_registry_identity(base);
    // Renaming 0.4 to 0.2 rewrites the profile links that name the project's printer. "Other 0.4
    // nozzle" names a different printer and is kept.
    expected["default_filament_profile"] = {"Vornix PLA @Vornix P1 0.2 nozzle"};
    expected["default_print_profile"] = "0.10mm Standard @Vornix P1 0.2 nozzle";
    expected["compatible_printers"] = {"Vornix P1 0.2 nozzle", "Other 0.4 nozzle"};
    // print_compatible_printers is replaced by the renamed printer profile alone.
    expected["print_compatible_printers"] = {"Vornix P1 0.2 nozzle"};
    expected["print_settings_id"] = "0.20mm Standard @Vornix P1 0.2 nozzle";
    expected["filament_settings_id"] = {"Vornix PLA @Vornix P1 0.2 nozzle", "Vornix PLA @Vornix P1 0.2 nozzle"};
    const json options = {{"legacy_nozzle_size", "0.4"}, {"registry_nozzle_size", "0.2"}};
    EXPECT_EQ(assemble(base, registry, options), expected);

    // Without a printer model in the registry machine the project's names the printer.
    json anonymous = registry;
    anonymous.erase("printer_model");
    EXPECT_EQ(assemble(base, anonymous, options), expected);
}

TEST(ProjectTemplate, RegistryFilamentProfileReplacesEveryNonEmptyEntry) {
    // Each case gives the registry machine, the project's filament_settings_id and the expected
    // result, all as JSON text.
    struct Case {
        const char* registry;
        const char* project_profiles;
        const char* expected;
    };
    // First case: the first registry id fills all three slots. Second: an empty registry list
    // falls back to the trimmed default_filament_profile, and a string project value stays a
    // string. The remaining cases keep the project value: blank strings, empty arrays, numbers, a
    // registry list whose first entry is not a string, and a registry object.
    const Case cases[] = {
        {R"({"filament_settings_id":["Generic PETG","Generic PLA"]})", R"(["a","b","c"])",
         R"(["Generic PETG","Generic PETG","Generic PETG"])"},
        {R"({"filament_settings_id":[],"default_filament_profile":" Generic ABS "})", R"("x")", R"("Generic ABS")"},
        {R"({"filament_settings_id":"Generic PETG"})", R"("  ")", R"("  ")"},
        {R"({"filament_settings_id":"Generic PETG"})", "[]", "[]"},
        {R"({"filament_settings_id":"Generic PETG"})", "7", "7"},
        {R"({"filament_settings_id":[0, "Generic PLA"]})", R"(["a"])", R"(["a"])"},
        {R"({"filament_settings_id":{"k":"v"}})", R"(["a"])", R"(["a"])"},
    };
    for (const Case& c : cases) {
        // The base's printer_model "P1" gives the printer name for the nozzle rename, which the
        // options set from 0.4 to 0.2.
        const json base = {{"filament_settings_id", json::parse(c.project_profiles)}, {"printer_model", "P1"}};
        const json options = {{"legacy_nozzle_size", "0.4"}, {"registry_nozzle_size", "0.2"}};
        EXPECT_EQ(assemble(base, json::parse(c.registry), options).at("filament_settings_id"), json::parse(c.expected))
            << c.registry << " " << c.project_profiles;
    }
}

TEST(ProjectTemplate, CompatibilityKindTakesTheMachineSettings) {
    const json base = fixture("base_project.json");
    const json registry = fixture("registry_machine.json");
    json expected = with_registry_identity(base);
    expected["nozzle_type"] = "hardened_steel";
    expected["extruder_offset"] = {"0x2"};
    expected["machine_max_speed_x"] = {"500"};
    expected["default_filament_profile"] = {"Vornix PLA @Vornix P1 0.2 nozzle"};
    expected["default_print_profile"] = "0.10mm Standard @Vornix P1 0.2 nozzle";
    expected["printer_model"] = "Vornix P1";
    // Both the base's and the registry's difference lists end up in this merged list.
    expected["different_settings_to_system"] = {"nozzle_type;printable_area;wall_loops", "", "printable_area"};
    expected["filament_settings_id"] = {"Vornix PLA @Vornix P1 0.2 nozzle", "Vornix PLA @Vornix P1 0.2 nozzle"};
    // Unlike the other kinds, compatibility does not apply the never-lower version rule.
    expected["version"] = "2.7.9";  // the compatibility kind writes the source version even when lower
    EXPECT_EQ(assemble(base, registry, {{"project_template_kind", "compatibility"}, {"source_version", "2.7.9"}}),
              expected);
}

TEST(ProjectTemplate, DifferenceListsMergeIntoTheFirstEntry) {
    struct Case {
        const char* project;
        const char* registry;
        const char* expected;
    };
    // Project and registry lists are compared entry by entry as JSON text; "null" in the project
    // column means the member is absent. The registry's first entry is split on ';', trimmed,
    // merged with the project's first entry, sorted and joined, so "b; a" gives "a;b". Other
    // project entries stay as they are, except that null and numbers become "" and an array
    // becomes its JSON text. A string list becomes a one-entry array, and an empty string with an
    // empty list gives [].
    const Case cases[] = {
        {"[]", "[]", "[]"},
        {"null", "[]", "[]"},
        {"null", R"("b; a")", R"(["a;b"])"},
        {"[]", R"("b")", R"(["b"])"},
        {R"([null, 0, "x;y", ["k"]])", R"("a")", R"(["a", "", "x;y", "[\"k\"]"])"},
        {R"("p;q")", "[]", R"(["p;q"])"},
        {R"("")", "[]", "[]"},
    };
    for (const Case& c : cases) {
        json base = json::object();
        if (std::string(c.project) != "null") {
            base["different_settings_to_system"] = json::parse(c.project);
        }
        const json registry = {{"different_settings_to_system", json::parse(c.registry)}};
        EXPECT_EQ(assemble(base, registry, {{"project_template_kind", "compatibility"}}).at("different_settings_to_system"),
                  json::parse(c.expected))
            << c.project << " + " << c.registry;
    }
    // A registry machine without a list leaves the project's untouched.
    EXPECT_EQ(assemble({{"different_settings_to_system", "x"}}, json::object(), {{"project_template_kind", "compatibility"}})
                  .at("different_settings_to_system"),
              "x");
}

TEST(ProjectTemplate, FlashStudioTakesEveryMemberAndKeepsTheVersion) {
    const json base = fixture("base_project.json");
    json registry = fixture("registry_machine.json");
    registry["different_settings_to_system"] = {"a", "b;c"};
    registry["version"] = "1.0.0";
    json expected = base;
    // Every registry member overwrites the base's before the identity is applied.
    for (const auto& [key, value] : registry.items()) {
        expected[key] = value;
    }
    expected = with_registry_identity(expected);
    // type and instantiation are not carried over from the registry.
    expected.erase("type");
    expected.erase("instantiation");
    // The registry's list {"a", "b;c"} merges into "a;b;c" for the first entry.
    expected["different_settings_to_system"] = {"a;b;c", "b;c"};
    expected["filament_settings_id"] = {"Vornix PLA @Vornix P1 0.2 nozzle", "Vornix PLA @Vornix P1 0.2 nozzle"};
    for (const char* kind : {"printer", "compatibility"}) {
        EXPECT_EQ(assemble(base, registry,
                           {{"slicer_id", " FlashStudio\n"}, {"project_template_kind", kind}, {"source_version", "9.9"}}),
                  expected)
            << kind;
    }
}

TEST(ProjectTemplate, VersionNeverGoesDown) {
    struct Case {
        const char* project_version;  // nullptr: no version member
        const char* source_version;
        json expected;
    };
    // Versions are compared part by part as numbers, and equal versions let the source win.
    // Examples: "2.10" beats "2.9", "02.08" ties with "2.8", and "2.8.0" beats "2.8". A source
    // that is empty or not purely numeric, such as "2.8-beta", never replaces a version. A project
    // version that is not numeric, such as "beta" or "1..2", is always replaced. "00.00" beats "0"
    // because it has more parts.
    const Case cases[] = {
        {"02.08.00.50", "2.8.0.51", "2.8.0.51"},
        {"02.08.00.50", "2.7.9", "02.08.00.50"},
        {"02.08.00.50", "2.8-beta", "02.08.00.50"},
        {"02.08.00.50", "", "02.08.00.50"},
        {nullptr, "2.8", "2.8"},
        {"2.9", "2.10", "2.10"},
        {"02.08", "2.8", "2.8"},
        {"2.8.0", "2.8", "2.8.0"},
        {"2.8", "2.8.0", "2.8.0"},
        {"beta", "1.0", "1.0"},
        {"1..2", "1.0", "1.0"},
        {"00.00", "0", "00.00"},
        {"0", "00.00", "00.00"},
    };
    for (const Case& c : cases) {
        json base = json::object();
        if (c.project_version) {
            base["version"] = c.project_version;
        }
        EXPECT_EQ(assemble(base, json::object(), {{"source_version", c.source_version}}).value("version", json()),
                  c.expected)
            << (c.project_version ? c.project_version : "(none)") << " <- " << c.source_version;
    }
    // A numeric project version is compared by its JSON text.
    EXPECT_EQ(assemble({{"version", 1.5}}, json::object(), {{"source_version", "1.4"}}).at("version"), 1.5);
    EXPECT_EQ(assemble({{"version", 1.5}}, json::object(), {{"source_version", "1.5"}}).at("version"), "1.5");
}

TEST(ProjectTemplate, FlushBlockRewrite) {
    const std::string comment(spillage);
    struct Case {
        std::string gcode;
        std::string expected;
    };
    // A line with \r\n gets marker lines with \r\n. A line ending in a bare \r keeps its \r, and
    // the markers end in \n. A final comment without a newline gets one. A comment already
    // preceded by a line that trims to "; FLUSH_START" is left alone, even without a FLUSH_END. ";
    // FLUSH_START x" does not count as a start line.
    const Case cases[] = {
        {"G1\n" + comment + "\nM621\n", "G1\n; FLUSH_START\n" + comment + "\n; FLUSH_END\nM621\n"},
        {"G1\r\n" + comment + "\r\nM621\r\n", "G1\r\n; FLUSH_START\r\n" + comment + "\r\n; FLUSH_END\r\nM621\r\n"},
        {"G1\r" + comment + "\rM621", "G1\r; FLUSH_START\n" + comment + "\r; FLUSH_END\nM621"},
        {"G1\n" + comment, "G1\n; FLUSH_START\n" + comment + "\n; FLUSH_END\n"},
        {"G1\n \t; FLUSH_START \n" + comment + "\n; FLUSH_END\r\n" + comment + "\n",
         "G1\n \t; FLUSH_START \n" + comment + "\n; FLUSH_END\r\n; FLUSH_START\n" + comment + "\n; FLUSH_END\n"},
        {"; FLUSH_START x\n" + comment + "\n", "; FLUSH_START x\n; FLUSH_START\n" + comment + "\n; FLUSH_END\n"},
        {"G1\nM621\n", "G1\nM621\n"},
        {"; FLUSH_START\n" + comment + "\n", "; FLUSH_START\n" + comment + "\n"},
    };
    for (const Case& c : cases) {
        const json first = assemble({{"change_filament_gcode", c.gcode}}, std::nullopt, json::object());
        EXPECT_EQ(first.at("change_filament_gcode"), c.expected) << c.gcode;
        // Running assemble again on its own output changes nothing, so the wrap is applied only
        // once.
        const json second = assemble(first, std::nullopt, json::object());
        EXPECT_EQ(second, first) << c.gcode;
    }
    // A change_filament_gcode that is not a string is passed through unchanged.
    const json not_text = {{"change_filament_gcode", json::array({comment})}};
    EXPECT_EQ(assemble(not_text, std::nullopt, json::object()), not_text);
}

TEST(ProjectTemplate, JsonLibraryErrorsPassThrough) {
    const std::string other_nozzle = R"({"legacy_nozzle_size":"0.4","registry_nozzle_size":"0.2"})";
    struct Case {
        const char* base;
        std::optional<const char*> registry;
        std::string options;
        const char* message_prefix;
    };
    // Each case checks the nlohmann exception message that reaches the caller: parse_error.101 for
    // empty or trailing text, type_error.306 when value() reads a non-object, 302 for a null kind,
    // 305 and 307 when operator[] or erase() meet a non-object base.
    const Case cases[] = {
        {"", std::nullopt, "{}", "[json.exception.parse_error.101]"},
        {"{}", "", "{}", "[json.exception.parse_error.101]"},
        {"{}", std::nullopt, "{} x", "[json.exception.parse_error.101]"},
        {"{}", std::nullopt, "[]", "[json.exception.type_error.306] cannot use value() with array"},
        {"{}", "{}", "[]", "[json.exception.type_error.306] cannot use value() with array"},
        {"{}", "{}", R"({"project_template_kind":null})", "[json.exception.type_error.302] type must be string, but is null"},
        {"{}", "[]", R"({"project_template_kind":"compatibility"})",
         "[json.exception.type_error.306] cannot use value() with array"},
        {"{}", "\"machine\"", R"({"slicer_id":"FlashStudio"})",
         "[json.exception.type_error.306] cannot use value() with string"},
        {"{}", "7", other_nozzle, "[json.exception.type_error.306] cannot use value() with number"},
        {"[1]", R"({"printer_model":""})", other_nozzle, "[json.exception.type_error.306] cannot use value() with array"},
        {"\"text\"", R"({"nozzle_diameter":["0.4"]})", "{}",
         "[json.exception.type_error.305] cannot use operator[] with a string argument with string"},
        {"[1]", "{}", R"({"source_version":"2.0"})", "[json.exception.type_error.306] cannot use value() with array"},
        {"null", "{}", "{}", "[json.exception.type_error.307] cannot use erase() with null"},
        {"[1]", "{}", "{}", "[json.exception.type_error.307] cannot use erase() with array"},
        {"{}", "{}", "\"s\"", "[json.exception.type_error.306] cannot use value() with string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " | " + (c.registry ? *c.registry : "(none)") + " | " + c.options);
        const std::optional<std::string_view> registry =
            c.registry ? std::optional<std::string_view>(*c.registry) : std::nullopt;
        EXPECT_THROW_PREFIX(assemble_project_template(c.base, registry, c.options), json::exception, c.message_prefix);
    }
    // With the default kind and equal nozzle texts a registry machine that is not an object is never read.
    EXPECT_EQ(assemble_project_template("{}", "[1]", "{}"), R"({"from":"project","name":"project_settings"})");
}

TEST(ProjectTemplate, DeeplyNestedInputIsRefusedAsInvalidJson) {
    // A hundred thousand nested arrays and a lone 0xFF byte, which is not valid UTF-8, are both
    // refused as parse_error.101, whether they come as the base or the registry.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_THROW_PREFIX(assemble_project_template(deep, std::nullopt, "{}"), json::parse_error,
                        "[json.exception.parse_error.101]");
    EXPECT_THROW_PREFIX(assemble_project_template("{}", deep, "{}"), json::parse_error,
                        "[json.exception.parse_error.101]");
    EXPECT_THROW_PREFIX(assemble_project_template("{\"a\":\"\xff\"}", std::nullopt, "{}"), json::parse_error,
                        "[json.exception.parse_error.101]");
}

}  // namespace
}  // namespace vornix
