/*
 * Tests the cut-information writer, which turns request object records, a merged-mode flag and a
 * target component into an XML objects document with one cut_id record per object. Single mode
 * writes one object whose id is the record's assembly id, unless the component supplies
 * single_object_id. Merged mode writes one object per record, using its model index.
 */
#include <string>
#include <vector>

#include "metadata/cut_information.hpp"
#include "metadata/metadata_components_error.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::MetadataComponentsError;
using vornix::detail::RequestObjectRecord;
using vornix::detail::write_cut_information;

// The three texts every cut record needs; tests copy this component and alter one member at a
// time.
const json component = {{"cut_id", "0"}, {"check_sum", "1"}, {"connectors_cnt", "0"}};

RequestObjectRecord object_record(std::uint64_t model_index, std::uint64_t assembly_id) {
    RequestObjectRecord record;
    record.model_index = model_index;
    record.assembly_id = assembly_id;
    return record;
}

// Gathers each object id attribute in document order, ending each with a semicolon so that count
// and order compare as one string.
std::string object_ids(const std::string& text) {
    std::string ids;
    const std::string opening = "<object id=\"";
    for (std::size_t at = text.find(opening); at != std::string::npos; at = text.find(opening, at + 1)) {
        const std::size_t start = at + opening.size();
        ids += text.substr(start, text.find('"', start) - start) + ";";
    }
    return ids;
}

TEST(CutInformationTest, WritesTheTargetCutRecordForTheSingleObject) {
    // The object id written is the assembly id 7, not the model index 1.
    EXPECT_EQ(write_cut_information({object_record(1, 7)}, false, component),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<objects>\n"
              "    <object id=\"7\">\n"
              "        <cut_id id=\"0\" check_sum=\"1\" connectors_cnt=\"0\"/>\n"
              "    </object>\n"
              "</objects>\n");
}

TEST(CutInformationTest, ChoosesObjectIdsByMode) {
    json fixed = component;
    fixed["single_object_id"] = 1;
    EXPECT_EQ(object_ids(write_cut_information({object_record(1, 7)}, false, fixed)), "1;");
    const std::vector<RequestObjectRecord> merged = {object_record(1, 9), object_record(2, 4), object_record(3, 12)};
    // Merged mode writes model indexes 1, 2 and 3 in record order, ignoring the assembly ids 9, 4
    // and 12.
    EXPECT_EQ(object_ids(write_cut_information(merged, true, fixed)), "1;2;3;");
    // Merged mode never reads the single-object id, so a bad one goes unnoticed there.
    fixed["single_object_id"] = -1;
    EXPECT_EQ(object_ids(write_cut_information(merged, true, fixed)), "1;2;3;");
    fixed["single_object_id"] = std::uint64_t{18446744073709551615u};
    // The full unsigned 64-bit range is accepted and written in decimal.
    EXPECT_EQ(object_ids(write_cut_information({object_record(1, 7)}, false, fixed)), "18446744073709551615;");
}

TEST(CutInformationTest, RefusesBadComponentMembers) {
    struct Case {
        const char* key;
        json value;
        const char* message;
    };
    // Byte offsets count from zero and the tab at byte 1 is allowed, so the control byte at byte 3
    // is the one reported. single_object_id must be a non-negative JSON integer, not a float or
    // text.
    for (const Case& c : {
             Case{"check_sum", "", "target cut information.check_sum must be non-empty text"},
             Case{"cut_id", 0, "target cut information.cut_id must be non-empty text"},
             Case{"connectors_cnt", "a\tb\x02",
                  "target cut information.connectors_cnt contains an invalid XML 1.0 character at byte 3"},
             Case{"single_object_id", -1, "target cut information.single_object_id must be a non-negative integer ID"},
             Case{"single_object_id", 1.0, "target cut information.single_object_id must be a non-negative integer ID"},
             Case{"single_object_id", "1", "target cut information.single_object_id must be a non-negative integer ID"},
         }) {
        json bad = component;
        bad[c.key] = c.value;
        EXPECT_THROW_MESSAGE(write_cut_information({object_record(1, 7)}, false, bad), MetadataComponentsError,
                             c.message);
    }
    json missing = component;
    missing.erase("connectors_cnt");
    // Members are checked before any object is considered, so an empty record list still reports
    // the missing field.
    EXPECT_THROW_MESSAGE(write_cut_information({}, false, missing), MetadataComponentsError,
                         "target cut information is missing required field 'connectors_cnt'");
}

}  // namespace
