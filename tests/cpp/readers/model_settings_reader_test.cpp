/*
 * Tests the detail helpers that turn a parsed settings XML tree into JSON: read_model_settings for
 * objects, parts and plates, xml_metadata_map for metadata elements, and collect_slice_headers for
 * header items. ParsedXml parses text into a tinyxml2 document with whitespace kept and hands its
 * root element to the helpers. The expectations show elements matched by local name, attributes
 * copied as strings, objects and plates read only as direct children of the root, and header items
 * gathered at any depth below it.
 */
#include <string>

#include <tinyxml2.h>

#include "readers/model_settings_reader.hpp"
#include "test_support.hpp"

namespace vornix {
namespace {

using nlohmann::json;

class ParsedXml {
public:
    // true turns on entity processing; PRESERVE_WHITESPACE keeps the spaces around text that the
    // Spaced metadata case relies on. A parse failure is reported with the text but does not stop
    // the test.
    explicit ParsedXml(const std::string& text) : document_(true, tinyxml2::PRESERVE_WHITESPACE) {
        EXPECT_EQ(document_.Parse(text.c_str(), text.size()), tinyxml2::XML_SUCCESS) << text;
    }
    const tinyxml2::XMLElement& root() const { return *document_.RootElement(); }

private:
    // root() points into this document, so its elements live only as long as the ParsedXml;
    // temporaries are used within one full expression.
    tinyxml2::XMLDocument document_;
};

TEST(ModelSettingsReader, ObjectsPartsAndPlatesAsWritten) {
    const ParsedXml xml(R"(<config>
  <object id="2">
    <metadata key="name" value="cube"/>
    <metadata key="extruder" value="1"/>
    <part id="1" subtype="normal_part">
      <metadata key="name" value="body"/>
      <mesh_stat edges_fixed="0" degenerate_facets="1"/>
      <mesh_stat edges_fixed="3"/>
    </part>
    <part id="2"/>
    <group><part id="9"/></group>
  </object>
  <plate>
    <metadata key="plater_id" value="1"/>
    <model_instance><metadata key="object_id" value="2"/><metadata key="instance_id" value="0"/></model_instance>
  </plate>
  <assemble><assemble_item object_id="2"/></assemble>
  <wrapper><plate/><object id="7"/></wrapper>
</config>)");
    // In a part the last mesh_stat replaces the earlier one entirely, and a part without one gets
    // null; the part inside group, the elements inside wrapper and the assemble section are
    // skipped.
    const json expected = json::parse(R"({
      "objects": [{
        "attributes": {"id": "2"}, "id": "2", "metadata": {"extruder": "1", "name": "cube"},
        "parts": [
          {"attributes": {"id": "1", "subtype": "normal_part"}, "id": "1", "metadata": {"name": "body"},
           "mesh_stat": {"edges_fixed": "3"}},
          {"attributes": {"id": "2"}, "id": "2", "metadata": {}, "mesh_stat": null}]}],
      "plates": [{
        "attributes": {}, "metadata": {"plater_id": "1"},
        "model_instances": [{"attributes": {}, "metadata": {"instance_id": "0", "object_id": "2"}}]}]})");
    EXPECT_EQ(detail::read_model_settings(xml.root()), expected);
}

TEST(ModelSettingsReader, EmptyRootAndObjectWithoutId) {
    EXPECT_EQ(detail::read_model_settings(ParsedXml("<config/>").root()),
              json::parse(R"({"objects": [], "plates": []})"));
    const json objects = detail::read_model_settings(ParsedXml("<config><object/></config>").root()).at("objects");
    // An object without an id gets an empty id and empty attributes.
    EXPECT_EQ(objects, json::parse(R"([{"attributes": {}, "id": "", "metadata": {}, "parts": []}])"));
}

TEST(ModelSettingsReader, ElementsMatchByLocalName) {
    const ParsedXml xml(R"(<p:config xmlns:p="urn:x"><p:object id="1"><p:part id="4"><p:mesh_stat a="1"/></p:part>
      <p:metadata key="k" value="v"/></p:object><p:plate><p:model_instance/></p:plate></p:config>)");
    const json result = detail::read_model_settings(xml.root());
    // Prefixed metadata is still read by its local name.
    EXPECT_EQ(result.at("objects").at(0).at("metadata"), json::parse(R"({"k": "v"})"));
    EXPECT_EQ(result.at("objects").at(0).at("parts").at(0).at("mesh_stat"), json::parse(R"({"a": "1"})"));
    EXPECT_EQ(result.at("plates").at(0).at("model_instances").size(), 1u);
}

TEST(ModelSettingsReader, MetadataMapConventions) {
    const ParsedXml xml(R"(<model>
  <metadata key="k" name="n" value="from key"/>
  <metadata name="Application">BambuStudio-02.08.02.61</metadata>
  <metadata name="Title" value="attribute">text</metadata>
  <metadata value="no key"/>
  <metadata name="Empty"/>
  <metadata name="Spaced">  a &amp; b  </metadata>
  <metadata name="Twice" value="1"/>
  <metadata name="Twice" value="2"/>
  <other name="Ignored" value="x"/>
</model>)");
    // key wins over name, a value attribute over text, text is used when value is absent, entries
    // with neither key nor name are dropped, a later duplicate overwrites, and only metadata
    // elements count.
    EXPECT_EQ(detail::xml_metadata_map(xml.root()), json::parse(R"({
      "k": "from key", "Application": "BambuStudio-02.08.02.61", "Title": "attribute", "Empty": "",
      "Spaced": "  a & b  ", "Twice": "2"})"));
}

TEST(ModelSettingsReader, SliceHeadersAtAnyDepthInDocumentOrder) {
    json nested = json::array();
    // Header items are gathered in document order, inside header or nested under plate, with every
    // attribute copied.
    detail::collect_slice_headers(ParsedXml(R"(<config><header><header_item key="X-BBL-Client-Type" value="slicer"/>
      <header_item key="X-BBL-Client-Version" value="1.2" extra="e"/></header><plate><header_item key="late"/></plate>
      </config>)").root(), nested);
    EXPECT_EQ(nested, json::parse(R"([{"key": "X-BBL-Client-Type", "value": "slicer"},
      {"extra": "e", "key": "X-BBL-Client-Version", "value": "1.2"}, {"key": "late"}])"));

    json flat = json::array();
    detail::collect_slice_headers(ParsedXml(R"(<config><header_item key="X-BBL-Client-Type" value="slicer"/>
      <header_item key="X-BBL-Client-Version" value="1.2" extra="e"/><plate><header_item key="late"/></plate>
      </config>)").root(), flat);
    // Items directly under the root give the same list as items wrapped in header.
    EXPECT_EQ(flat, nested);

    json none = json::array();
    // Only descendants are collected, never the element passed in.
    detail::collect_slice_headers(ParsedXml(R"(<header_item key="root itself"/>)").root(), none);
    EXPECT_EQ(none, json::array());
}

}  // namespace
}  // namespace vornix
