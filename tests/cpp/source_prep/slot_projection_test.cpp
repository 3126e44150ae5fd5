/*
 * Tests the helpers that map a source project's filament slots onto an output palette.
 * decide_filament_slot_mode chooses compact or preserved numbering. source_slot_colour and
 * default_source_slot pick per-slot defaults. project_filament_source_slots rewrites per-slot
 * arrays, the flush matrix and the difference list from the selected source slots.
 * resize_filament_arrays_to_palette cuts or refills arrays to a palette size. The projection tests
 * rewrite a copy of a source while reading an untouched one, and they expect the copy unchanged
 * when a selection is refused.
 */
#include <string>
#include <vector>

#include "data/project_settings_error.hpp"
#include "source_prep/slot_projection.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::ProjectSettingsError;
using namespace vornix::detail;

json parse(const char* text) { return json::parse(text); }

TEST(SlotMode, DecidesCompactOrPreservedNumbering) {
    const json three_slots = parse(R"({"filament_type": ["PLA", "PLA", "PLA"]})");
    struct Case {
        const char* request;
        const char* slicer;
        std::size_t palette;
        bool compact;
    };
    // Without a mode, numbering is compact unless source_profile.registry is true and the palette
    // is smaller than the source's three slots, and even then only for the first slicer id; the
    // other id stays compact. An explicit "compact" wins over preserve_source_material_settings,
    // while "auto" with that flag set preserves. "preserve" holds even for a palette of five.
    const std::vector<Case> cases{
        {R"({})", "OrcaSlicer", 2, true},
        {R"({"filament_slot_mode": "compact", "preserve_source_material_settings": true})", "OrcaSlicer", 2, true},
        {R"({"filament_slot_mode": "preserve"})", "OrcaSlicer", 5, false},
        {R"({"filament_slot_mode": "auto", "preserve_source_material_settings": true})", "OrcaSlicer", 2, false},
        {R"({"source_profile": {"registry": true}})", "OrcaSlicer", 2, false},
        {R"({"source_profile": {"registry": true}})", "OrcaSlicer", 3, true},
        {R"({"source_profile": {"registry": true}})", "FlashStudio", 2, true},
        {R"({"source_profile": {"registry": false}})", "OrcaSlicer", 2, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decide_filament_slot_mode(three_slots, parse(c.request), c.slicer, c.palette), c.compact)
            << c.request << " " << c.slicer << " " << c.palette;
    }
    // Mode strings are case-sensitive, so "Compact" is invalid.
    EXPECT_THROW_MESSAGE(decide_filament_slot_mode(three_slots, parse(R"({"filament_slot_mode": "Compact"})"),
                                                   "OrcaSlicer", 2),
                         ProjectSettingsError, "invalid source filament_slot_mode");
    // registry must be a boolean and the request an object; otherwise the library's type_error
    // escapes.
    EXPECT_THROW(decide_filament_slot_mode(three_slots, parse(R"({"source_profile": {"registry": "yes"}})"),
                                           "OrcaSlicer", 2),
                 json::type_error);
    EXPECT_THROW(decide_filament_slot_mode(three_slots, parse(R"([])"), "OrcaSlicer", 2), json::type_error);
}

TEST(SlotColour, SlotNamesWinOverIndices) {
    // An empty map yields the fallback colour.
    EXPECT_EQ(source_slot_colour(json::object(), 0), "#C8C8C8");
    const json both = parse(R"({"Slot 1": "#111111", "0": "#000000", "1": 7})");
    // "Slot N" names are one-based, so "Slot 1" supplies index 0 and wins over the "0" key. The
    // value under "1" is returned as is even though it is not text.
    EXPECT_EQ(source_slot_colour(both, 0), "#111111");
    EXPECT_EQ(source_slot_colour(both, 1), 7);
    EXPECT_EQ(source_slot_colour(parse(R"({"0": "#000000"})"), 1), "#C8C8C8");
    // An array in place of the colour map escapes as json::type_error.
    EXPECT_THROW(source_slot_colour(json::array(), 0), json::type_error);
}

TEST(DefaultSourceSlot, PrefersPlaThenAnythingButPetg) {
    struct Case {
        const char* project;
        std::size_t slot;
    };
    // A PLA type matched regardless of case comes first, so "pla" gives 2. Any name containing
    // PETG is passed over, even "PLA-PETG", so the first non-PETG entry is taken instead. When no
    // type fits, or filament_type is not an array, filament_settings_id is searched the same way.
    // An empty or non-object project gives 0.
    const std::vector<Case> cases{
        {R"({"filament_type": ["PETG", "ABS", "pla"]})", 2},
        {R"({"filament_type": ["PETG", "ABS"]})", 1},
        {R"({"filament_type": ["PLA-PETG", "ABS"]})", 1},
        {R"({"filament_type": ["PETG", "PETG"], "filament_settings_id": ["a", "b PLA"]})", 1},
        {R"({"filament_type": "PLA", "filament_settings_id": ["PETG", "x"]})", 1},
        {R"({})", 0},
        {R"([])", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(default_source_slot(parse(c.project)), c.slot) << c.project;
    }
}

// Arrays of several widths over three slots. flow ratio and flush vector hold two entries per
// slot, and the flush matrix is a row-major 3x3. inherits_group and the difference list wrap the
// three slot entries with one entry before and one after. nozzle_temperature has five entries,
// which fit no per-slot layout. layer_height matches the slot count but is not per-slot.
json three_slot_source() {
    return parse(R"({
      "filament_type": ["a", "b", "c"],
      "filament_flow_ratio": ["a0", "a1", "b0", "b1", "c0", "c1"],
      "nozzle_temperature": ["t0", "t1", "t2", "t3", "t4"],
      "flush_volumes_matrix": ["00", "01", "02", "10", "11", "12", "20", "21", "22"],
      "flush_volumes_vector": ["a", "a", "b", "b", "c", "c"],
      "inherits_group": ["g", "i0", "i1", "i2", "h"],
      "different_settings_to_system": ["p", "e0", "e1", "e2", "m"],
      "layer_height": ["0.2", "0.2", "0.2"]
    })");
}

// Each call rewrites a fresh copy while reading a second fresh source, so the cases do not share
// state.
json projected(const char* request, std::size_t palette, bool scoped = true) {
    json result = three_slot_source();
    project_filament_source_slots(result, three_slot_source(), parse(request), palette,
                                  "different_settings_to_system", 1, 1, scoped);
    return result;
}

TEST(SlotProjection, CompactNumberingTakesTheSelectedSlots) {
    // Compact numbering with selection [2, 0] takes each per-slot block in selection order, so
    // flow ratio gives the c pair and then the a pair. The matrix keeps rows and columns 2 and 0,
    // giving cells 22, 20, 02, 00.
    const json result = projected(R"({"filament_source_slots": [2, 0]})", 2);
    EXPECT_EQ(result.at("filament_type"), parse(R"(["c", "a"])"));
    EXPECT_EQ(result.at("filament_flow_ratio"), parse(R"(["c0", "c1", "a0", "a1"])"));
    EXPECT_EQ(result.at("flush_volumes_vector"), parse(R"(["c", "c", "a", "a"])"));
    EXPECT_EQ(result.at("flush_volumes_matrix"), parse(R"(["22", "20", "02", "00"])"));
    // Lists with one entry before and after their slots keep those two entries and reorder only
    // the middle.
    EXPECT_EQ(result.at("inherits_group"), parse(R"(["g", "i2", "i0", "h"])"));
    EXPECT_EQ(result.at("different_settings_to_system"), parse(R"(["p", "e2", "e0", "m"])"));
    // Five entries over three slots, and a member that is not per-slot, stay.
    EXPECT_EQ(result.at("nozzle_temperature"), three_slot_source().at("nozzle_temperature"));
    EXPECT_EQ(result.at("layer_height"), three_slot_source().at("layer_height"));
}

TEST(SlotProjection, PreservedNumberingOverwritesLeadingSlots) {
    // Preserved numbering writes the selected slots into outputs 0 and 1 and leaves output 2 as
    // its own slot, so types read c, a, c and slot 2 of the difference list stays e2. The flush
    // matrix is left untouched.
    const json result = projected(R"({"filament_slot_mode": "preserve", "filament_source_slots": [2, 0]})", 2);
    EXPECT_EQ(result.at("filament_type"), parse(R"(["c", "a", "c"])"));
    EXPECT_EQ(result.at("filament_flow_ratio"), parse(R"(["c0", "c1", "a0", "a1", "c0", "c1"])"));
    EXPECT_EQ(result.at("different_settings_to_system"), parse(R"(["p", "e2", "e0", "e2", "m"])"));
    EXPECT_EQ(result.at("inherits_group"), parse(R"(["g", "i2", "i0", "i2", "h"])"));
    EXPECT_EQ(result.at("flush_volumes_matrix"), three_slot_source().at("flush_volumes_matrix"));
}

TEST(SlotProjection, DefaultSelection) {
    const json two = parse(R"({"filament_type": ["PETG", "PLA"], "filament_colour": ["x", "y"]})");
    json result = two;
    // Two source slots on a palette of three is a shortage, so every output takes the default
    // slot, which is 1 (PLA) here.
    project_filament_source_slots(result, two, parse(R"({})"), 3, "diff", 1, 1, true);
    EXPECT_EQ(result.at("filament_type"), parse(R"(["PLA", "PLA", "PLA"])"));
    result = two;
    // A null entry takes the default slot (1, colour y), while the explicit 0 keeps slot 0.
    project_filament_source_slots(result, two, parse(R"({"filament_source_slots": [null, 0, null]})"), 3, "diff", 1,
                                  1, true);
    EXPECT_EQ(result.at("filament_colour"), parse(R"(["y", "x", "y"])"));
    // Without a shortage every output slot keeps its own number.
    result = three_slot_source();
    // No shortage: compacting three slots to two keeps slots 0 and 1 in order.
    project_filament_source_slots(result, three_slot_source(), parse(R"({})"), 2, "diff", 1, 1, true);
    EXPECT_EQ(result.at("filament_type"), parse(R"(["a", "b"])"));
}

TEST(SlotProjection, RefusesBadSelectionsBeforeRewriting) {
    struct Case {
        const char* request;
        std::size_t palette;
        const char* message;
    };
    // Entries must be unsigned integers or null, so -1, 1.0 and "1" are refused, and they must lie
    // within the imported slots. The selection must be an array whose length matches the palette.
    // Preserve mode cannot grow three imported slots to four.
    const std::vector<Case> cases{
        {R"({"filament_source_slots": [-1, 0]})", 2, "filament_source_slots entries must be unsigned source indices or null"},
        {R"({"filament_source_slots": [1.0, 0]})", 2, "filament_source_slots entries must be unsigned source indices or null"},
        {R"({"filament_source_slots": ["1", 0]})", 2, "filament_source_slots entries must be unsigned source indices or null"},
        {R"({"filament_source_slots": [5]})", 1, "source material slot is outside the imported project"},
        {R"({"filament_source_slots": [0, 1, 2]})", 2, "filament_source_slots must match the requested source material slots"},
        {R"({"filament_source_slots": {"0": 1}})", 1, "filament_source_slots must match the requested source material slots"},
        {R"({"filament_slot_mode": "preserve"})", 4, "preserve source material mode cannot add slots beyond the imported project"},
    };
    for (const Case& c : cases) {
        json result = three_slot_source();
        EXPECT_THROW_MESSAGE(project_filament_source_slots(result, three_slot_source(), parse(c.request), c.palette,
                                                           "different_settings_to_system", 1, 1, true),
                             ProjectSettingsError, c.message);
        // An unchanged result shows that each refusal happens before any member is rewritten.
        EXPECT_EQ(result, three_slot_source());
    }
}

TEST(SlotProjection, RefusesAMatrixThatWouldGrowBeyondItsBound) {
    // One source slot repeated over a palette of 1025 entries would need
    // 1025 x 1025 cells.
    const json one = parse(R"({"filament_type": ["PLA"], "flush_volumes_matrix": ["0"]})");
    json result = one;
    // 1025 squared exceeds the bound, while 1024 squared equals 1048576 exactly and is written in
    // full on the next call.
    EXPECT_THROW_MESSAGE(project_filament_source_slots(result, one, parse("{}"), 1025, "diff", 1, 1, true),
                         ProjectSettingsError, "project flush volume matrix would exceed 1048576 cells");
    result = one;
    project_filament_source_slots(result, one, parse("{}"), 1024, "diff", 1, 1, true);
    EXPECT_EQ(result.at("flush_volumes_matrix").size(), 1024u * 1024u);
}

TEST(SlotProjection, DifferenceListOutsideTheProtocol) {
    json source = three_slot_source();
    // The difference list now has three entries instead of the one, three and one the layout
    // needs.
    source["different_settings_to_system"] = parse(R"(["p", "e0", "e1"])");
    json result = source;
    // With scoped false, the mismatched list is copied through unchanged; with true, the same list
    // is refused.
    project_filament_source_slots(result, source, parse(R"({})"), 2, "different_settings_to_system", 1, 1, false);
    EXPECT_EQ(result.at("different_settings_to_system"), parse(R"(["p", "e0", "e1"])"));
    result = source;
    EXPECT_THROW_MESSAGE(project_filament_source_slots(result, source, parse(R"({})"), 2,
                                                       "different_settings_to_system", 1, 1, true),
                         ProjectSettingsError,
                         "source project different_settings_to_system count does not match its declared "
                         "filament-slot protocol");
    // A single-entry list is kept as is, even when scoped.
    source["different_settings_to_system"] = parse(R"(["only"])");
    result = source;
    project_filament_source_slots(result, source, parse(R"({})"), 2, "different_settings_to_system", 1, 1, true);
    EXPECT_EQ(result.at("different_settings_to_system"), parse(R"(["only"])"));
}

TEST(PaletteResize, CutsOrFillsPerSlotArrays) {
    const json four = parse(R"({
      "filament_type": ["PETG", "PLA", "ABS", "ASA"],
      "filament_flow_ratio": ["a0", "a1", "b0", "b1", "c0", "c1", "d0", "d1"],
      "filament_vendor": ["va", "vb", "vc", "vd"],
      "nozzle_temperature": ["t0", "t1", "t2", "t3"],
      "flush_volumes_vector": ["1", "2", "3", "4", "5", "6", "7", "8"],
      "flush_volumes_matrix": ["0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15"],
      "filament_colour": ["x", "y"]
    })");
    json result = four;
    // Cutting four slots to two truncates arrays with two entries per slot (flow ratio and flush
    // vector), but refills one-entry-per-slot arrays with the default slot 1's entry. The 4x4
    // matrix keeps its top-left 2x2 block: 0, 1, 4, 5. filament_colour has two entries, which fits
    // neither pattern, and it is left alone.
    resize_filament_arrays_to_palette(result, four, 2);
    EXPECT_EQ(result.at("filament_flow_ratio"), parse(R"(["a0", "a1", "b0", "b1"])"));
    EXPECT_EQ(result.at("flush_volumes_vector"), parse(R"(["1", "2", "3", "4"])"));
    EXPECT_EQ(result.at("filament_type"), parse(R"(["PLA", "PLA"])"));
    EXPECT_EQ(result.at("filament_vendor"), parse(R"(["vb", "vb"])"));
    EXPECT_EQ(result.at("nozzle_temperature"), parse(R"(["t1", "t1"])"));
    EXPECT_EQ(result.at("flush_volumes_matrix"), parse(R"(["0", "1", "4", "5"])"));
    EXPECT_EQ(result.at("filament_colour"), parse(R"(["x", "y"])"));

    result = four;
    // With 15 cells the matrix is no longer square over four slots, so it is cut to its first four
    // entries instead of the 2x2 block.
    result["flush_volumes_matrix"].erase(15);
    resize_filament_arrays_to_palette(result, four, 2);
    EXPECT_EQ(result.at("flush_volumes_matrix"), parse(R"(["0", "1", "2", "3"])"));

    // Fewer source slots than the palette: every array that does not fit is refilled.
    const json two = parse(R"({
      "filament_type": ["PETG", "PLA"],
      "filament_flow_ratio": ["a0", "a1", "b0", null],
      "nozzle_temperature": ["t0", null, "t2", "t3", "t4"],
      "flush_volumes_matrix": ["0", "1", "2", "3"]
    })");
    result = two;
    resize_filament_arrays_to_palette(result, two, 3);
    EXPECT_EQ(result.at("filament_type"), parse(R"(["PLA", "PLA", "PLA"])"));
    // flow ratio is refilled to the palette length with the default slot 1's first entry, b0.
    EXPECT_EQ(result.at("filament_flow_ratio"), parse(R"(["b0", "b0", "b0"])"));
    // The preferred slot's entry is null: the first entry fills.
    EXPECT_EQ(result.at("nozzle_temperature"), parse(R"(["t0", "t0", "t0"])"));
    // A 2x2 matrix is left as it is when the palette grows to three.
    EXPECT_EQ(result.at("flush_volumes_matrix"), two.at("flush_volumes_matrix"));
}

}  // namespace
