/*
 * Tests the bundled native configuration catalog: reading the catalog file at its fixed path under
 * a data root and checking its version, selecting a source by machine and nozzle, building a
 * source's configuration by applying JSON patches along its parent chain onto the catalog base,
 * producing the public listing, and stripping non-physical members from hardware configs for
 * comparison. The NativeCatalog fixture writes each document into a temporary root before reading
 * it. small_catalog has three sources: the first and third share machine and nozzle, and the
 * second names the first as its parent.
 */
#include "prusa/native_catalog.hpp"

#include <gtest/gtest.h>

#include "data/project_settings_error.hpp"
#include "test_support.hpp"

namespace vornix {
namespace {

using nlohmann::json;
using detail::prusa::catalog;
using detail::prusa::comparable_hardware_config;
using detail::prusa::native_source_configuration;
using detail::prusa::read_native_catalog;
using detail::prusa::select_native_source;

// A single-op patch; the add op creates the named print setting or replaces it if present.
json patch_setting(const std::string& name, const json& value) {
    return json::array({{{"op", "add"}, {"path", "/configuration/print_settings/" + name}, {"value", value}}});
}

// A null parent means no config_parent member at all, so the default builds a root source; any
// other value, including 0, is stored.
json source(const std::string& machine, const std::string& nozzle, json patch, json parent = nullptr) {
    json entry = {{"machine_uid", machine}, {"nozzle_uid", nozzle}, {"config_patch", std::move(patch)},
                  {"default_print_profile_name", "0.20mm SPEED"}, {"default_filament_profile_names", {"PLA"}}};
    if (!parent.is_null()) {
        entry["config_parent"] = std::move(parent);
    }
    return entry;
}

// The third source repeats the first one's machine and nozzle, so selection must return the
// earlier source. The second source appends "second" to the list that its parent 0 creates, which
// works only if the parent's patch is applied first.
json small_catalog() {
    return {{"application_version", "3.0.0-alpha12"},
            {"source", {{"vendor", "Test"}}},
            {"base", {{"preset", {{"hw_config", {{"model", "Alpha"}}}}}, {"configuration", {{"print_settings", json::object()}}}}},
            {"sources",
             {source("prusa:alpha", "nozzle:0.4mm", patch_setting("order", json::array({"first"}))),
              source("prusa:alpha", "nozzle:0.6mm",
                     json::array({{{"op", "add"}, {"path", "/configuration/print_settings/order/-"}, {"value", "second"}}}),
                     0),
              source("prusa:alpha", "nozzle:0.4mm", patch_setting("order", "shadowed"))}}};
}

class NativeCatalog : public ::testing::Test {
protected:
    // Writes the document to the catalog path under the temporary root and reads it back, so each
    // test sets the file's content.
    json read(const json& document) {
        root.write_json("prusa-3/catalog.json", document);
        return read_native_catalog(root.path());
    }

    // Gives each test its own data root.
    test::TempDir root;
};

TEST_F(NativeCatalog, ReadsTheFileAtItsFixedPlaceAndChecksItsVersion) {
    EXPECT_EQ(read(small_catalog()), small_catalog());
    // A root without the file yields a ProjectSettingsError rather than a file-system error.
    EXPECT_THROW_MESSAGE(read_native_catalog(root.path() / "elsewhere"), ProjectSettingsError,
                         "PrusaSlicer 3: bundled native configuration catalog is missing");
    // The version must equal the target text exactly. A trailing space, a different suffix or a
    // number are all refused with the same message.
    for (const json& version : {json("3.0.0-alpha12 "), json("3.0.0-alpha11"), json(3)}) {
        json document = small_catalog();
        document["application_version"] = version;
        EXPECT_THROW_MESSAGE(read(document), ProjectSettingsError, "PrusaSlicer 3: catalog version differs from target");
    }
    json unversioned = small_catalog();
    unversioned.erase("application_version");
    // A missing version is a plain out_of_range from the library.
    EXPECT_THROW(read(unversioned), json::out_of_range);
    // Text after the object is a parse error, so the file must hold exactly one JSON value.
    root.write("prusa-3/catalog.json", R"({"application_version": "3.0.0-alpha12"} trailing)");
    EXPECT_THROW(read_native_catalog(root.path()), json::parse_error);
    // Input nested 100000 arrays deep must surface as parse_error.
    root.write("prusa-3/catalog.json", std::string(100000, '[') + std::string(100000, ']'));
    EXPECT_THROW(read_native_catalog(root.path()), json::parse_error);
}

TEST_F(NativeCatalog, SelectsTheFirstSourceOfTheMachineAndNozzleByJsonEquality) {
    const json document = small_catalog();
    // Sources are matched on machine_uid and nozzle_uid by JSON equality, and a reference into the
    // document is returned. The address check proves source 0 is chosen even though source 2 also
    // matches.
    const json& selected = select_native_source(document, {{"machine_uid", "prusa:alpha"}, {"nozzle_uid", "nozzle:0.4mm"}});
    EXPECT_EQ(&selected, &document.at("sources").at(0));
    EXPECT_THROW_MESSAGE(select_native_source(document, {{"machine_uid", "prusa:alpha"}, {"nozzle_uid", "nozzle:0.8mm"}}),
                         ProjectSettingsError, "PrusaSlicer 3: no native configuration for selected machine/nozzle");
    // The string "1" never equals the number 1 under JSON equality, so a numeric request finds
    // nothing.
    json numbered = document;
    numbered["sources"][0]["machine_uid"] = "1";
    EXPECT_THROW_MESSAGE(select_native_source(numbered, {{"machine_uid", 1}, {"nozzle_uid", "nozzle:0.4mm"}}),
                         ProjectSettingsError, "PrusaSlicer 3: no native configuration for selected machine/nozzle");
    // A selection without nozzle_uid throws out_of_range.
    EXPECT_THROW(select_native_source(document, {{"machine_uid", "prusa:alpha"}}), json::out_of_range);
    // Source 0 now fails on machine and also lacks nozzle_uid. The error shows that nozzle_uid is
    // still read from it, so each source scanned needs both keys.
    json incomplete = document;
    incomplete["sources"][0]["machine_uid"] = "prusa:other";
    incomplete["sources"][0].erase("nozzle_uid");
    EXPECT_THROW_PREFIX(
        select_native_source(incomplete, {{"machine_uid", "prusa:alpha"}, {"nozzle_uid", "nozzle:0.4mm"}}),
        json::out_of_range, "[json.exception.out_of_range.403] key 'nozzle_uid' not found");
}

TEST_F(NativeCatalog, AppliesTheParentChainFromTheBaseOn) {
    const json document = small_catalog();
    // Source 0's patch creates order ["first"] on the base, and source 1's "-" append extends it
    // to ["first", "second"]. The preset comes unchanged from the base.
    const json child = native_source_configuration(document, document.at("sources").at(1));
    EXPECT_EQ(child.at("configuration").at("print_settings").at("order"), json::array({"first", "second"}));
    EXPECT_EQ(child.at("preset"), document.at("base").at("preset"));
    // The catalog itself is left as it was.
    EXPECT_EQ(document, small_catalog());
    // A replace op on a path the base lacks makes patching throw out_of_range.
    json missing_path = document;
    missing_path["sources"][0]["config_patch"] =
        json::array({{{"op", "replace"}, {"path", "/configuration/absent"}, {"value", 1}}});
    EXPECT_THROW(native_source_configuration(missing_path, missing_path.at("sources").at(0)), json::out_of_range);
    // An array passed as the source entry throws type_error.
    EXPECT_THROW(native_source_configuration(document, json::array()), json::type_error);
}

TEST_F(NativeCatalog, RefusesParentsThatDoNotPrecedeTheirChild) {
    const std::string message = "PrusaSlicer 3: native configuration parent must precede its child";
    // Negative, huge and fractional parents are judged before any conversion.
    for (const json& parent : {json(1), json(2), json(-1), json(18446744073709551615ULL), json(1.0), json(1e300),
                               json(-0.5)}) {
        json document = small_catalog();
        document["sources"][1]["config_parent"] = parent;
        EXPECT_THROW_MESSAGE(native_source_configuration(document, document.at("sources").at(1)), ProjectSettingsError,
                             message);
    }
    // 0.5 lies in [0, 1), passes the check and then acts as parent 0, giving the same
    // configuration as the integer parent.
    json fractional = small_catalog();
    fractional["sources"][1]["config_parent"] = 0.5;
    EXPECT_EQ(native_source_configuration(fractional, fractional.at("sources").at(1)),
              native_source_configuration(small_catalog(), small_catalog().at("sources").at(1)));
    // Values that are not numbers are not judged at all; reading them as a number throws
    // type_error 302.
    for (const json& parent : {json(true), json("0")}) {
        json document = small_catalog();
        document["sources"][1]["config_parent"] = parent;
        EXPECT_THROW_PREFIX(native_source_configuration(document, document.at("sources").at(1)), json::type_error,
                            "[json.exception.type_error.302] type must be number, but is ");
    }
}

TEST_F(NativeCatalog, PublicCatalogDropsPatchesParentsAndTheBase) {
    root.write_json("prusa-3/catalog.json", small_catalog());
    // The public catalog has exactly six members. schema_version, slicer_id and
    // filament_slot_policy are fixed, while application_version and source are copied from the
    // file.
    const json result = catalog(root.path());
    EXPECT_EQ(result.size(), 6u);
    EXPECT_EQ(result.at("schema_version"), 1);
    EXPECT_EQ(result.at("slicer_id"), "PrusaSlicer");
    EXPECT_EQ(result.at("application_version"), "3.0.0-alpha12");
    EXPECT_EQ(result.at("filament_slot_policy"), "preserve_native_capacity");
    EXPECT_EQ(result.at("source"), small_catalog().at("source"));
    ASSERT_EQ(result.at("sources").size(), 3u);
    // Every source loses config_patch and config_parent but keeps its other members, such as the
    // default profile names; the base is not copied.
    for (const auto& entry : result.at("sources")) {
        EXPECT_FALSE(entry.contains("config_patch") || entry.contains("config_parent"));
        EXPECT_EQ(entry.at("default_print_profile_name"), "0.20mm SPEED");
    }
    // An empty sources list passes through as an empty array.
    json empty = small_catalog();
    empty["sources"] = json::array();
    root.write_json("prusa-3/catalog.json", empty);
    EXPECT_EQ(catalog(root.path()).at("sources"), json::array());
    // A source that is not an object fails when its patch member is erased, with type_error 307.
    empty["sources"] = json::array({7});
    root.write_json("prusa-3/catalog.json", empty);
    EXPECT_THROW_PREFIX(catalog(root.path()), json::type_error, "[json.exception.type_error.307] cannot use erase() with");
}

TEST(NativeHardwareComparison, IgnoresIdentityAndLoadedMaterials) {
    // Two configs that differ only in config_id and a sub-tool's slicer_material compare equal
    // once stripped.
    const json first = json::parse(R"({"config_id": "a", "model": "MK4S", "tool_count": 1, "sheet": {"type": "satin"},
        "tools": {"0": {"features": {"nozzle_diameter": 0.4}, "feeder": {"slot_count": 1}},
                  "0.0": {"slicer_material": "PLA", "material_package_instance": 3}}})");
    json second = first;
    second["config_id"] = "b";
    second["tools"]["0.0"]["slicer_material"] = "PETG";
    EXPECT_EQ(comparable_hardware_config(first), comparable_hardware_config(second));
    // A sub-tool that held only material members becomes an empty object.
    EXPECT_EQ(comparable_hardware_config(first).at("tools").at("0.0"), json::object());
    // A different nozzle diameter is physical and stays visible.
    second["tools"]["0"]["features"]["nozzle_diameter"] = 0.6;
    EXPECT_NE(comparable_hardware_config(first), comparable_hardware_config(second));
    // A tool that is not an object fails on erase with type_error 307, and a config without tools
    // throws out_of_range.
    EXPECT_THROW_PREFIX(comparable_hardware_config({{"tools", {{"0", 1}}}}), json::type_error,
                        "[json.exception.type_error.307] cannot use erase() with number");
    EXPECT_THROW(comparable_hardware_config(json::object()), json::out_of_range);
}

}  // namespace
}  // namespace vornix
