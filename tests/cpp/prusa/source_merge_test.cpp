/*
 * Exercises the merge of several material sources into one normalised native project and the
 * derivation of per-object process overrides. Each test starts from merge_base(), the normalised
 * fixture container, and calls merge(), which wraps the sources under merge_sources and passes the
 * fixed process contract from merge_target(). The first source must carry no project_settings and
 * is merged against the base project itself, while each later source brings its own container. The
 * tests check the returned merged_slots and source_slot_mappings, and the in-place edits to
 * colours, materials, tools, filament settings and the flushing matrix. Refusals are checked by
 * exact ProjectSettingsError messages with their common prefix, and malformed members by the JSON
 * library's own exceptions.
 */
#include <functional>
#include <string>
#include <utility>

#include "data/project_settings_error.hpp"
#include "prusa/native_project.hpp"
#include "prusa/native_project_fixture.hpp"
#include "prusa/source_merge.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::ProjectSettingsError;
using vornix::detail::prusa::merge_native_sources;
using vornix::detail::prusa::merged_object_overrides;
using vornix::detail::prusa::normalized_project;

// The fixture's container with two equal tools, tool 0 loaded with a
// material, and a 2x2 flushing matrix: a source that merges with itself.
json source_container() {
    // Tool 1 takes tool 0's features so both tools count as the same physical nozzle; otherwise
    // moving a slot from one tool to the other would be refused, as SlotsKeepTheirPhysicalNozzle
    // shows.
    json container = vornix::test::native_container();
    json& tools = container["preset"]["hw_config"]["tools"];
    tools["1"]["features"] = tools["0"]["features"];
    tools["0"]["slicer_material"] = "pla-id";
    tools["0"]["material_package_instance"] = {{"spool", 0}};
    // The two off-diagonal volumes differ (12 and 21), so a swap of the two slots shows up as an
    // exchange of these entries.
    container["configuration"]["project_settings"]["wiping_volumes_matrix"] = {0, 12, 21, 0};
    return container;
}

// Later sources pass either the raw source_container() or, where bed fields matter, a normalised
// project like this one.
json merge_base() { return normalized_project(source_container()); }

// Normalised projects keep their settings under config_containers; these helpers reach the first
// container through a non-const operator[], which creates any missing key instead of throwing.
json& container_of(json& project) { return project["config_containers"][0]; }
json& filament_settings(json& project) { return container_of(project)["configuration"]["filament_settings"]; }
json& project_settings(json& project) { return container_of(project)["configuration"]["project_settings"]; }

// The contract gives each field's allowed override levels: perimeters may become an object value,
// layer_height lives only at printer level and so is project-wide, and retract_length is per tool
// but may collapse to one object value.
json merge_target() {
    return json::parse(R"({"process_settings_contract": {"fields": {
        "perimeters": {"type": "Int", "overrides_in": ["Object", "Print"]},
        "layer_height": {"type": "Float", "overrides_in": ["Printer"]},
        "retract_length": {"type": "Float", "overrides_in": ["Tool", "Object"]}}}})");
}

// material_id and preview_color derive from the name, so two slots with one name agree on
// identity; no source_slot_index is set, leaving the merge to choose it.
json slot(int id, const std::string& name) {
    return {{"source_slot_id", id}, {"slot_name", name}, {"material_id", "m-" + name}, {"preview_color", "#FF0000"}};
}

// The explicit index is the slot's position in its source's native palette, independent of its id.
json slot_at(int id, int index, const std::string& name) {
    json entry = slot(id, name);
    entry["source_slot_index"] = index;
    return entry;
}

// project is edited in place; the return value holds only the merged slots and the per-source
// mappings.
json merge(json& project, const json& sources) {
    return merge_native_sources(project, {{"merge_sources", sources}}, merge_target());
}

TEST(NativeSourceMerge, OneSourceOnTheBaseProject) {
    json project = merge_base();
    // A lone first source has no project_settings, so its slot is read from the base project.
    const json result = merge(project, json::array({{{"source_id", "a"}, {"slots", {slot(0, "PLA")}}}}));
    EXPECT_EQ(result, json::parse(R"({
        "merged_slots": [{"slot_id": 0, "slot_name": "PLA", "material_id": "m-PLA", "preview_color": "#FF0000"}],
        "source_slot_mappings": [{"source_id": "a", "slots": [
            {"source_slot_id": 0, "source_slot_index": 0, "output_slot_id": 0, "output_slot_index": 0}]}]})"));
    // Checked separately because json equality treats signed and unsigned numbers of equal value
    // as equal.
    EXPECT_TRUE(result["merged_slots"][0]["slot_id"].is_number_unsigned());
    // Only output index 0 is written; the unused second entry stays #000000.
    EXPECT_EQ(project_settings(project)["extruder_colour"], json({"#FF0000", "#000000"}));
    EXPECT_EQ(filament_settings(project)["filament_colour"], json({"#FF0000", "#000000"}));
    // An identity mapping of slot 0 leaves the flushing matrix as it was.
    EXPECT_EQ(project_settings(project)["wiping_volumes_matrix"], json({0, 12, 21, 0}));
    EXPECT_EQ(container_of(project)["preset"]["materials"], source_container()["preset"]["materials"]);
}

TEST(NativeSourceMerge, SlotsTakeOutputPositionsInIdOrder) {
    json project = merge_base();
    // A base matrix that is no square leaves flushing volumes alone.
    project_settings(project)["wiping_volumes_matrix"] = {0, 1, 2};
    // Source b has a different material on tool 0, no spool package, and its own temperatures.
    json other = source_container();
    other["preset"]["materials"][0] = {{"name", "Other"}, {"id", "other"}};
    other["preset"]["hw_config"]["tools"]["0"]["slicer_material"] = "other-id";
    other["preset"]["hw_config"]["tools"]["0"].erase("material_package_instance");
    other["configuration"]["filament_settings"]["temperature"] = {205, 250};
    // Extruder colours differ from the base, yet the merge accepts this, so colours are not among
    // the project-wide settings compared.
    other["configuration"]["project_settings"]["extruder_colour"] = {"#000000", "#000000"};
    const json result = merge(project, json::array({
        {{"source_id", "a"}, {"slots", {slot_at(7, 1, "PETG")}}},
        {{"source_id", "b"}, {"project_settings", other}, {"slots", {slot(3, "Other")}}},
    }));
    // Merged slots are ordered by output id, 3 before 7, whatever the order of the sources.
    EXPECT_EQ(result["merged_slots"][0]["slot_id"], 3);
    EXPECT_EQ(result["merged_slots"][1]["slot_id"], 7);
    // Mappings stay in source order: a's slot 7 ends at output index 1 and b's slot 3 at output
    // index 0.
    EXPECT_EQ(result["source_slot_mappings"][0]["slots"][0]["output_slot_index"], 1);
    EXPECT_EQ(result["source_slot_mappings"][1]["slots"][0]["output_slot_index"], 0);
    EXPECT_EQ(result["source_slot_mappings"][1]["slots"][0]["output_slot_id"], 3);
    // Materials follow their slots: b's material at output 0, the base's PETG (from index 1) at
    // output 1.
    EXPECT_EQ(container_of(project)["preset"]["materials"][0]["id"], "other");
    EXPECT_EQ(container_of(project)["preset"]["materials"][1]["id"], "petg");
    // Output 0 takes b's index-0 value 205; output 1 takes the base's index-1 value 240, so b's
    // 250 is dropped.
    EXPECT_EQ(filament_settings(project)["temperature"], json({205, 240}));
    EXPECT_EQ(filament_settings(project)["filament_type"], json({"PLA", "PETG"}));
    // Tool 0 is copied from b, including its missing package; tool 1 comes from the base, which
    // has no slicer_material there.
    const json& tools = container_of(project)["preset"]["hw_config"]["tools"];
    EXPECT_EQ(tools["0"]["slicer_material"], "other-id");
    EXPECT_FALSE(tools["0"].contains("material_package_instance"));
    EXPECT_FALSE(tools["1"].contains("slicer_material"));
    // The 3-entry base matrix is not a square, so it stays untouched; a non-square matrix in a
    // later source is refused instead.
    EXPECT_EQ(project_settings(project)["wiping_volumes_matrix"], json({0, 1, 2}));
}

TEST(NativeSourceMerge, FlushingVolumesFollowTheirSlots) {
    json project = merge_base();
    // Swapping the two indices permutes rows and columns, so the volume at [0][1] becomes the old
    // [1][0]: {0, 12, 21, 0} turns into {0, 21, 12, 0}.
    merge(project, json::array({{{"source_id", "a"}, {"slots", {slot_at(0, 1, "PETG"), slot_at(1, 0, "PLA")}}}}));
    EXPECT_EQ(project_settings(project)["wiping_volumes_matrix"], json({0, 21, 12, 0}));
    // PETG, taken from source index 1, now sits at output index 0.
    EXPECT_EQ(container_of(project)["preset"]["materials"][0]["id"], "petg");

    // Each source knows only its own slot, so nothing tells how to flush
    // from one to the other.
    project = merge_base();
    EXPECT_THROW_MESSAGE(merge(project, json::array({
                                            {{"source_id", "a"}, {"slots", {slot_at(0, 0, "PLA")}}},
                                            {{"source_id", "b"},
                                             {"project_settings", source_container()},
                                             {"slots", {slot_at(1, 1, "PETG")}}},
                                        })),
                         ProjectSettingsError,
                         "PrusaSlicer 3: merged material transition has no source value; provide a source with the "
                         "complete palette");
}

TEST(NativeSourceMerge, SharedSlotIdsMustAgree) {
    json project = merge_base();
    // Source b differs only in extruder colours, which the merge accepts.
    json same = source_container();
    same["configuration"]["project_settings"]["extruder_colour"] = {"#FFFFFF", "#FFFFFF"};
    // A changed slot_name alone is no conflict; the later source's name is kept.
    json renamed = slot(3, "first");
    renamed["slot_name"] = "second";
    const json result = merge(project, json::array({
                                           {{"source_id", "a"}, {"slots", {slot(3, "first")}}},
                                           {{"source_id", "b"}, {"project_settings", same}, {"slots", {renamed}}},
                                       }));
    // The shared id 3 collapses into one merged slot that both mappings point to.
    EXPECT_EQ(result["merged_slots"].size(), 1u);
    EXPECT_EQ(result["merged_slots"][0]["slot_name"], "second");
    EXPECT_EQ(result["source_slot_mappings"][1]["slots"][0]["output_slot_index"], 0);

    // change may edit the source container or the entry; the container is attached afterwards, so
    // both kinds of edit reach the merge.
    struct Conflict {
        std::function<void(json&, json&)> change;
        const char* message;
    };
    // The first three alter slot 3's identity (its filament type at index 0, material_id,
    // preview_color); the last changes the index-0 self-transition volume, which both sources hold
    // for the shared slot and must agree on.
    const Conflict conflicts[] = {
        {[](json& source, json&) { source["configuration"]["filament_settings"]["filament_type"][0] = "PETG"; },
         "merged material slot has conflicting identity or native tuning: 3"},
        {[](json&, json& entry) { entry["slots"][0]["material_id"] = "m-other"; },
         "merged material slot has conflicting identity or native tuning: 3"},
        {[](json&, json& entry) { entry["slots"][0]["preview_color"] = "#00FF00"; },
         "merged material slot has conflicting identity or native tuning: 3"},
        {[](json& source, json&) { source["configuration"]["project_settings"]["wiping_volumes_matrix"][0] = 5; },
         "merged wiping transition has conflicting native values"},
    };
    for (const Conflict& conflict : conflicts) {
        SCOPED_TRACE(conflict.message);
        json source = source_container();
        json entry = {{"source_id", "b"}, {"slots", {slot(3, "first")}}};
        conflict.change(source, entry);
        entry["project_settings"] = source;
        // A fresh base each round, because a merge edits the project in place.
        project = merge_base();
        EXPECT_THROW_MESSAGE(merge(project, json::array({{{"source_id", "a"}, {"slots", {slot(3, "first")}}}, entry})),
                             ProjectSettingsError, std::string("PrusaSlicer 3: ") + conflict.message);
    }
}

TEST(NativeSourceMerge, RefusesSourcesInCheckOrder) {
    struct Refused {
        const char* label;
        // Sources are built inside the loop so each case gets its own JSON.
        std::function<json()> sources;
        const char* message;
    };
    // Source a uses the base with slot 0; source b carries a modified raw container and by default
    // one slot with id 1.
    const auto with_source = [](const std::function<void(json&)>& change, json slots = json::array({slot(1, "b")})) {
        json source = source_container();
        change(source);
        return json::array({{{"source_id", "a"}, {"slots", {slot(0, "a")}}},
                            {{"source_id", "b"}, {"project_settings", source}, {"slots", std::move(slots)}}});
    };
    // Like with_source, but b's settings are a normalised project, so bed fields under
    // config_containers can be altered.
    const auto full_project = [](const std::function<void(json&)>& change) {
        json source = merge_base();
        change(source);
        return json::array({{{"source_id", "a"}, {"slots", {slot(0, "a")}}},
                            {{"source_id", "b"}, {"project_settings", source}, {"slots", {slot(1, "b")}}}});
    };
    // A single first source, so only the slot checks against the base project apply.
    const auto one_source = [](json slots) { return json::array({{{"source_id", "a"}, {"slots", std::move(slots)}}}); };
    const Refused cases[] = {
        {"no sources", [] { return json::array(); }, "merge_sources must be a nonempty array"},
        {"sources object", [] { return json::object({{"a", 1}}); }, "merge_sources must be a nonempty array"},
        {"first with project",
         [] { return json::array({{{"source_id", "a"}, {"project_settings", source_container()}, {"slots", {slot(0, "a")}}}}); },
         "first merge source uses the base project; later sources require project_settings"},
        {"second without project",
         [] { return json::array({{{"source_id", "a"}, {"slots", {slot(0, "a")}}}, {{"source_id", "b"}, {"slots", {slot(1, "b")}}}}); },
         "first merge source uses the base project; later sources require project_settings"},
        {"other nozzle",
         [&] { return with_source([](json& s) { s["preset"]["hw_config"]["tools"]["1"]["features"]["nozzle_diameter"] = "0.6"; }); },
         "merged sources have different physical hardware or printer settings"},
        {"other printer settings",
         [&] { return with_source([](json& s) { s["configuration"]["printer_settings"]["max_print_height"] = 300; }); },
         "merged sources have different physical hardware or printer settings"},
        {"other project setting",
         [&] { return with_source([](json& s) { s["configuration"]["project_settings"]["multimaterial_purging"] = 1; }); },
         "merged sources have different project-wide settings"},
        {"two beds", [&] { return full_project([](json& s) { s["config_containers"][0]["beds"].push_back(json::object()); }); },
         "merged sources require one bed per configuration"},
        {"no bed", [&] { return full_project([](json& s) { s["config_containers"][0]["beds"] = nullptr; }); },
         "merged sources require one bed per configuration"},
        {"bed G-code",
         [&] { return full_project([](json& s) { s["config_containers"][0]["beds"][0]["custom_gcode"] = "M600"; }); },
         "merged sources have different bed custom G-code"},
        {"printer-wide process setting",
         [&] { return with_source([](json& s) { s["configuration"]["print_settings"]["layer_height"] = 0.3; }); },
         "merged process difference is project-wide: layer_height"},
        {"empty source id",
         [] { return json::array({{{"source_id", ""}, {"slots", {slot(0, "a")}}}}); },
         "merge source IDs must be nonempty and unique"},
        {"repeated source id",
         [&] {
             // Both sources end up with the id "a".
             json sources = with_source([](json&) {});
             sources[1]["source_id"] = "a";
             return sources;
         },
         "merge source IDs must be nonempty and unique"},
        {"no slots", [&] { return one_source(json::array()); }, "each merge source requires material slots"},
        {"negative slot id", [&] { return one_source(json::array({slot(-1, "a")})); }, "slot index must be a nonnegative integer"},
        {"fractional slot index",
         [&] {
             json entry = slot(0, "a");
             // 1.5 is a number but not an integer, so the index check refuses it.
             entry["source_slot_index"] = 1.5;
             return one_source(json::array({entry}));
         },
         "slot index must be a nonnegative integer"},
        {"repeated slot id", [&] { return one_source({slot_at(0, 0, "a"), slot_at(0, 1, "b")}); },
         "duplicate source slot mapping"},
        {"repeated slot index", [&] { return one_source({slot_at(0, 0, "a"), slot_at(1, 0, "b")}); },
         "duplicate source slot mapping"},
        {"implicit index repeated", [&] { return one_source({slot(0, "a"), slot_at(1, 0, "b")}); },
         "duplicate source slot mapping"},
        {"slot beyond the hardware", [&] { return one_source(json::array({slot_at(0, 2, "a")})); },
         "source material index exceeds native hardware capacity"},
        {"three slots on two", [&] { return with_source([](json&) {}, {slot_at(1, 0, "b"), slot_at(2, 1, "c")}); },
         "merged materials exceed native hardware capacity"},
        {"source matrix no square",
         [&] { return with_source([](json& s) { s["configuration"]["project_settings"]["wiping_volumes_matrix"] = {0, 1, 2}; }); },
         "native wiping matrix has an inconsistent shape"},
        {"source matrix too small",
         [&] { return with_source([](json& s) { s["configuration"]["project_settings"]["wiping_volumes_matrix"] = {0}; }); },
         "native wiping matrix has an inconsistent shape"},
    };
    // Each case gets a fresh base, since a failed merge may already have edited the project.
    for (const Refused& refused : cases) {
        SCOPED_TRACE(refused.label);
        json project = merge_base();
        EXPECT_THROW_MESSAGE(merge(project, refused.sources()), ProjectSettingsError,
                             std::string("PrusaSlicer 3: ") + refused.message);
    }
}

TEST(NativeSourceMerge, SlotsKeepTheirPhysicalNozzle) {
    // The fixture's tools carry nozzles of different sizes.
    const auto two_nozzles = [](bool with_extruder_colour) {
        json project = normalized_project(vornix::test::native_container());
        // An empty base matrix lets the successful merge below pass the flushing step.
        project_settings(project)["wiping_volumes_matrix"] = json::array();
        if (!with_extruder_colour) {
            project_settings(project).erase("extruder_colour");
        }
        return project;
    };
    const auto one_source = [](json slots) { return json::array({{{"source_id", "a"}, {"slots", std::move(slots)}}}); };
    // A slot's nozzle is checked before its colour is written, so a project
    // without extruder colours still names the nozzle.
    for (const bool with_extruder_colour : {true, false}) {
        SCOPED_TRACE(with_extruder_colour);
        json project = two_nozzles(with_extruder_colour);
        // Slot 0 from source index 1 would land on tool 0, whose nozzle differs from tool 1's.
        EXPECT_THROW_MESSAGE(merge(project, one_source(json::array({slot_at(0, 1, "PETG")}))), ProjectSettingsError,
                             "PrusaSlicer 3: merged material remapping changes physical nozzle features");
    }
    json project = two_nozzles(false);
    // The identity mapping passes the nozzle check and then reads extruder_colour through at(),
    // which throws the library's missing-key error.
    EXPECT_THROW_PREFIX(merge(project, one_source({slot_at(0, 0, "PLA"), slot_at(1, 1, "PETG")})), json::out_of_range,
                        "[json.exception.out_of_range.403] key 'extruder_colour' not found");
    project = two_nozzles(true);
    // With extruder colours present the same identity merge succeeds.
    merge(project, one_source({slot_at(0, 0, "PLA"), slot_at(1, 1, "PETG")}));
}

TEST(NativeSourceMerge, MalformedMembersFailWithTheLibraryErrors) {
    json project = merge_base();
    // Without merge_sources the failure is the library's missing-key error, not a
    // ProjectSettingsError.
    EXPECT_THROW_PREFIX(merge_native_sources(project, json::object(), merge_target()), json::out_of_range,
                        "[json.exception.out_of_range.403] key 'merge_sources' not found");
    // A numeric source_id raises the library's type_error before the nonempty-and-unique check is
    // reached.
    EXPECT_THROW_PREFIX(merge(project, json::array({{{"source_id", 1}, {"slots", {slot(0, "a")}}}})), json::type_error,
                        "[json.exception.type_error.303]");
    json unnamed = slot(0, "a");
    unnamed.erase("slot_name");
    EXPECT_THROW_PREFIX(merge(project, json::array({{{"source_id", "a"}, {"slots", {unnamed}}}})), json::out_of_range,
                        "[json.exception.out_of_range.403] key 'slot_name' not found");
    project = merge_base();
    // The base matrix is read with at(), so removing it fails with the missing-key error.
    project_settings(project).erase("wiping_volumes_matrix");
    EXPECT_THROW_PREFIX(merge(project, json::array({{{"source_id", "a"}, {"slots", {slot(0, "a")}}}})),
                        json::out_of_range, "[json.exception.out_of_range.403] key 'wiping_volumes_matrix' not found");
}

TEST(MergedObjectOverrides, TurnsProcessDifferencesIntoObjectValues) {
    const json base = merge_base();
    // Identical projects produce no overrides.
    EXPECT_EQ(merged_object_overrides(base, base, merge_target()), json::object());

    json source = merge_base();
    json& print = container_of(source)["configuration"]["print_settings"];
    // wipe_tower_width differs too but is neither reported nor refused, unlike infill below.
    print["perimeters"] = 3;
    print["wipe_tower_width"] = 99;
    container_of(source)["configuration"]["toolprint_settings"]["retract_length"] = {1.0, 1.0};
    // perimeters allows Object and becomes 3; the per-tool retract_length array with equal entries
    // collapses to the single value 1.0.
    EXPECT_EQ(merged_object_overrides(source, base, merge_target()), json({{"perimeters", 3}, {"retract_length", 1.0}}));

    struct Refused {
        const char* section;
        const char* key;
        json value;
        const char* message;
    };
    // layer_height allows only Printer; infill is not in the contract; retract_length fails as a
    // differing array, an empty array with no single value, and a scalar that is no per-tool
    // array.
    const Refused cases[] = {
        {"print_settings", "layer_height", 0.3, "merged process difference is project-wide: layer_height"},
        {"print_settings", "infill", 5, "merged process difference cannot be represented per object: infill"},
        {"toolprint_settings", "retract_length", {0.4, 0.6},
         "different per-tool process values cannot become one object override: retract_length"},
        {"toolprint_settings", "retract_length", json::array(),
         "different per-tool process values cannot become one object override: retract_length"},
        {"toolprint_settings", "retract_length", 0.4,
         "different per-tool process values cannot become one object override: retract_length"},
    };
    for (const Refused& refused : cases) {
        SCOPED_TRACE(refused.key);
        source = merge_base();
        container_of(source)["configuration"][refused.section][refused.key] = refused.value;
        EXPECT_THROW_MESSAGE(merged_object_overrides(source, base, merge_target()), ProjectSettingsError,
                             std::string("PrusaSlicer 3: ") + refused.message);
    }
    source = merge_base();
    container_of(source)["configuration"]["print_settings"]["perimeters"] = 3;
    // With a difference present the contract is needed, and an empty target fails on its missing
    // key.
    EXPECT_THROW_PREFIX(merged_object_overrides(source, base, json::object()), json::out_of_range,
                        "[json.exception.out_of_range.403] key 'process_settings_contract' not found");
}

}  // namespace
