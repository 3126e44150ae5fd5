/*
 * Tests read_model_object_metadata, which reads a model XML text and returns JSON text listing
 * each object that is a direct child of a resources element, with its id and each metadata child's
 * name, type and text. The results are parsed and compared as JSON. Empty, truncated, non-XML,
 * embedded-NUL, overlong and too deeply nested input all raise SourceMaterialSlotsError with one
 * fixed message.
 */
#include <string>
#include <string_view>

#include "readers/model_object_metadata.hpp"
#include "readers/reader_checks.hpp"
#include "readers/source_material_slots_error.hpp"
#include "test_support.hpp"

namespace vornix {
namespace {

using nlohmann::json;

TEST(ModelObjectMetadata, ObjectsOfTheResourcesInDocumentOrder) {
    // Root metadata, a value attribute, the object outside resources, the build section and
    // non-object resources must all be skipped; the &amp; entity must be decoded.
    const std::string model = R"(<?xml version="1.0" encoding="UTF-8"?>
<model xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">
  <metadata name="Application">root metadata is not read</metadata>
  <resources>
    <object id="1" type="model">
      <metadata name="Title" type="xs:string">Cube &amp; lid</metadata>
      <metadata name="Designer" value="attribute is not read"/>
      <mesh/>
    </object>
    <object id="2"><components/></object>
    <basematerials id="3"/>
  </resources>
  <object id="9"><metadata name="outside resources"/></object>
  <build><item objectid="1"/></build>
</model>)";
    // Missing attributes become empty strings, and Designer's value comes only from element text,
    // so it is empty.
    EXPECT_EQ(json::parse(read_model_object_metadata(model)), json::parse(R"([
      {"id": "1", "metadata": [{"name": "Title", "type": "xs:string", "value": "Cube & lid"},
                               {"name": "Designer", "type": "", "value": ""}]},
      {"id": "2", "metadata": []}])"));
}

TEST(ModelObjectMetadata, PrefixedElementsAndMissingAttributes) {
    // Prefixes are ignored, objects from every resources element are collected, and spaces around
    // text are kept.
    const std::string model = R"(<m:model xmlns:m="urn:3mf"><m:resources><m:object><m:metadata/>
      <m:metadata name="n">  v  </m:metadata></m:object></m:resources><m:resources><m:object id="5"/></m:resources>
      </m:model>)";
    EXPECT_EQ(json::parse(read_model_object_metadata(model)), json::parse(R"([
      {"id": "", "metadata": [{"name": "", "type": "", "value": ""}, {"name": "n", "type": "", "value": "  v  "}]},
      {"id": "5", "metadata": []}])"));
}

TEST(ModelObjectMetadata, MalformedModels) {
    for (const std::string text :
         {std::string(), std::string("<?xml version=\"1.0\"?>"), std::string("<model>"), std::string("no xml"),
          std::string("<model>\0</model>", 16), std::string(100000, '<')}) {
        EXPECT_THROW_MESSAGE(read_model_object_metadata(text), SourceMaterialSlotsError,
                             "Source object model XML is malformed");
    }
    // A C++ caller's empty view need not point anywhere.
    EXPECT_THROW_MESSAGE(read_model_object_metadata(std::string_view()), SourceMaterialSlotsError,
                         "Source object model XML is malformed");
    std::string deep;
    // 5000 balanced levels of nesting, refused as malformed even though every tag closes.
    for (int level = 0; level < 5000; ++level) {
        deep.insert(0, "<a>");
        deep += "</a>";
    }
    EXPECT_THROW_MESSAGE(read_model_object_metadata(deep), SourceMaterialSlotsError,
                         "Source object model XML is malformed");
}

TEST(ModelObjectMetadata, InvalidUtf8IsRefusedByTheSerialiser) {
    // The byte 0xFF is not valid UTF-8; it passes the XML read and fails when the library
    // serialises the result.
    EXPECT_THROW(read_model_object_metadata("<model><resources><object id=\"\xff\"/></resources></model>"),
                 nlohmann::json::type_error);
}

}  // namespace
}  // namespace vornix
