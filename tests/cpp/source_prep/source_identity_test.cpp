/*
 * Unit tests for the source-identity helpers. They cover how a material slot's requested type is
 * read from its name or from an explicit material_type, and how prepare_source_identity fills
 * per-slot profile ids and types from the project's default filament profile. They also cover how
 * a material binding collects managed parameter keys from the target's parameter sets, and how a
 * PLA family phrase in a profile name is swapped for another text. Each test feeds parsed JSON and
 * checks either the returned value or the ProjectSettingsError message.
 */
#include <set>
#include <string>
#include <vector>

#include "data/project_settings_error.hpp"
#include "source_prep/source_identity.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::ProjectSettingsError;
using namespace vornix::detail;

TEST(RequestedMaterialType, ByNameAndByType) {
    struct Case {
        const char* slot;
        const char* type;
    };
    // Name matching ignores case and works on substrings, and PETG is preferred over PLA:
    // "Replacement part" gives PLA Basic because it contains "pla", while "PLA PETG" gives PETG
    // Basic. A non-empty material_type beats the name and is only trimmed, not mapped. An empty or
    // blank material_type yields "" with no fallback, while a null one falls back to the name.
    const std::vector<Case> cases{
        {R"({"name": "Bambu PETG-CF"})", "PETG-CF"},
        {R"({"name": "petg hf black"})", "PETG HF"},
        {R"({"name": "PETG Transparent Blue"})", "PETG Translucent"},
        {R"({"name": "PETG translucent"})", "PETG Translucent"},
        {"{\"name\": \"\xE9\x80\x8F\xE6\x98\x8E PETG\"}", "PETG Translucent"},
        {R"({"name": "PETG"})", "PETG Basic"},
        {R"({"name": "PLA PETG"})", "PETG Basic"},
        {R"({"name": "Matte pla"})", "PLA Basic"},
        {R"({"name": "Replacement part"})", "PLA Basic"},
        {R"({"name": "ABS"})", ""},
        {R"({})", ""},
        {R"({"name": null})", ""},
        {R"({"name": 5})", ""},
        {"{\"name\": \"p\xC3\xA9tg\"}", ""},
        {R"({"name": "PLA", "material_type": " \tpetg \n"})", "petg"},
        {R"({"name": "PLA", "material_type": ""})", ""},
        {R"({"name": "PLA", "material_type": "  "})", ""},
        {R"({"name": "PLA", "material_type": null})", "PLA Basic"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(requested_material_type(json::parse(c.slot)), c.type) << c.slot;
    }
    // A material_type that is neither null nor text is refused rather than ignored. The slot
    // itself must be an object, so a string, array or null slot throws.
    EXPECT_THROW_MESSAGE(requested_material_type(json::parse(R"({"material_type": 5})")), ProjectSettingsError,
                         "source_materials.material_type must be text");
    for (const char* slot : {R"("PLA")", R"(["PLA"])", "null"}) {
        EXPECT_THROW_MESSAGE(requested_material_type(json::parse(slot)), ProjectSettingsError,
                             "each source_materials slot must be an object");
    }
}

TEST(PrepareSourceIdentity, GivesEverySlotTheDefaultProfile) {
    struct Case {
        const char* project;
        const char* request;
        const char* expected;
    };
    // The profile name is copied into filament_settings_id once per requested slot, unless the
    // project already has a filament_vendor array, whose length wins: one slot with three vendors
    // gives three ids. filament_type is added only for a recognised family, so "PLATINUM 1" gets
    // none although it starts with PLA, and an existing filament_type is left as it is. Slot
    // contents are not checked here, so the non-object slot "x" passes.
    const std::vector<Case> cases{
        {R"({"default_filament_profile": "Bambu PLA Basic"})", R"({"source_materials": [{}, {}]})",
         R"({"default_filament_profile": "Bambu PLA Basic", "filament_settings_id": ["Bambu PLA Basic", "Bambu PLA Basic"], "filament_type": ["PLA", "PLA"]})"},
        {R"({"default_filament_profile": ["Generic PETG-CF base"]})", R"({"source_materials": [{}]})",
         R"({"default_filament_profile": ["Generic PETG-CF base"], "filament_settings_id": ["Generic PETG-CF base"], "filament_type": ["PETG-CF"]})"},
        {R"({"default_filament_profile": "Generic PLA-CF"})", R"({"source_materials": [{}]})",
         R"({"default_filament_profile": "Generic PLA-CF", "filament_settings_id": ["Generic PLA-CF"], "filament_type": ["PLA-CF"]})"},
        {R"({"default_filament_profile": "X", "filament_vendor": ["a", "b", "c"]})", R"({"source_materials": [{}]})",
         R"({"default_filament_profile": "X", "filament_vendor": ["a", "b", "c"], "filament_settings_id": ["X", "X", "X"]})"},
        {R"({"default_filament_profile": "Generic PLA"})", R"({"source_materials": []})",
         R"({"default_filament_profile": "Generic PLA", "filament_settings_id": [], "filament_type": []})"},
        {R"({"default_filament_profile": "PLATINUM 1"})", R"({"source_materials": [{}]})",
         R"({"default_filament_profile": "PLATINUM 1", "filament_settings_id": ["PLATINUM 1"]})"},
        {R"({"default_filament_profile": "Generic ASA"})", R"({"source_materials": [{"material_type": " asa "}, "x"]})",
         R"({"default_filament_profile": "Generic ASA", "filament_settings_id": ["Generic ASA", "Generic ASA"], "filament_type": ["ASA", "ASA"]})"},
        {R"({"default_filament_profile": "Generic PLA", "filament_type": "kept"})", R"({"source_materials": [{}]})",
         R"({"default_filament_profile": "Generic PLA", "filament_type": "kept", "filament_settings_id": ["Generic PLA"]})"},
        // Already identified, or merged elsewhere: an unchanged copy.
        {R"({"filament_settings_id": null})", R"({"source_materials": [{}]})", R"({"filament_settings_id": null})"},
        {R"({"nothing": 1})", R"({"merge_sources": []})", R"({"nothing": 1})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(prepare_source_identity(json::parse(c.project), json::parse(c.request)), json::parse(c.expected))
            << c.project;
    }
    // Every project without a usable default profile gets the same message: empty text, an empty
    // array, a non-text value or element, no key at all, or a project that is not an object.
    for (const char* project : {R"({"default_filament_profile": ""})", R"({"default_filament_profile": []})",
                                R"({"default_filament_profile": 5})", R"({"default_filament_profile": [5]})",
                                R"({})", R"(["Generic PLA"])"}) {
        EXPECT_THROW_MESSAGE(prepare_source_identity(json::parse(project), json::parse(R"({"source_materials": []})")),
                             ProjectSettingsError, "source project has no material profile identity");
    }
    // A request with neither source_materials nor merge_sources surfaces as the library's
    // out_of_range, not as a labelled error.
    EXPECT_THROW(prepare_source_identity(json::parse(R"({"default_filament_profile": "P"})"), json::object()),
                 json::out_of_range);
}

// The sets table here is an object, which the library visits in sorted key order a, b, c. All
// three sets name set-pla, and only c has both non-empty managed keys and non-empty
// target_parameters, even though its parameters are a string.
json parameter_target() {
    return json::parse(R"({
      "material_profiles": [
        {"material_profile_key": "pla", "target_parameter_set_key": "set-pla"},
        {"material_profile_key": "petg"}
      ],
      "target_parameter_sets": {
        "a": {"target_parameter_set_key": "set-pla", "managed_parameter_keys": [], "target_parameters": {"x": 1}},
        "b": {"target_parameter_set_key": "set-pla", "managed_parameter_keys": ["k1"], "target_parameters": {}},
        "c": {"target_parameter_set_key": "set-pla", "managed_parameter_keys": ["k2", "k3"], "target_parameters": "x"}
      }
    })");
}

TEST(NativeMaterialParameters, FirstQualifyingParameterSetGivesItsKeys) {
    // Found keys are added to the caller's set, so k0 stays. Set a is skipped for having no
    // managed keys and b for empty parameters, which leaves k2 and k3 from c.
    std::set<std::string> managed{"k0"};
    EXPECT_TRUE(has_native_material_parameters(
        json::parse(R"({"write_policy": "target_native_preset", "material_profile_key": "pla"})"), parameter_target(),
        managed));
    EXPECT_EQ(managed, (std::set<std::string>{"k0", "k2", "k3"}));

    // Each of these returns false and adds nothing: no write_policy, another policy, no profile
    // key, or the petg profile, which names no parameter set.
    for (const char* binding : {R"({"material_profile_key": "pla"})",
                                R"({"write_policy": "preserve", "material_profile_key": "pla"})",
                                R"({"write_policy": "target_native_preset"})",
                                R"({"write_policy": "target_native_preset", "material_profile_key": "petg"})"}) {
        std::set<std::string> none;
        EXPECT_FALSE(has_native_material_parameters(json::parse(binding), parameter_target(), none)) << binding;
        EXPECT_TRUE(none.empty());
    }
    std::set<std::string> none;
    // Without the target's tables the binding carries nothing, and the target is not read at all
    // for another policy.
    EXPECT_FALSE(has_native_material_parameters(
        json::parse(R"({"write_policy": "target_native_preset", "material_profile_key": "pla"})"), json::array(),
        none));
    // A profile entry that is not an object surfaces as the library's type_error rather than a
    // ProjectSettingsError, and so does a non-text write_policy.
    json broken = parameter_target();
    broken["material_profiles"][0] = "pla";
    EXPECT_THROW(has_native_material_parameters(
                     json::parse(R"({"write_policy": "target_native_preset", "material_profile_key": "pla"})"),
                     broken, none),
                 json::type_error);
    EXPECT_THROW(has_native_material_parameters(json::parse(R"({"write_policy": 1})"), broken, none),
                 json::type_error);
}

TEST(SubstitutePlaFamilyName, TableOrderDecides) {
    struct Case {
        const char* name;
        const char* result;
    };
    // Names are trimmed first and matched with case, so "pla basic" stays. Whole phrases such as
    // "PLA Matte" and "PLA-CF" are replaced, and only the first match is replaced ("PLA Silk PLA"
    // gives "R PLA"). A blank name becomes the replacement alone.
    const std::vector<Case> cases{
        {"  Bambu PLA Matte X1C \t", "Bambu R X1C"}, {"Generic PLA", "Generic R"}, {"Generic PETG", "Generic PETG"},
        {" \t ", "R"},                              {"pla basic", "pla basic"},  {"PLA Silk PLA", "R PLA"},
        {"Bambu PLA-CF", "Bambu R"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(substitute_pla_family_name(c.name, "R"), c.result) << c.name;
    }
}

}  // namespace
