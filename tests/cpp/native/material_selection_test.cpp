/*
 * Tests for resolve_native_material_selection and explicit_material_profile_names. Each test
 * builds small filament profiles, a request and options, calls through select with a fixed
 * two-plate list, and compares the JSON result or the exact error. The helpers profile,
 * request_with and select fill in defaults, so each test states only what differs. The cases cover
 * default names, type matching, plate fit, explicit choices by profile name or material identity,
 * and the ProjectSettingsError messages or raw json exceptions raised for malformed input.
 */
#include "native/material_selection.hpp"

#include <gtest/gtest.h>

#include "data/project_settings_error.hpp"
#include "test_support.hpp"

namespace vornix::detail {
namespace {

using nlohmann::json;

// Builds one profile entry in the shape the selector reads. compatible sets both "available" and
// "machine_compatible", so passing false gives a profile that is neither. plates defaults to both
// plate uids, and vendor is always empty.
json profile(const std::string& name, const std::string& type, const json& plates = {"plate:cool", "plate:pei"},
             bool compatible = true) {
    return {{"name", name},
            {"available", compatible},
            {"material_type", type},
            {"vendor", ""},
            {"machine_compatible", compatible},
            {"supported_build_plate_uids", plates}};
}

// All but other_machine_pla are built as compatible with printer A; the names are what
// selected_profile_name and issue messages report.
const json generic_pla = profile("Generic PLA @printer A", "PLA");
const json basic_pla = profile("Brand PLA Basic @printer A", "PLA");
const json generic_petg = profile("Generic PETG @printer A", "PETG");
const json petg_cf = profile("Generic PETG-CF @printer A", "PETG-CF");
// Supports only plate:pei, so with the default cool_plate it fits the PLA type but not the plate.
const json pei_only_pla = profile("Generic PLA Cool-Free @printer A", "PLA", {"plate:pei"});
// Built with compatible false, so it stands for a PLA profile of another machine that must never
// be picked.
const json other_machine_pla = profile("Generic PLA @printer B", "PLA", {"plate:cool", "plate:pei"}, false);

// The default selected plate passed by select. Its project_value "Cool Plate" is the name quoted
// in plate issues; the test at 151 shows the uid is quoted when project_value is absent.
const json cool_plate = {{"build_plate_uid", "plate:cool"}, {"project_value", "Cool Plate"}};
// Passed unchanged to every call. The result echoes these entries in this order, each with a
// "compatible" flag added.
const json build_plates = json::parse(R"([{"build_plate_uid":"plate:cool","name":"Cool Plate"},
                                          {"build_plate_uid":"plate:pei","name":"Textured PEI Plate"}])");

// update overwrites or adds members, so a test can add native_filament_profile_names or
// material_uid(s), or replace one of the three base ids.
json request_with(const json& members = json::object()) {
    json request = {{"slicer_id", "TestSlicer"}, {"machine_uid", "machine:a"}, {"nozzle_uid", "nozzle:0.4"}};
    request.update(members);
    return request;
}

// Reorders arguments into the production order (request, options, target, source_materials, plate,
// profiles, build_plates). Empty options and target mean no defaults and no bindings.
json select(const json& request, const json& source_materials, const json& profiles,
            const json& options = json::object(), const json& target = json::object(),
            const json& plate = cool_plate) {
    return resolve_native_material_selection(request, options, target, source_materials, plate, profiles,
                                             build_plates);
}

// Collects selected_profile_name per slot in slot order. An unresolved slot holds null, which is
// why expected vectors use nullptr.
std::vector<json> selected_names(const json& result) {
    std::vector<json> names;
    for (const auto& material : result.at("materials")) {
        names.push_back(material.at("selected_profile_name"));
    }
    return names;
}

// The slot has only a name, and the expected material_type "PLA BASIC" is that name in upper case.
// Only the two PLA profiles appear under "profiles"; generic_petg is left out. Profile order is
// kept.
TEST(MaterialSelection, BasicRequestPicksTheBasicProfileAndReportsTheWholeResult) {
    const json result = select(request_with(), json::parse(R"([{"name":"PLA Basic"}])"),
                               json::array({generic_pla, basic_pla, generic_petg}));
    // The result lists candidate profiles without their machine_compatible member, so the
    // expectation removes it.
    json listed_generic = generic_pla;
    listed_generic.erase("machine_compatible");
    json listed_basic = basic_pla;
    listed_basic.erase("machine_compatible");
    EXPECT_EQ(result, json({{"schema_version", 1},
                            {"slicer_id", "TestSlicer"},
                            {"machine_uid", "machine:a"},
                            {"nozzle_uid", "nozzle:0.4"},
                            {"build_plate_uid", "plate:cool"},
                            {"ready", true},
                            {"issues", json::array()},
                            {"materials",
                             json::array({{{"name", "PLA Basic"},
                                           {"material_type", "PLA BASIC"},
                                           {"selected_profile_name", "Brand PLA Basic @printer A"},
                                           {"profiles", json::array({listed_generic, listed_basic})}}})},
                            {"build_plates", json::parse(R"([
                                {"build_plate_uid":"plate:cool","name":"Cool Plate","compatible":true},
                                {"build_plate_uid":"plate:pei","name":"Textured PEI Plate","compatible":true}])")}}));
}

// Table-driven. Each case gives a request, slots, profiles and options, plus the expected selected
// names (null for an unresolved slot) and the expected issues in order.
TEST(MaterialSelection, SlotsResolveOrBecomeIssuesWithTheirMessages) {
    struct Case {
        const char* title;
        json request;
        json source_materials;
        json profiles;
        json options;
        std::vector<json> selected;
        json issues;  // code and message of each issue
    };
    const json pla_slot = json::parse(R"([{"name":"PLA Basic"}])");
    // In the last case, with one default every untyped slot takes it. With two defaults, slots 0,
    // 1 and 2 get PLA, PETG and PLA, so slot 2 takes entry 0 again. An unresolved slot does not
    // stop the others from resolving.
    const std::vector<Case> cases = {
        {"a default wins over the type rules", request_with(), pla_slot, json::array({generic_pla, basic_pla}),
         {{"default_filament_profile_names", {"Generic PLA @printer A"}}}, {"Generic PLA @printer A"}, json::array()},
        {"the single default name serves when the list is empty", request_with(), pla_slot,
         json::array({generic_pla, basic_pla}),
         {{"default_filament_profile_names", json::array()}, {"default_filament_profile_name", "Generic PLA @printer A"}},
         {"Generic PLA @printer A"}, json::array()},
        {"ambiguous candidates are listed in profile order; other slots still resolve", request_with(),
         json::parse(R"([{"name":"Silk","material_type":"PLA SILK"},{"name":"PETG Basic"}])"),
         json::array({profile("Generic PLA Silk @printer A", "PLA SILK"), profile("Brand PLA Silk @printer A", "PLA SILK"),
                      generic_petg}),
         json::object(), {nullptr, "Generic PETG @printer A"},
         json::parse(R"([{"code":"native_material_ambiguous","message":"source material slot 0 type 'PLA SILK' matches multiple native profiles (Generic PLA Silk @printer A, Brand PLA Silk @printer A); select native_filament_profile_names explicitly"}])")},
        {"a fitting profile off the plate", request_with(), pla_slot, json::array({pei_only_pla}), json::object(),
         {nullptr},
         json::parse(R"([{"code":"native_material_plate_incompatible","message":"Source material slot 0 type 'PLA BASIC' does not support selected build plate 'Cool Plate'."}])")},
        {"no fitting profile", request_with(), json::parse(R"([{"name":"x","material_type":"ABS"}])"),
         json::array({generic_pla, other_machine_pla}), json::object(), {nullptr},
         json::parse(R"([{"code":"native_material_unavailable","message":"no available native filament profile matches source material slot 0 type 'ABS'; select a compatible native_filament_profile_names entry"}])")},
        {"an explicit profile of another family", request_with({{"native_filament_profile_names", {"Generic PETG @printer A"}}}),
         pla_slot, json::array({generic_pla, generic_petg}), json::object(), {nullptr},
         json::parse(R"([{"code":"native_material_selection_invalid","message":"Selected native filament profile 'Generic PETG @printer A' does not match this machine and material; select a compatible native preset."}])")},
        {"an explicit profile that is not offered", request_with({{"native_filament_profile_names", {"Nowhere PLA"}}}),
         pla_slot, json::array({generic_pla}), json::object(), {nullptr},
         json::parse(R"([{"code":"native_material_selection_invalid","message":"Selected native filament profile 'Nowhere PLA' does not match this machine and material; select a compatible native preset."}])")},
        {"an explicit profile of another machine",
         request_with({{"native_filament_profile_names", {"Generic PLA @printer B"}}}), pla_slot,
         json::array({generic_pla, other_machine_pla}), json::object(), {nullptr},
         json::parse(R"([{"code":"native_material_selection_invalid","message":"Selected native filament profile 'Generic PLA @printer B' does not match this machine and material; select a compatible native preset."}])")},
        {"an explicit profile off the plate",
         request_with({{"native_filament_profile_names", {"Generic PLA Cool-Free @printer A"}}}), pla_slot,
         json::array({generic_pla, pei_only_pla}), json::object(), {nullptr},
         json::parse(R"([{"code":"native_material_plate_incompatible","message":"Native filament profile 'Generic PLA Cool-Free @printer A' does not support selected build plate 'Cool Plate'."}])")},
        {"an explicit profile in a source material", request_with(),
         json::parse(R"([{"name":"PLA Basic","native_filament_profile_name":"Generic PLA @printer A"}])"),
         json::array({generic_pla, basic_pla}), json::object(), {"Generic PLA @printer A"}, json::array()},
        {"PLA does not take a PETG-CF profile, PETG-CF takes its own", request_with(),
         json::parse(R"([{"name":"PLA"},{"name":"PETG-CF"}])"), json::array({petg_cf, generic_pla, generic_petg}),
         json::object(), {"Generic PLA @printer A", "Generic PETG-CF @printer A"}, json::array()},
        {"an untyped slot takes its type from its default profile", request_with(), json::parse(R"([{}])"),
         json::array({generic_petg, generic_pla, basic_pla}), {{"default_filament_profile_names", {"Generic PLA @printer A"}}},
         {"Generic PLA @printer A"}, json::array()},
        {"one default serves three slots; two defaults leave slot 2 with entry 0", request_with(),
         json::parse(R"([{},{},{}])"), json::array({generic_petg, generic_pla}),
         {{"default_filament_profile_names", {"Generic PLA @printer A", "Generic PETG @printer A"}}},
         {"Generic PLA @printer A", "Generic PETG @printer A", "Generic PLA @printer A"}, json::array()},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case title, since all cases share one test body.
        SCOPED_TRACE(c.title);
        const json result = select(c.request, c.source_materials, c.profiles, c.options);
        EXPECT_EQ(selected_names(result), c.selected);
        // ready must be true exactly when no issues are expected.
        EXPECT_EQ(result.at("ready"), c.issues.empty());
        // ASSERT rather than EXPECT, so a size mismatch ends the test before the loop below
        // indexes past the end of either issues array.
        ASSERT_EQ(result.at("issues").size(), c.issues.size());
        for (std::size_t i = 0; i < c.issues.size(); ++i) {
            EXPECT_EQ(result.at("issues").at(i).at("code"), c.issues.at(i).at("code"));
            EXPECT_EQ(result.at("issues").at(i).at("message"), c.issues.at(i).at("message"));
        }
    }
}

// Slot 0 resolves to generic_petg and raises no issue. Slot 1's type " pla " is trimmed and
// upper-cased to "PLA", both in the issue and in the slot's own entry. Its only PLA profile is
// pei_only_pla, so the single issue is a plate issue for index 1.
TEST(MaterialSelection, IssueCarriesTheSlotAndThePlate) {
    // Has no project_value, so the expected message names the plate by its uid 'plate:cool'.
    const json plate_without_name = {{"build_plate_uid", "plate:cool"}};
    const json result = select(request_with(), json::parse(R"([{"name":"PETG Basic"},{"name":"Silk","material_type":" pla "}])"),
                               json::array({generic_petg, pei_only_pla}), json::object(), json::object(),
                               plate_without_name);
    EXPECT_EQ(result.at("issues"), json::parse(R"([{"code":"native_material_plate_incompatible",
        "message":"Source material slot 1 type 'PLA' does not support selected build plate 'plate:cool'.",
        "material_index":1,"material_name":"Silk","material_type":"PLA","build_plate_uid":"plate:cool"}])"));
    EXPECT_EQ(result.at("materials").at(1).at("material_type"), "PLA");
}

// For each plate, every slot needs some fitting profile that lists that plate. Here the PLA slot
// only has pei_only_pla, so cool is false and pei is true.
TEST(MaterialSelection, ABuildPlateIsCompatibleWhenEverySlotHasAProfileForIt) {
    const json slots = json::parse(R"([{"name":"PLA Basic"},{"name":"PETG Basic"}])");
    const json result = select(request_with(), slots, json::array({pei_only_pla, generic_petg}));
    EXPECT_EQ(result.at("build_plates").at(0).at("compatible"), false);
    EXPECT_EQ(result.at("build_plates").at(1).at("compatible"), true);
    // A slot with no fitting profile makes every plate incompatible.
    const json none = select(request_with(), slots, json::array({generic_petg}));
    EXPECT_EQ(none.at("build_plates").at(0).at("compatible"), false);
    EXPECT_EQ(none.at("build_plates").at(1).at("compatible"), false);
    // A usable explicit profile alone decides its slot's plates.
    const json chosen = select(request_with({{"native_filament_profile_names", {"Generic PLA Cool-Free @printer A"}}}),
                               json::parse(R"([{"name":"PLA Basic"}])"), json::array({generic_pla, pei_only_pla}));
    EXPECT_EQ(chosen.at("build_plates").at(0).at("compatible"), false);
    EXPECT_EQ(chosen.at("build_plates").at(1).at("compatible"), true);
}

// The unnamed PLA profile lists only plate:pei. If its empty name were matched as the slot's
// explicit choice, plate 0 would turn incompatible. The expectations require generic_pla to be
// chosen and plate 0 to stay compatible.
TEST(MaterialSelection, ASlotWithoutExplicitChoiceHasNoExplicitProfileEvenForAnEmptyName) {
    // A retained source slot may be named by an empty filament_settings_id.
    const json unnamed = profile("", "PLA", {"plate:pei"});
    const json result = select(request_with(), json::parse(R"([{"name":"PLA Basic"}])"),
                               json::array({unnamed, generic_pla}));
    EXPECT_EQ(selected_names(result), std::vector<json>({"Generic PLA @printer A"}));
    EXPECT_EQ(result.at("build_plates").at(0).at("compatible"), true);
}

// Bindings match on machine_uid, nozzle_uid and material_uid. The two identical material:pla rows
// still resolve to one profile, and the machine:b row is never used for machine:a. material:twice
// binds two different profiles, so it is ambiguous. A single material_uid serves every slot;
// material_uids gives one per slot.
TEST(MaterialSelection, MaterialIdentitiesResolveThroughTheTargetBindings) {
    const json target = json::parse(R"({"material_bindings":[
        {"machine_uid":"machine:a","nozzle_uid":"nozzle:0.4","material_uid":"material:pla","native_profile_id":"Generic PLA @printer A"},
        {"machine_uid":"machine:a","nozzle_uid":"nozzle:0.4","material_uid":"material:pla","native_profile_id":"Generic PLA @printer A"},
        {"machine_uid":"machine:b","nozzle_uid":"nozzle:0.4","material_uid":"material:petg","native_profile_id":"Generic PETG @printer A"},
        {"machine_uid":"machine:a","nozzle_uid":"nozzle:0.4","material_uid":"material:twice","native_profile_id":"Generic PLA @printer A"},
        {"machine_uid":"machine:a","nozzle_uid":"nozzle:0.4","material_uid":"material:twice","native_profile_id":"Brand PLA Basic @printer A"}]})");
    const json slots = json::parse(R"([{"name":"PLA Basic"},{"name":"PLA Basic"}])");
    const json profiles = json::array({generic_pla, basic_pla});
    EXPECT_EQ(selected_names(select(request_with({{"material_uid", "material:pla"}}), slots, profiles, json::object(), target)),
              std::vector<json>({"Generic PLA @printer A", "Generic PLA @printer A"}));
    // The same resolution through the helper that returns only names, one per slot.
    EXPECT_EQ(explicit_material_profile_names(request_with({{"material_uids", {"material:pla", "material:pla"}}}),
                                              target, slots),
              std::vector<std::string>({"Generic PLA @printer A", "Generic PLA @printer A"}));

    struct Failure {
        json members;
        json source_materials;
        std::string message;
    };
    // A material_uids or native_filament_profile_names count that differs from the slot count
    // fails, and so does a plain string in place of a list. A numeric uid counts as an empty
    // identity. Combining two identity fields fails, including a per-slot
    // native_filament_profile_name alongside material_uid. An empty per-slot name is rejected even
    // when no request field is set.
    const std::vector<Failure> failures = {
        {{{"material_uid", "material:twice"}}, slots, "target has ambiguous native material preset bindings"},
        {{{"material_uid", "material:petg"}}, slots, "target has no exact native material binding for 'material:petg'"},
        {{{"material_uid", ""}}, slots, "material_uid(s) must contain non-empty identities"},
        {{{"material_uids", {"material:pla"}}}, slots, "material_uids must match source_materials slots"},
        {{{"material_uids", "material:pla"}}, slots, "material_uids must match source_materials slots"},
        {{{"material_uids", {"material:pla", 3}}}, slots, "material_uid(s) must contain non-empty identities"},
        {{{"native_filament_profile_names", {"A"}}}, slots, "native_filament_profile_names must match source_materials slots"},
        {{{"native_filament_profile_names", {"A", ""}}}, slots,
         "native_filament_profile_names must contain non-empty preset names"},
        {{{"native_filament_profile_names", {"A", "B"}}, {"material_uid", "material:pla"}}, slots,
         "select native materials through one explicit identity field"},
        {{{"material_uid", "material:pla"}, {"material_uids", {"material:pla", "material:pla"}}}, slots,
         "select native materials through one explicit identity field"},
        {{{"material_uid", "material:pla"}}, json::parse(R"([{"native_filament_profile_name":"A"},{}])"),
         "select native materials through one explicit identity field"},
        {json::object(), json::parse(R"([{"native_filament_profile_name":""},{}])"),
         "native_filament_profile_name must contain a non-empty preset name"},
    };
    for (const Failure& f : failures) {
        // Every failure runs with the same target, so binding-based errors can come from it.
        EXPECT_THROW_MESSAGE(select(request_with(f.members), f.source_materials, profiles, json::object(), target),
                             ProjectSettingsError, f.message);
    }
}

// Only the slot-list and material_type checks yield ProjectSettingsError. The other shape errors
// surface as raw json exceptions: a string slot, a request lacking the machine and nozzle ids,
// array options, a non-list or object-bearing default list, a plate without build_plate_uid, and a
// profile without a name.
TEST(MaterialSelection, MalformedInputFails) {
    const json profiles = json::array({generic_pla});
    const json slots = json::parse(R"([{"name":"PLA"}])");
    // An empty array, an object and null all count as having no selected material.
    for (const json& source_materials : {json::array(), json::object(), json(nullptr)}) {
        EXPECT_THROW_MESSAGE(select(request_with(), source_materials, profiles), ProjectSettingsError,
                             "source_materials must contain at least one selected material");
    }
    EXPECT_THROW_MESSAGE(select(request_with(), json::parse(R"([{"material_type":3}])"), profiles),
                         ProjectSettingsError, "source_materials.material_type must be text");
    EXPECT_THROW(select(request_with(), json::parse(R"(["PLA"])"), profiles), json::type_error);
    EXPECT_THROW(select(json{{"slicer_id", "TestSlicer"}}, slots, profiles), json::out_of_range);
    EXPECT_THROW(select(request_with(), slots, profiles, json::array()), json::type_error);
    EXPECT_THROW(select(request_with(), slots, profiles, {{"default_filament_profile_names", "Generic PLA"}}),
                 json::type_error);
    EXPECT_THROW(select(request_with(), slots, profiles, {{"default_filament_profile_names", {{"a", "b"}}}}),
                 json::type_error);
    EXPECT_THROW(select(request_with(), slots, profiles, json::object(), json::object(), json::object()), json::out_of_range);
    EXPECT_THROW(select(request_with(), slots, json::array({{{"material_type", "PLA"}}})), json::out_of_range);
}

}  // namespace
}  // namespace vornix::detail
