/*
 * Tests for the shared validators used by source preparation. They cover required-member, string
 * and string-array lookups with labelled messages, the preserved build plate check, per-slot array
 * checks, exact hardware comparison and writing a project preset name. Most failures are
 * ProjectSettingsError carrying the label and field name, while some JSON type errors pass through
 * from the library.
 */
#include <string>

#include "data/project_settings_error.hpp"
#include "source_prep/validators.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::ProjectSettingsError;
using namespace vornix::detail::project_settings_internal;

TEST(RequiredMember, ReportsAbsentMembersAndNonObjectsByLabel) {
    const json machine = {{"printer_model", json::array()}};
    // The returned reference is the member inside the object, compared by address. Any non-object
    // value is reported as lacking the field, even an array or string holding the key's name.
    EXPECT_EQ(&required_member(machine, "printer_model", "machine"), &machine.at("printer_model"));
    for (const json& value : {json::object(), json::array({"printer_model"}), json("printer_model")}) {
        EXPECT_THROW_MESSAGE(required_member(value, "printer_model", "machine"), ProjectSettingsError,
                             "machine is missing required field 'printer_model'");
    }
}

TEST(RequiredString, KeepsBlanksRefusesEmptyTextAndLetsTypeErrorsPass) {
    // Whitespace-only text is kept as it is and empty text is refused. A number surfaces as the
    // library's type_error rather than as a labelled error.
    EXPECT_EQ(required_string(json{{"name", "  "}}, "name", "request"), "  ");
    EXPECT_THROW_MESSAGE(required_string(json{{"name", ""}}, "name", "request"), ProjectSettingsError,
                         "request.name must be non-empty text");
    EXPECT_THROW(required_string(json{{"name", 3}}, "name", "request"), json::type_error);
}

TEST(StringArray, ReadsTextsAndRefusesOtherElements) {
    EXPECT_TRUE(string_array(json::array(), "project.filament_colour", false).empty());
    // allow_empty decides only about empty strings; a non-text element or a non-array value is
    // refused either way. required_string_array joins label and key as "project.ids" and refuses
    // empty strings.
    EXPECT_EQ(string_array(json{"a", ""}, "l", true), (std::vector<std::string>{"a", ""}));
    EXPECT_THROW_MESSAGE(string_array(json{"a", ""}, "l", false), ProjectSettingsError, "l must contain text values");
    for (const bool allow_empty : {true, false}) {
        EXPECT_THROW_MESSAGE(string_array(json{"a", 1}, "l", allow_empty), ProjectSettingsError,
                             "l must contain text values");
        EXPECT_THROW_MESSAGE(string_array(json("a"), "l", allow_empty), ProjectSettingsError, "l must be an array");
    }
    EXPECT_THROW_MESSAGE(required_string_array(json{{"ids", {"x", ""}}}, "ids", "project"), ProjectSettingsError,
                         "project.ids must contain text values");
    EXPECT_THROW_MESSAGE(required_string_array(json::object(), "ids", "project"), ProjectSettingsError,
                         "project is missing required field 'ids'");
}

TEST(ValidatePreservedBuildPlate, ComparesTheProjectBedTypeWithThePlate) {
    const json plate = {{"project_value", "Textured PEI Plate"}};
    // A project without curr_bed_type, including one that is not an object, passes without reading
    // the plate. A present value is checked for text and then compared with the plate's
    // project_value.
    validate_preserved_build_plate(json::object(), plate);
    validate_preserved_build_plate(json::array(), plate);
    validate_preserved_build_plate(json{{"curr_bed_type", "Textured PEI Plate"}}, plate);
    EXPECT_THROW_MESSAGE(validate_preserved_build_plate(json{{"curr_bed_type", 1}}, plate), ProjectSettingsError,
                         "project.curr_bed_type must be text in preserve_template mode");
    EXPECT_THROW_MESSAGE(validate_preserved_build_plate(json{{"curr_bed_type", "Cool Plate"}}, plate),
                         ProjectSettingsError, "preserve_template build plate conflicts with the selected target plate");
    EXPECT_THROW_MESSAGE(validate_preserved_build_plate(json{{"curr_bed_type", "x"}}, json::object()),
                         ProjectSettingsError, "build plate is missing required field 'project_value'");
}

TEST(ValidateSlots, CountsSlotsAndChecksEveryPerSlotIdentityArray) {
    const json two_slots = {{"filament_settings_id", {"a", "b"}}, {"filament_type", {"PLA", "PETG"}}};
    std::size_t slot_count = 0;
    json project = two_slots;
    project["filament_colour"] = {"", "#FF0000"};
    project["filament_vendor"] = {"", ""};
    // slot_count is set to the number of filament_settings_id entries. Empty strings are accepted
    // in filament_colour and filament_vendor.
    validate_slots(project, slot_count);
    EXPECT_EQ(slot_count, 2u);

    struct Case {
        json project;
        const char* message;
    };
    // The fourth case shows that an empty id is refused before filament_type's length is compared.
    const Case cases[] = {
        {{{"filament_settings_id", json::array()}, {"filament_type", json::array()}},
         "project filament_settings_id must contain at least one slot"},
        {{{"filament_settings_id", json::array()}}, "project is missing required field 'filament_type'"},
        {{{"filament_settings_id", {"a", "b"}}, {"filament_type", {"PLA"}}},
         "project.filament_type slots must match filament_settings_id"},
        {{{"filament_settings_id", {"a", ""}}, {"filament_type", {"PLA"}}},
         "project.filament_settings_id must contain text values"},
    };
    for (const Case& c : cases) {
        EXPECT_THROW_MESSAGE(validate_slots(c.project, slot_count), ProjectSettingsError, c.message);
    }
    // Each of these optional per-slot arrays, when present, must have one entry per slot.
    for (const char* key : {"filament_ids", "filament_vendor", "filament_compatible_printers", "filament_colour",
                            "filament_multi_colour"}) {
        json wrong_count = two_slots;
        wrong_count[key] = {"x"};
        EXPECT_THROW_MESSAGE(validate_slots(wrong_count, slot_count), ProjectSettingsError,
                             std::string("project.") + key + " slots must match filament_settings_id");
    }
    // filament_ids, unlike colour and vendor, refuses an empty entry.
    json empty_id = two_slots;
    empty_id["filament_ids"] = {"", "GFA00"};
    EXPECT_THROW_MESSAGE(validate_slots(empty_id, slot_count), ProjectSettingsError,
                         "project.filament_ids must contain text values");
}

TEST(ValidateSourceHardware, ComparesWholeJsonValues) {
    const json binding = {{"printer_model", "X1"}, {"nozzle_diameter", {0.4}}};
    // Values compare as JSON values, so integer 1 equals 1.0. The text "0.4" or a bare 0.4 does
    // not match [0.4].
    validate_source_hardware(json{{"printer_model", "X1"}, {"nozzle_diameter", {0.4}}}, binding);
    validate_source_hardware(json{{"printer_model", "X1"}, {"nozzle_diameter", {1}}},
                             json{{"printer_model", "X1"}, {"nozzle_diameter", {1.0}}});
    const std::string machine = "source project machine model does not match the exact target machine";
    const std::string nozzle = "source project machine/nozzle does not match the exact target nozzle";
    struct Case {
        json project;
        json binding;
        std::string message;
    };
    // The model is checked first: no model, a non-object project or a different model all give the
    // machine message. Only then is the nozzle compared, and a binding without nozzle_diameter is
    // reported under the label "machine".
    const Case cases[] = {
        {json::object(), json::object(), machine},
        {json::array(), binding, machine},
        {{{"printer_model", "X1C"}}, binding, machine},
        {{{"printer_model", "X1"}}, binding, nozzle},
        {{{"printer_model", "X1"}, {"nozzle_diameter", {"0.4"}}}, binding, nozzle},
        {{{"printer_model", "X1"}, {"nozzle_diameter", 0.4}}, binding, nozzle},
        {{{"printer_model", "X1"}, {"nozzle_diameter", 0.4}}, {{"printer_model", "X1"}},
         "machine is missing required field 'nozzle_diameter'"},
    };
    for (const Case& c : cases) {
        EXPECT_THROW_MESSAGE(validate_source_hardware(c.project, c.binding), ProjectSettingsError, c.message);
    }
}

TEST(ApplyProjectPresetName, WritesTheNameAndClearsTheFirstInheritedGroup) {
    json project = {{"inherits_group", {"base", "slot"}}, {"print_settings_id", "old"}};
    // The name goes into the given key, and only the first inherits_group entry is blanked; the
    // rest keep their values.
    apply_project_preset_name(project, "print_settings_id", json{{"project_preset_name", "Mine"}});
    EXPECT_EQ(project, (json{{"inherits_group", {"", "slot"}}, {"print_settings_id", "Mine"}}));

    // A request without project_preset_name, or one that is not an object, leaves the project
    // untouched.
    json untouched = {{"name", "old"}};
    apply_project_preset_name(untouched, "name", json::object());
    apply_project_preset_name(untouched, "name", json::array());
    EXPECT_EQ(untouched, (json{{"name", "old"}}));

    json no_group = json::object();
    apply_project_preset_name(no_group, "name", json{{"project_preset_name", "Mine"}});
    EXPECT_EQ(no_group, (json{{"name", "Mine"}}));

    for (const json& name : {json(3), json(""), json(nullptr)}) {
        EXPECT_THROW_MESSAGE(apply_project_preset_name(untouched, "name", json{{"project_preset_name", name}}),
                             ProjectSettingsError, "request.project_preset_name must be non-empty text");
    }
    // The name is written before inherits_group is checked, so a failed call still leaves "Mine"
    // in the project.
    json text_group = {{"inherits_group", "base"}};
    EXPECT_THROW_MESSAGE(apply_project_preset_name(text_group, "name", json{{"project_preset_name", "Mine"}}),
                         ProjectSettingsError, "project.inherits_group must be an array");
    EXPECT_EQ(text_group.at("name"), "Mine");
}

}  // namespace
