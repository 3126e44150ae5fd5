/*
 * Tests native_field_inventory, which returns JSON text describing a slicer's native fields, each
 * annotated against the target's process settings contract. Each test edits the shared fixture,
 * and the inventory helper then writes it under a temporary root and parses the result, so edits
 * take effect only on the next call. The tests cover per-field statuses, summary counts, input
 * aliases, fields given as an array, target and provenance errors, and library exceptions that
 * pass through unchanged. For prusa3 targets, the fields come from a schema file instead of the
 * fixture's inventory.
 */
#include "native/field_inventory.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "data/project_settings_error.hpp"
#include "native_fixture.hpp"

namespace vornix {
namespace {

using nlohmann::json;

class FieldInventory : public ::testing::Test {
protected:
    // Writes the fixture on every call, so a test can change it and call again. The version
    // defaults to "1.0", the fixture target's version.
    json inventory(std::string_view version = "1.0") {
        fixture.write(root);
        return json::parse(native_field_inventory("TestSlicer", version, root.path()));
    }
    // Maps each field key to its process_override_status. items() gives index keys "0", "1" for an
    // array of fields, and at() throws if any field lacks the status.
    json statuses(const json& result) {
        json found = json::object();
        for (const auto& [name, entry] : result.at("fields").items()) {
            found[name] = entry.at("process_override_status");
        }
        return found;
    }

    // Each test gets a fresh directory and a fresh default fixture. Tests that loop over cases
    // reassign the fixture to undo the previous case's change.
    test::TempDir root;
    test::NativeFixture fixture = test::native_fixture();
};

// The summary must agree with the statuses: the 4 observed fields split into 1 supported, 2
// sdk_not_supported and 1 unverified.
TEST_F(FieldInventory, AnnotatesEachFieldAgainstTheProcessContract) {
    const json result = inventory();
    EXPECT_EQ(statuses(result), json::parse(R"({"bed_shape":"sdk_not_supported","layer_height":"supported",
                                                "mystery":"unverified","seam_position":"sdk_not_supported"})"));
    EXPECT_EQ(result.at("summary"), json::parse(R"({"observed_native_fields":4,"supported":1,"sdk_not_supported":2,
        "unverified":1,"process_profile_observed_fields":3,"process_profile_supported_fields":1})"));
    EXPECT_EQ(result.at("input_aliases"),
              json::parse(R"({"perimeters":{"status":"converted","native_field":"wall_loops"}})"));
    EXPECT_EQ(result.at("process_settings_contract"), fixture.target.at("process_settings_contract"));
    EXPECT_EQ(result.at("status_definitions").size(), 5u);
    EXPECT_EQ(result.at("status_definitions").at("unverified"),
              "Native support is not established for this version; absent keys have this status too");
    // Every other member of the file passes through.
    EXPECT_EQ(result.at("fields").at("bed_shape").at("native_export_shape"), "points");
    // The top-level source is copied from the inventory, not from the contract.
    EXPECT_EQ(result.at("source"), fixture.inventory.at("source"));
    // The empty version selects the slicer's only target.
    EXPECT_EQ(inventory(""), result);
}

// With exact definitions recorded, a field missing from the contract is sdk_not_supported, as
// mystery shows. A field whose every definition carries conditions stays unverified. One plain
// definition, as in mixed, is enough evidence.
TEST_F(FieldInventory, UnconditionalDefinitionsCountAsEvidenceOnlyForExactDefinitions) {
    // Both sources change together, because the failure test shows that a source differing between
    // inventory and contract is refused.
    for (json* source : {&fixture.inventory["source"], &fixture.target["process_settings_contract"]["source"]}) {
        (*source)["exact_application_definitions"] = true;
    }
    fixture.inventory["fields"]["conditional"] = {{"definitions", {{{"conditions", "x"}}}}};
    fixture.inventory["fields"]["mixed"] = {{"definitions", {{{"conditions", "x"}}, "plain"}}};
    const json result = inventory();
    EXPECT_EQ(statuses(result).at("mystery"), "sdk_not_supported");
    EXPECT_EQ(statuses(result).at("conditional"), "unverified");
    EXPECT_EQ(statuses(result).at("mixed"), "sdk_not_supported");
    // Whatever the statuses are, the three status counts must add up to the number of observed
    // fields.
    const json& summary = result.at("summary");
    EXPECT_EQ(summary.at("supported").get<int>() + summary.at("sdk_not_supported").get<int>() +
                  summary.at("unverified").get<int>(),
              summary.at("observed_native_fields").get<int>());
}

// Index 1 is in the contract under the key "1", so it is supported. Index 0 is not, so it gets
// sdk_not_supported. Each element keeps its own members, and the array shape is preserved.
TEST_F(FieldInventory, AnArrayOfFieldsIsKeyedByIndex) {
    fixture.inventory["fields"] = json::parse(R"([{"native_export_shape":"x"},{}])");
    fixture.target["process_settings_contract"]["fields"]["1"] = json::object();
    // With no aliases in the contract, input_aliases is an empty object.
    fixture.target["process_settings_contract"]["aliases"] = json::object();
    const json result = inventory();
    EXPECT_EQ(result.at("fields"), json::parse(R"([{"native_export_shape":"x","process_override_status":"sdk_not_supported"},
                                                   {"process_override_status":"supported"}])"));
    EXPECT_EQ(result.at("input_aliases"), json::object());
}

// Each case starts from a fresh fixture, so exactly one change is in force when its message is
// checked.
TEST_F(FieldInventory, EachFailureHasItsMessage) {
    struct Case {
        std::function<void(test::NativeFixture&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[](auto& f) { f.supported_targets["targets"][0]["application_version"] = "0.9"; },
         "native field inventory is unavailable for selected target"},
        {[](auto& f) { f.supported_targets["targets"][0].erase("filename"); }, "target requires non-empty 'filename'"},
        {[](auto& f) { f.supported_targets["targets"][0]["filename"] = "../targets/test-slicer-1.0.json"; },
         "native source path contains traversal: translations/native-fields/../targets/test-slicer-1.0.json"},
        {[](auto& f) { f.inventory["application_version"] = "0.9"; },
         "native field inventory provenance differs from process contract; refresh both together"},
        {[](auto& f) { f.inventory["slicer_id"] = "Other"; },
         "native field inventory provenance differs from process contract; refresh both together"},
        {[](auto& f) { f.inventory["source"]["generator"] = "other"; },
         "native field inventory provenance differs from process contract; refresh both together"},
    };
    for (const Case& c : cases) {
        fixture = test::native_fixture();
        c.change(fixture);
        EXPECT_THROW_MESSAGE(inventory(), ProjectSettingsError, c.message);
    }
}

// Structural faults surface as nlohmann exceptions, not as ProjectSettingsError.
TEST_F(FieldInventory, LibraryErrorsPassUnconverted) {
    fixture.inventory.erase("fields");
    EXPECT_THROW(inventory(), json::out_of_range);
    fixture = test::native_fixture();
    // The string flag is set on both sides, so provenance still matches and the boolean read is
    // reached, which throws type_error.
    fixture.target["process_settings_contract"]["source"]["exact_application_definitions"] = "yes";
    fixture.inventory["source"]["exact_application_definitions"] = "yes";
    EXPECT_THROW(inventory(), json::type_error);
}

// A prusa3 target builds its fields from the schema file, keyed group.name. An item repeated
// within a group collapses to one field, while the same name in another group is a separate field.
TEST_F(FieldInventory, PrusaTargetsReadTheFieldSchema) {
    fixture.target["project_format"] = "prusa3";
    fixture.target["material_settings_contract"]["fields"] = {{"temperature", json::object()}};
    // Written directly instead of through inventory(), because the schema file must be added under
    // the same root before the call.
    fixture.write(root);
    root.write_json("native_project_sources/prusa-3/schema.json", json::parse(R"({
        "print": {"items": [{"name": "layer_height", "type": "float"}, {"name": "layer_height", "type": "float"},
                            {"name": "perimeter_speed"}]},
        "printer": {"items": [{"name": "layer_height"}]},
        "filament": {"items": [{"name": "temperature"}, {"name": "filament_colour"}]}})"));
    const json result = json::parse(native_field_inventory("TestSlicer", "1.0", root.path()));
    // Only filament fields get a material_override_status, checked against the material contract,
    // where temperature is supported. The print layer_height matches the process contract, while
    // printer.layer_height does not.
    EXPECT_EQ(result.at("fields"), json::parse(R"({
        "print.layer_height": {"definitions":[{"name":"layer_height","type":"float"}],"profile_groups":["print"],
                               "process_override_status":"supported"},
        "print.perimeter_speed": {"definitions":[{"name":"perimeter_speed"}],"profile_groups":["print"],
                                  "process_override_status":"sdk_not_supported"},
        "printer.layer_height": {"definitions":[{"name":"layer_height"}],"profile_groups":["printer"],
                                 "process_override_status":"sdk_not_supported"},
        "filament.temperature": {"definitions":[{"name":"temperature"}],"profile_groups":["filament"],
                                 "process_override_status":"sdk_not_supported","material_override_status":"supported"},
        "filament.filament_colour": {"definitions":[{"name":"filament_colour"}],"profile_groups":["filament"],
                                     "process_override_status":"sdk_not_supported",
                                     "material_override_status":"sdk_not_supported"}})"));
    // The repeated print item is one field, so the counts stay consistent.
    EXPECT_EQ(result.at("summary"), json::parse(R"({"observed_native_fields":5,"supported":1,"sdk_not_supported":4,
                                                    "unverified":0})"));
    EXPECT_EQ(result.at("slicer_id"), "TestSlicer");
    // Here the source comes from the process contract, since no inventory file is read.
    EXPECT_EQ(result.at("source"), fixture.target.at("process_settings_contract").at("source"));
    EXPECT_EQ(result.at("material_settings_contract"), fixture.target.at("material_settings_contract"));
    EXPECT_EQ(result.size(), 7u);

    // Without the schema file, the call fails with the missing-file message followed by the path.
    std::filesystem::remove(root.path() / "native_project_sources/prusa-3/schema.json");
    EXPECT_THROW_PREFIX(native_field_inventory("TestSlicer", "1.0", root.path()), ProjectSettingsError,
                        "native project source file is missing: ");
}

}  // namespace
}  // namespace vornix
