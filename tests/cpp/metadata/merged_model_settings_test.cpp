/*
 * Checks merge_model_settings_config, which builds one model_settings config document from request
 * object records that each carry their source config text. Each object gets a new id, its
 * requested parts are copied in request order, and extruder metadata is remapped through the
 * record's slot list. The plate is taken from the first source and given the target bed type and
 * resource files, and an assemble section lists the transforms. source_slot_number and
 * remap_extruder_metadata are also called directly. object_record fixes slot list {2,0,3}, default
 * index 1 and three final slots, and Merged parses the output with tinyxml2 so single elements can
 * be checked.
 */
#include <string>
#include <vector>

#include <tinyxml2.h>

#include "metadata/merged_model_settings.hpp"
#include "metadata/metadata_components_error.hpp"
#include "test_support.hpp"

namespace vornix {
namespace {

using detail::merge_model_settings_config;
using detail::remap_extruder_metadata;
using detail::RequestObjectRecord;
using detail::RequestPartRecord;
using nlohmann::json;

// Source object 5 prints with source slot 1; its part 6 has slot 2 of its own,
// part 7 follows the object.
const std::string source_xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<config>
  <object id="5">
    <metadata key="name" value="cube"/>
    <metadata key="extruder" value="1"/>
    <part id="6" subtype="normal_part">
      <metadata key="name" value="body"/>
      <metadata key="extruder" value="2"/>
      <mesh_stat edges_fixed="0"/>
    </part>
    <part id="7" subtype="normal_part">
      <metadata key="name" value="lid"/>
    </part>
  </object>
  <plate>
    <metadata key="plater_id" value="1"/>
    <metadata key="bed_type" value="Cool Plate"/>
    <metadata key="thumbnail_file" value="Metadata/plate_1.png"/>
    <metadata key="pick_file" value="Metadata/pick_1.png"/>
    <model_instance>
      <metadata key="object_id" value="5"/>
    </model_instance>
  </plate>
</config>
)";

// `source` with its object's own metadata replaced by `object_metadata` and
// one part 8 holding `part_metadata`.
std::string source_with(const std::string& object_metadata, const std::string& part_metadata = "") {
    // The plate carries only plater_id, so plate checks see no source resource files.
    return "<config><object id=\"5\">" + object_metadata + "<part id=\"8\">" + part_metadata +
           "</part></object><plate><metadata key=\"plater_id\" value=\"1\"/></plate></config>";
}

// Index i gives label request.objects[i], model_index i+1 and assembly id 100+10i: object 0 is 100
// with parts 101, 102 and so on, and object 1 is 110 with part 111.
RequestObjectRecord object_record(std::uint64_t index, const std::string& xml, std::vector<std::uint64_t> parts) {
    RequestObjectRecord object;
    object.label = "request.objects[" + std::to_string(index) + "]";
    object.model_index = index + 1;
    object.assembly_id = 100 + 10 * index;
    // 5 is the object id used by source_xml and source_with.
    object.source_assembly_id = 5;
    object.source_model_settings_xml = xml;
    object.instance_id = std::to_string(index);
    object.identify_id = "id-" + std::to_string(index);
    for (std::size_t j = 0; j < parts.size(); ++j) {
        RequestPartRecord part;
        part.label = object.label + ".parts[" + std::to_string(j) + "]";
        // Part ids run on from the assembly id in request order, whatever their source ids are.
        part.part_id = object.assembly_id + 1 + j;
        part.source_part_id = parts[j];
        object.parts.push_back(part);
    }
    // Source slot n maps to entry n-1, and the written value is that index plus one. Slot 1 gives
    // index 2, written "3"; slot 2 gives 0, written "1"; slot 3 gives 3, which is not below the 3
    // final slots.
    object.source_slot_output_indexes = {2, 0, 3};
    // Default index 1 is written as extruder "2".
    object.default_slot_output_index = 1;
    object.transform = "1 0 0 0 1 0 0 0 1 10 20 0";
    object.offset_mm = "0 0 0";
    object.face_count = 12;
    return object;
}

// Fixes the bed type and passes 3 as the final slot count used by the remapping.
std::string merge(const std::vector<RequestObjectRecord>& objects, const json& fields = json::object(),
                  bool emit_merged_slots = false) {
    return merge_model_settings_config(objects, "Textured PEI Plate", fields, 3, emit_merged_slots);
}

// The printed document, parsed back for element-level checks.
class Merged {
public:
    // The parse result is checked as an expectation, so a bad document fails the test here.
    explicit Merged(const std::string& text) { EXPECT_EQ(document_.Parse(text.c_str()), tinyxml2::XML_SUCCESS); }

    // Walks index siblings from the first object element of the root.
    const tinyxml2::XMLElement& object(int index) const {
        const tinyxml2::XMLElement* element = document_.FirstChildElement("config")->FirstChildElement("object");
        for (int i = 0; i < index; ++i) {
            element = element->NextSiblingElement("object");
        }
        return *element;
    }
    const tinyxml2::XMLElement& plate() const {
        return *document_.FirstChildElement("config")->FirstChildElement("plate");
    }

private:
    tinyxml2::XMLDocument document_;
};

// key=value of every key-form metadata child, in order; "face_count=N" for
// the face count form.
std::vector<std::string> metadata_of(const tinyxml2::XMLElement& element) {
    std::vector<std::string> result;
    for (const tinyxml2::XMLElement* child = element.FirstChildElement("metadata"); child != nullptr;
         child = child->NextSiblingElement("metadata")) {
        // Key-form metadata gives key=value; the other form carries a face_count attribute instead
        // of key and value.
        result.push_back(child->Attribute("key") != nullptr
                             ? std::string(child->Attribute("key")) + "=" + child->Attribute("value")
                             : std::string("face_count=") + child->Attribute("face_count"));
    }
    return result;
}

using Texts = std::vector<std::string>;

// Object 100 copies parts 7 then 6 as 101 and 102. Its slot 1 becomes "3", body's slot 2 becomes
// "1", and lid stays without an extruder. Face count 12 is appended after the parts. Object 110
// keeps locked and its own face_count element, so nothing is appended. Its single part's "3" also
// becomes the object extruder.
TEST(MergedModelSettings, WholeDocumentForTwoObjects) {
    const std::string second_source = R"(<config>
  <object id="9" locked="1"><metadata key="extruder" value="2"/><metadata face_count="40"/>
    <part id="3"><metadata key="extruder" value="1"/></part></object>
  <plate><metadata key="plater_id" value="2"/></plate>
</config>)";
    RequestObjectRecord second = object_record(1, second_source, {3});
    second.source_assembly_id = 9;
    // plate_file does not appear among the plate metadata below; only top_file is added.
    const json fields = {{"top_file", "Metadata/top_1.png"}, {"plate_file", "Metadata/plate.png"}};
    // The plate comes from the first source: its thumbnail and pick files are dropped and its
    // model_instance is replaced by one per object. The second source's plate is not used.
    EXPECT_EQ(merge({object_record(0, source_xml, {7, 6}), second}, fields),
              R"(<?xml version="1.0" encoding="UTF-8"?>
<config>
    <object id="100">
        <metadata key="name" value="cube"/>
        <metadata key="extruder" value="3"/>
        <part id="101" subtype="normal_part">
            <metadata key="name" value="lid"/>
        </part>
        <part id="102" subtype="normal_part">
            <metadata key="name" value="body"/>
            <metadata key="extruder" value="1"/>
            <mesh_stat edges_fixed="0"/>
        </part>
        <metadata face_count="12"/>
    </object>
    <object id="110" locked="1">
        <metadata key="extruder" value="3"/>
        <metadata face_count="40"/>
        <part id="111">
            <metadata key="extruder" value="3"/>
        </part>
    </object>
    <plate>
        <metadata key="plater_id" value="1"/>
        <metadata key="bed_type" value="Textured PEI Plate"/>
        <metadata key="top_file" value="Metadata/top_1.png"/>
        <model_instance>
            <metadata key="object_id" value="100"/>
            <metadata key="instance_id" value="0"/>
            <metadata key="identify_id" value="id-0"/>
        </model_instance>
        <model_instance>
            <metadata key="object_id" value="110"/>
            <metadata key="instance_id" value="1"/>
            <metadata key="identify_id" value="id-1"/>
        </model_instance>
    </plate>
    <assemble>
        <assemble_item object_id="100" instance_id="0" transform="1 0 0 0 1 0 0 0 1 10 20 0" offset="0 0 0"/>
        <assemble_item object_id="110" instance_id="1" transform="1 0 0 0 1 0 0 0 1 10 20 0" offset="0 0 0"/>
    </assemble>
</config>
)");
}

// Accepts only decimal digits naming slot 1 to count, leading zeros included ("03" is 3). Anything
// else, including a sign, a blank, zero, a slot past the count or a value past 64 bits, gives 0.
TEST(MergedModelSettings, SourceSlotNumbersArePlainDecimalsWithinTheList) {
    constexpr std::uint64_t largest = 18446744073709551615ULL;
    const struct {
        const char* text;
        std::uint64_t count;
        std::uint64_t number;
    } cases[] = {
        {"1", 3, 1}, {"03", 3, 3}, {"4", 3, 0}, {"0", 3, 0}, {"", 3, 0}, {"+1", 3, 0}, {"1 ", 3, 0},
        {"18446744073709551615", largest, largest}, {"18446744073709551616", largest, 0},
        {"99999999999999999999999", largest, 0},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(detail::source_slot_number(entry.text, entry.count), entry.number) << entry.text;
    }
}

// The return value tells whether the value was rewritten. "02" is slot 2, so it becomes "1". Slot
// 3 maps to the excluded index, so with allow_excluded it is left as "3" and false is returned.
TEST(MergedModelSettings, RemapsExtruderNumbersThroughTheSlotList) {
    // Final slots 0..2 (S = 3); source slot 1 -> index 2, 2 -> 0, 3 -> excluded.
    const RequestObjectRecord object = object_record(0, "", {});
    const struct {
        const char* value;
        bool allow_excluded;
        bool rewritten;
        const char* result;
    } mapped[] = {
        {"1", false, true, "3"}, {"2", true, true, "1"}, {"02", false, true, "1"}, {"3", true, false, "3"},
    };
    for (const auto& entry : mapped) {
        tinyxml2::XMLDocument document;
        const std::string xml = std::string(R"(<part><metadata key="extruder" value=")") + entry.value + "\"/></part>";
        document.Parse(xml.c_str());
        tinyxml2::XMLElement& part = *document.FirstChildElement("part");
        EXPECT_EQ(remap_extruder_metadata(part, object, 3, entry.allow_excluded), entry.rewritten) << entry.value;
        EXPECT_STREQ(part.FirstChildElement("metadata")->Attribute("value"), entry.result) << entry.value;
    }

    tinyxml2::XMLDocument document;
    document.Parse(R"(<part><metadata key="name" value="1"/><metadata value="1"/></part>)");
    // Metadata whose key is not extruder, or that has no key, is never touched.
    EXPECT_FALSE(remap_extruder_metadata(*document.FirstChildElement("part"), object, 3, false));
}

// With four slots listed, "4" is a valid source slot but maps to index 4. That is refused even
// with allow_excluded, while index 3 is refused only without it.
TEST(MergedModelSettings, RefusesExtruderValuesThatNameNoFinalSlot) {
    RequestObjectRecord object = object_record(2, "", {});
    object.source_slot_output_indexes = {2, 0, 3, 4};
    const std::string unmapped = "request.objects[2] has an unmapped source extruder ";
    const struct {
        std::string metadata;
        bool allow_excluded;
        std::string message;
    } refused[] = {
        {R"(key="extruder")", true, "request.objects[2] has an empty extruder mapping"},
        {R"(key="extruder" value="")", true, unmapped},
        {R"(key="extruder" value="3")", false, "request.objects[2] maps an extruder outside the final project slots"},
        {R"(key="extruder" value="4")", true, "request.objects[2] maps an extruder outside the final project slots"},
    };
    for (const auto& entry : refused) {
        tinyxml2::XMLDocument document;
        document.Parse(("<object><metadata " + entry.metadata + "/></object>").c_str());
        EXPECT_THROW_MESSAGE(remap_extruder_metadata(*document.FirstChildElement("object"), object, 3,
                                                     entry.allow_excluded),
                             MetadataComponentsError, entry.message);
    }
    // Every value that is not a plain slot number from 1 to 4 is reported with its own text
    // appended.
    for (const std::string value : {"5", "0", "+1", "1 ", " 1", "1.0", "-1", "1e400", "abc", "9223372036854775807",
                                    "18446744073709551617", "99999999999999999999999999"}) {
        tinyxml2::XMLDocument document;
        document.Parse(("<object><metadata key=\"extruder\" value=\"" + value + "\"/></object>").c_str());
        EXPECT_THROW_MESSAGE(remap_extruder_metadata(*document.FirstChildElement("object"), object, 3, true),
                             MetadataComponentsError, unmapped + value);
    }
}

// Part 8 is requested twice; only the first copied part is checked below.
TEST(MergedModelSettings, ObjectExtruderFallsBackToTheDefaultSlot) {
    // Source slot 3 is excluded: the object takes default slot index 1, a part
    // with its own extruder is kept, a part without one has nothing to print with.
    const std::string excluded = source_with(R"(<metadata key="extruder" value="3"/>)");
    const RequestObjectRecord two_parts = object_record(
        0, source_with(R"(<metadata key="extruder" value="3"/>)", R"(<metadata key="extruder" value="1"/>)"), {8, 8});
    const Merged merged(merge({two_parts}));
    EXPECT_EQ(metadata_of(merged.object(0)), (Texts{"extruder=2", "face_count=12"}));
    EXPECT_EQ(metadata_of(*merged.object(0).FirstChildElement("part")), Texts{"extruder=3"});

    // A single part with no extruder would inherit the excluded object value, which is refused.
    EXPECT_THROW_MESSAGE(merge({object_record(0, excluded, {8})}), MetadataComponentsError,
                         "request.objects[0].parts[0] relies on an excluded source object default extruder");
    // A part cannot fall back to an excluded slot, so its slot 3 is refused outright.
    EXPECT_THROW_MESSAGE(merge({object_record(0, source_with("", R"(<metadata key="extruder" value="3"/>)"), {8})}),
                         MetadataComponentsError,
                         "request.objects[0] maps an extruder outside the final project slots");

    // Without extruder metadata the object gets the default slot appended.
    const RequestObjectRecord bare = object_record(0, source_with(R"(<metadata key="name" value="n"/>)"), {8});
    // The appended default extruder comes after existing metadata and before the face count.
    EXPECT_EQ(metadata_of(Merged(merge({bare})).object(0)), (Texts{"name=n", "extruder=2", "face_count=12"}));
    // With a final slot count of 1, default index 1 has no slot.
    EXPECT_THROW_MESSAGE(merge_model_settings_config({bare}, "", json::object(), 1, false), MetadataComponentsError,
                         "request.objects[0] has no output slot for its default extruder");

    RequestObjectRecord no_default = object_record(0, excluded, {8});
    // Index 3 equals the final slot count of 3, so it names no slot.
    no_default.default_slot_output_index = 3;
    EXPECT_THROW_MESSAGE(merge({no_default}), MetadataComponentsError,
                         "request.objects[0] has no output slot for its default extruder");
}

// With one part, the part's mapping (slot 2, written "1") replaces the object's own slot 1
// mapping.
TEST(MergedModelSettings, SinglePartDecidesTheObjectExtruder) {
    const std::string xml =
        source_with(R"(<metadata key="extruder" value="1"/>)", R"(<metadata key="extruder" value="2"/>)");
    const Merged merged(merge({object_record(0, xml, {8})}));
    EXPECT_EQ(metadata_of(merged.object(0)), (Texts{"extruder=1", "face_count=12"}));
    EXPECT_EQ(metadata_of(*merged.object(0).FirstChildElement("part")), Texts{"extruder=1"});

    // With two parts the object keeps its own mapping.
    const RequestObjectRecord two = object_record(0, source_xml, {6, 7});
    // Source slot 1 of the object maps to "3" here.
    EXPECT_EQ(metadata_of(Merged(merge({two})).object(0)), (Texts{"name=cube", "extruder=3", "face_count=12"}));
}

// A stale merged-slots entry is removed when slots are not emitted. Key-form face_count metadata
// is kept but does not stop the appended face count of 12.
TEST(MergedModelSettings, FaceCountAndMergedSlotsElements) {
    const std::string stale_slots = R"(<metadata key="quessa_merged_slots_json" value="old"/>)";
    const RequestObjectRecord keyed =
        object_record(0, source_with(R"(<metadata key="face_count" value="3"/>)" + stale_slots), {8});
    EXPECT_EQ(metadata_of(Merged(merge({keyed})).object(0)), (Texts{"face_count=3", "extruder=2", "face_count=12"}));

    // An existing attribute-form face_count element stops the appended one.
    RequestObjectRecord slots = object_record(0, source_with(R"(<metadata face_count="7"/>)"), {8});
    slots.source_slots = json::parse(R"([{"slot_id": 1, "colour": "#FF0000", "name": "é"}])");
    // The emitted slots are compact JSON with keys in sorted order and UTF-8 text kept. Without a
    // stale entry they are appended last.
    EXPECT_EQ(metadata_of(Merged(merge({slots}, json::object(), true)).object(0)),
              (Texts{"face_count=7", "extruder=2",
                     R"(quessa_merged_slots_json=[{"colour":"#FF0000","name":"é","slot_id":1}])"}));

    slots.source_model_settings_xml = source_with(stale_slots);
    slots.source_slots = json::array({{{"slot_id", 1}}});
    // A stale entry is replaced in its own position by the newly emitted JSON.
    EXPECT_EQ(metadata_of(Merged(merge({slots}, json::object(), true)).object(0)),
              (Texts{R"(quessa_merged_slots_json=[{"slot_id":1}])", "extruder=2", "face_count=12"}));
}

// The first object's source supplies the plate in both orders. source_xml contributes thumbnail
// and pick files only when it comes first.
TEST(MergedModelSettings, PlateComesFromTheFirstSourceWithTheTargetResources) {
    const RequestObjectRecord first = object_record(0, source_with(""), {8});
    const RequestObjectRecord second = object_record(1, source_xml, {6});
    const json fields = {{"pick_file", "Metadata/pick_9.png"}, {"thumbnail_no_light_file", "Metadata/nl.png"},
                         {"plate_file", "Metadata/plate.json"}};
    EXPECT_EQ(metadata_of(Merged(merge({first, second}, fields)).plate()),
              (Texts{"plater_id=1", "bed_type=Textured PEI Plate", "thumbnail_no_light_file=Metadata/nl.png",
                     "pick_file=Metadata/pick_9.png"}));
    // The source plate's thumbnail goes, its pick file is replaced in place.
    EXPECT_EQ(metadata_of(Merged(merge({second, first}, fields)).plate()),
              (Texts{"plater_id=1", "bed_type=Textured PEI Plate", "pick_file=Metadata/pick_9.png",
                     "thumbnail_no_light_file=Metadata/nl.png"}));

    // Resource values must be non-empty text; a number is refused.
    EXPECT_THROW_MESSAGE(merge({first}, {{"top_file", 5}}), MetadataComponentsError,
                         "target metadata resources.top_file must be non-empty text");
    // The source here has no plate element.
    EXPECT_THROW_MESSAGE(merge({object_record(0, "<config><object id=\"5\"/></config>", {})}),
                         MetadataComponentsError, "request.objects[0] source model_settings.config has no plate");
}

// Two records with the same source object give independent copies, each with its own object and
// part ids.
TEST(MergedModelSettings, SameSourceObjectTwiceGivesTwoCopies) {
    const RequestObjectRecord second = object_record(1, source_xml, {6});
    const Merged merged(merge({object_record(0, source_xml, {6}), second}));
    EXPECT_STREQ(merged.object(0).Attribute("id"), "100");
    EXPECT_STREQ(merged.object(1).Attribute("id"), "110");
    EXPECT_STREQ(merged.object(1).FirstChildElement("part")->Attribute("id"), "111");
}

TEST(MergedModelSettings, ManySourcePartsAreFoundByTheirFirstId) {
    // A large source: every part id appears twice (the first one counts), with
    // plate instances between plate metadata, all of which are left out.
    constexpr int part_count = 2000;
    std::string parts;
    std::string instances;
    for (int id = 1; id <= part_count; ++id) {
        const std::string text = std::to_string(id);
        parts += "<metadata key=\"m" + text + "\" value=\"v\"/><part id=\"" + text + "\"><metadata key=\"name\" value=\"first " +
                 text + "\"/></part><part id=\"" + text + "\"><metadata key=\"name\" value=\"second\"/></part>";
        instances += "<model_instance/><metadata key=\"p" + text + "\" value=\"v\"/>";
    }
    // 2000 parts are requested in reverse order, and each copy must be the first element with that
    // id.
    const std::string xml = "<config><object id=\"5\">" + parts + "</object><plate>" + instances + "</plate></config>";
    std::vector<std::uint64_t> requested;
    for (int id = part_count; id >= 1; --id) {
        requested.push_back(static_cast<std::uint64_t>(id));
    }
    const Merged merged(merge({object_record(0, xml, requested)}));

    int position = 0;
    for (const tinyxml2::XMLElement* part = merged.object(0).FirstChildElement("part"); part != nullptr;
         part = part->NextSiblingElement("part"), ++position) {
        EXPECT_EQ(metadata_of(*part), Texts{"name=first " + std::to_string(part_count - position)});
    }
    EXPECT_EQ(position, part_count);
    // Object metadata is the 2000 copied entries plus extruder and face count.
    EXPECT_EQ(metadata_of(merged.object(0)).size(), static_cast<std::size_t>(part_count) + 2);
    // Source instances are dropped, and one model_instance is written for the single record.
    EXPECT_EQ(merged.plate().FirstChildElement("model_instance")->NextSiblingElement("model_instance"), nullptr);
    // Plate metadata is the 2000 copied entries plus bed_type; the source has no plater_id.
    EXPECT_EQ(metadata_of(merged.plate()).size(), static_cast<std::size_t>(part_count) + 1);
}

// An unclosed element, a root other than config, an id "05" that does not match 5 as text, a
// capitalised element name and a missing part 8 are each refused.
TEST(MergedModelSettings, RefusesSourcesWithoutTheRequestedElements) {
    const struct {
        std::string xml;
        std::vector<std::uint64_t> parts;
        std::string message;
    } refused[] = {
        {"<config><object id=\"5\"></config>", {}, "request.objects[0] has invalid Metadata/model_settings.config"},
        {"<settings><object id=\"5\"/></settings>", {},
         "request.objects[0] source object was not found in model_settings.config"},
        {"<config><object id=\"05\"/><plate/></config>", {},
         "request.objects[0] source object was not found in model_settings.config"},
        {"<config><Object id=\"5\"/><plate/></config>", {},
         "request.objects[0] source object was not found in model_settings.config"},
        {source_xml, {6, 8}, "request.objects[0].parts[1] was not found in source model_settings.config"},
    };
    for (const auto& entry : refused) {
        EXPECT_THROW_MESSAGE(merge({object_record(0, entry.xml, entry.parts)}), MetadataComponentsError,
                             entry.message);
    }
    // Parts are looked up in the source object, not among the other objects.
    EXPECT_THROW_MESSAGE(
        merge({object_record(0, "<config><object id=\"5\"/><object id=\"6\"><part id=\"8\"/></object></config>", {8})}),
        MetadataComponentsError, "request.objects[0].parts[0] was not found in source model_settings.config");
}

// Input the parser rejects or cannot finish reports the same invalid-config message. This covers
// very deep nesting, a NUL and text after the root, character references that are empty, zero, a
// surrogate or out of range, and empty text.
TEST(MergedModelSettings, UntrustedSourceTextEndsInItsOwnError) {
    const std::string invalid = "request.objects[0] has invalid Metadata/model_settings.config";
    // 5000 nested elements, built from the inside out.
    std::string deep;
    for (int i = 0; i < 5000; ++i) {
        deep = "<a>" + deep + "</a>";
    }
    const std::string nul_after_end = source_with("") + std::string(1, '\0') + "<junk>";
    for (const std::string& xml :
         {deep, nul_after_end, source_with(R"(<metadata key="name" value="a&#0;b"/>)"),
          source_with(R"(<metadata key="name" value="a&#;b"/>)"),
          source_with(R"(<metadata key="n" value="&#x110000;"/>)"),
          source_with(R"(<metadata key="n" value="&#4294967361;"/>)"),
          source_with(R"(<metadata key="n" value="&#xD800;"/>)"), std::string("")}) {
        EXPECT_THROW_MESSAGE(merge({object_record(0, xml, {8})}), MetadataComponentsError, invalid);
    }

    // Characters that XML 1.0 cannot hold never reach the output, whether
    // written raw or as references the parser decodes.
    const std::string copied = "request.objects[0] source model_settings.config contains an invalid XML 1.0 "
                               "character at byte ";
    // The byte reported is the offset within the single offending text, name or comment: "ab" then
    // the bad character gives byte 2.
    const struct {
        std::string xml;
        std::string message;
    } carried[] = {
        {source_with(R"(<metadata key="name" value="ab&#1;"/>)"), copied + "2"},
        {source_with("", R"(<metadata key="name" value="x&#xFFFE;"/>)"), copied + "1"},
        {source_with("<note>a\x01</note>"), copied + "1"},
        {source_with("<note>\xC3</note>"), copied + "0"},
        {source_with("<note a\xFF=\"1\"/>"), copied + "1"},
        {source_with("<!-- \x02 -->"), copied + "1"},
    };
    for (const auto& entry : carried) {
        EXPECT_THROW_MESSAGE(merge({object_record(0, entry.xml, {8})}), MetadataComponentsError, entry.message);
    }
    // Plate metadata that is copied is checked too.
    const std::string plate_reference =
        "<config><object id=\"5\"><part id=\"8\"/></object>"
        "<plate><metadata key=\"n\" value=\"&#1;\"/></plate></config>";
    EXPECT_THROW_MESSAGE(merge({object_record(0, plate_reference, {8})}), MetadataComponentsError, copied + "0");
    // Plate values that the merge replaces or drops are not written, so not refused.
    const std::string replaced_plate =
        "<config><object id=\"5\"><part id=\"8\"/></object><plate><metadata key=\"bed_type\" value=\"&#1;\"/>"
        "<metadata key=\"top_file\" value=\"&#1;\"/><metadata key=\"pick_file\" value=\"&#1;\"/>"
        "<model_instance><metadata key=\"object_id\" value=\"&#1;\"/></model_instance></plate></config>";
    EXPECT_EQ(metadata_of(Merged(merge({object_record(0, replaced_plate, {8})}, {{"top_file", "t.png"}})).plate()),
              (Texts{"bed_type=Textured PEI Plate", "top_file=t.png"}));

    // A part that is not requested is not copied and not checked.
    const std::string unused_part =
        "<config><object id=\"5\"><part id=\"8\"/><part id=\"9\"><metadata key=\"n\" value=\"&#1;\"/></part>"
        "</object><plate/></config>";
    EXPECT_NO_THROW(merge({object_record(0, unused_part, {8})}));
    // Valid references are decoded and written back as characters.
    const std::string references = source_with(R"(<metadata key="n" value="&#x41;&#233;&amp;"/>)");
    // Numeric and named references come out as the decoded characters, and the ampersand is
    // escaped again when the document is printed.
    EXPECT_EQ(metadata_of(Merged(merge({object_record(0, references, {8})})).object(0)).front(), "n=Aé&");
}

// Values added by the merge rather than copied from the source are checked the same way, each
// under its own name.
TEST(MergedModelSettings, AppendedValuesAreCheckedAsXmlText) {
    RequestObjectRecord object = object_record(0, source_with(""), {8});
    object.identify_id = "id\x01";
    EXPECT_THROW_MESSAGE(merge({object}), MetadataComponentsError,
                         "identify_id contains an invalid XML 1.0 character at byte 2");
    object = object_record(0, source_with(""), {8});
    object.source_slots = json::array({"\xEF\xBF\xBE"});  // U+FFFE
    // The serialized slots start with a bracket and a quote, so the bad character is at byte 2.
    EXPECT_THROW_MESSAGE(merge({object}, json::object(), true), MetadataComponentsError,
                         "quessa_merged_slots_json contains an invalid XML 1.0 character at byte 2");
}

}  // namespace
}  // namespace vornix
