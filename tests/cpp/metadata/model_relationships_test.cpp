/*
 * Tests two helpers. build_model_relationships takes the target's metadata components, the number
 * 1 in every call here, the emitted TargetResource list and a MetadataComponentPlan of planned
 * parts. It returns relationship objects whose ids are id_prefix followed by a counter.
 * read_root_model_dialect checks a package dialect and returns its namespaces and root metadata,
 * plus the external entries chosen by name and the merge policy. The fixtures build valid inputs,
 * and each test changes one member and compares either the whole result or the exact error
 * message.
 */
#include "metadata/model_relationships.hpp"

#include <gtest/gtest.h>

#include "metadata/metadata_components_error.hpp"
#include "test_support.hpp"

namespace vornix::detail {
namespace {

using nlohmann::json;

// A relationship for a planned part takes source and type from model_relationships, and its target
// is the part's path with a leading slash.
json relationship(const std::string& id, const std::string& target) {
    return {{"id", id}, {"source", "/3D/3dmodel.model"}, {"target", target}, {"type", "http://x/part"}};
}

// Besides model_relationships, the fixture defines plate_summary, wipe_tower_placement and
// settings_media_type, so these names count as known components when they appear in part_roles.
json components_with_part_roles(json part_roles) {
    return {{"model_relationships",
             {{"source", "/3D/3dmodel.model"}, {"type", "http://x/part"}, {"id_prefix", "rel-"},
              {"part_roles", std::move(part_roles)}}},
            {"plate_summary", {{"path", "Metadata/plate_summary.json"}, {"min_objects", 2}}},
            {"wipe_tower_placement", {{"path", "Metadata/wipe_tower_placement.json"}}},
            {"settings_media_type", "text/xml"}};
}

// Paths in the plan have no leading slash; the relationship builder adds one when it writes each
// target.
MetadataComponentPlan settings_plan() {
    MetadataComponentPlan plan;
    add_component_part(plan, "model_settings", "Metadata/model_settings.config", "text/xml", "content", "<a/>");
    add_component_part(plan, "project_settings", "Metadata/project_settings.config", "text/xml", "content", "{}");
    add_component_part(plan, "slice_info", "Metadata/slice_info.config", "text/xml", "content", "<b/>");
    return plan;
}

// The fields are given by position: role, path, media type, an empty string and the relationship
// object. The object is passed on as it is.
TargetResource thumbnail_resource(json relationship_object) {
    return {"thumbnail", "Metadata/plate_1.png", "image/png", "", std::move(relationship_object)};
}

TEST(BuildModelRelationships, SkippedRolesConsumeNoNumber) {
    const json components = components_with_part_roles({"model_settings", "plate_summary", "slice_info"});
    // plate_summary produces no relationship and takes no number, so slice_info gets "rel-1"
    // rather than "rel-2".
    EXPECT_EQ(build_model_relationships(components, 1, {}, settings_plan()),
              (json{relationship("rel-0", "/Metadata/model_settings.config"),
                    relationship("rel-1", "/Metadata/slice_info.config")}));
}

TEST(BuildModelRelationships, KnownRolesWithoutAPlannedPartAreSkipped) {
    // Neither part was produced on this composition; both roles are still known.
    json components = components_with_part_roles({"wipe_tower_placement", "custom_gcode_per_layer", "project_settings"});
    // Adding the component makes custom_gcode_per_layer a known role. With no planned part for it,
    // it is skipped, whereas without this member the same role is refused further down.
    components["custom_gcode_per_layer"] = {{"path", "Metadata/custom_gcode_per_layer.xml"}};
    EXPECT_EQ(build_model_relationships(components, 1, {}, settings_plan()),
              json::array({relationship("rel-0", "/Metadata/project_settings.config")}));
}

TEST(BuildModelRelationships, ResourceRelationshipsFollowInResourceOrder) {
    // slice_info is listed twice and yields two relationships with separate ids, so repeated roles
    // are not refused.
    json components = components_with_part_roles({"slice_info", "thumbnail", "slice_info"});
    // This relationship object is added after all part-role entries, exactly as given. Its "rel-0"
    // id and empty source are not renumbered or filled in. The "top" resource has a null object
    // and adds nothing.
    const json own = {{"id", "rel-0"}, {"source", ""}, {"target", "/Metadata/plate_1.png"}, {"type", "http://x/thumb"}};
    const std::vector<TargetResource> resources = {
        thumbnail_resource(own), {"top", "Metadata/top_1.png", "image/png", "", nullptr}};
    MetadataComponentPlan plan = settings_plan();
    for (const TargetResource& resource : resources) {
        // Resource parts are added to the plan with the kind "resource_role", which lets the
        // thumbnail role resolve to the planned part "/Metadata/plate_1.png".
        add_component_part(plan, resource.role, resource.path, resource.media_type, "resource_role", resource.role);
    }
    EXPECT_EQ(build_model_relationships(components, 1, resources, plan),
              (json{relationship("rel-0", "/Metadata/slice_info.config"),
                    relationship("rel-1", "/Metadata/plate_1.png"),
                    relationship("rel-2", "/Metadata/slice_info.config"), own}));

    // An empty part_roles array is accepted even though the error text for a wrong type says
    // "non-empty array". The resource's own relationship is then the only entry.
    components["model_relationships"]["part_roles"] = json::array();
    EXPECT_EQ(build_model_relationships(components, 1, resources, plan), json::array({own}));
    EXPECT_EQ(build_model_relationships(components, 1, {}, settings_plan()), json::array());
}

TEST(BuildModelRelationships, RolesThatNoPartOrEmittedResourceCanHaveAreRefused) {
    const std::string unknown = "target model relationship references an unknown metadata part role";
    // A resource that the request left out is not among the emitted ones.
    EXPECT_THROW_MESSAGE(build_model_relationships(components_with_part_roles({"thumbnail"}), 1, {}, settings_plan()),
                         MetadataComponentsError, unknown);
    EXPECT_THROW_MESSAGE(
        build_model_relationships(components_with_part_roles({"custom_gcode_per_layer"}), 1, {}, settings_plan()),
        MetadataComponentsError, unknown);
    // A present component that applies but is no planned part kind.
    EXPECT_THROW_MESSAGE(
        build_model_relationships(components_with_part_roles({"model_relationships"}), 1, {}, settings_plan()),
        MetadataComponentsError, unknown);
    // settings_media_type is a string-valued component. Looking it up as a role lets the json
    // library's type_error from value() pass through in place of a MetadataComponentsError.
    EXPECT_THROW_MESSAGE(
        build_model_relationships(components_with_part_roles({"settings_media_type"}), 1, {}, settings_plan()),
        json::type_error, "[json.exception.type_error.306] cannot use value() with string");
}

TEST(BuildModelRelationships, RefusesMalformedDescriptions) {
    struct Case {
        json components;
        std::string message;
    };
    // Both helpers start from an empty part_roles array, so only the changed member can cause an
    // error.
    auto without = [](const std::string& member) {
        json components = components_with_part_roles(json::array());
        components["model_relationships"].erase(member);
        return components;
    };
    auto with = [](const std::string& member, json value) {
        json components = components_with_part_roles(json::array());
        components["model_relationships"][member] = std::move(value);
        return components;
    };
    const std::vector<Case> cases = {
        {json::object(), "target metadata components is missing required field 'model_relationships'"},
        {{{"model_relationships", json::array()}}, "target metadata components.model_relationships must be an object"},
        {without("source"), "target model relationships is missing required field 'source'"},
        {with("type", ""), "target model relationships.type must be non-empty text"},
        {without("id_prefix"), "target model relationships is missing required field 'id_prefix'"},
        {with("part_roles", "slice_info"), "target model relationships.part_roles must be a non-empty array"},
        {with("part_roles", {"slice_info", 3}), "target model relationship part_roles entries must be text"},
    };
    for (const Case& test_case : cases) {
        EXPECT_THROW_MESSAGE(build_model_relationships(test_case.components, 1, {}, settings_plan()),
                             MetadataComponentsError, test_case.message);
    }
    // Unlike type, source may be empty text. The result is empty because part_roles is empty.
    EXPECT_EQ(build_model_relationships(with("source", ""), 1, {}, settings_plan()), json::array());
}

// The two namespaces share one URI under different prefixes, which is allowed. Title has an empty
// value and carries preserve. The external names list Designer before Title, the reverse of their
// order in root_metadata.
json package_dialect() {
    return {{"namespaces",
             {{{"prefix", "p"}, {"uri", "http://x/production"}, {"required", true}},
              {{"prefix", "q"}, {"uri", "http://x/production"}}}},
            {"root_metadata",
             {{{"name", "Application"}, {"value", "Slicer-1.0"}},
              {{"name", "Title"}, {"value", ""}, {"preserve", "1"}},
              {{"name", "Designer"}, {"value", "someone"}}}},
            {"root_external_metadata_names", {"Designer", "Title"}},
            {"root_metadata_merge_policy", "keep-source"},
            {"settings_parts", json::object()}};
}

TEST(ReadRootModelDialect, CopiesTheDialectAndPicksExternalEntriesInNameOrder) {
    const json dialect = package_dialect();
    // external_metadata follows the order of root_external_metadata_names, so Designer (index 2)
    // comes before Title (index 1). The other members are copies of the dialect's arrays.
    EXPECT_EQ(read_root_model_dialect(dialect),
              (json{{"external_metadata",
                     {dialect["root_metadata"][2], dialect["root_metadata"][1]}},
                    {"merge_policy", "keep-source"},
                    {"metadata", dialect["root_metadata"]},
                    {"namespaces", dialect["namespaces"]}}));
    json no_external = dialect;
    no_external["root_external_metadata_names"] = json::array();
    // An empty array of names gives an empty external list, while a null value for the same member
    // is refused in the next test.
    EXPECT_EQ(read_root_model_dialect(no_external).at("external_metadata"), json::array());
}

TEST(ReadRootModelDialect, RefusesMalformedDialects) {
    struct Case {
        json::json_pointer member;
        json value;
        std::string message;
    };
    // Each case replaces one value, addressed by a JSON pointer, in an otherwise valid dialect.
    // Messages for entries use the entry's own label, as in "namespace.uri" and "root
    // metadata.value".
    const std::vector<Case> cases = {
        {"/namespaces"_json_pointer, json::array(), "package dialect.namespaces must be a non-empty array"},
        {"/root_metadata"_json_pointer, json::object(), "package dialect.root_metadata must be a non-empty array"},
        {"/root_external_metadata_names"_json_pointer, nullptr,
         "package dialect.root_external_metadata_names must be a non-empty array"},
        {"/root_metadata_merge_policy"_json_pointer, "", "package dialect.root_metadata_merge_policy must be non-empty text"},
        {"/namespaces/1"_json_pointer, "q", "package dialect.namespaces entries must be objects"},
        {"/namespaces/1/uri"_json_pointer, 5, "namespace.uri must be non-empty text"},
        {"/namespaces/1/prefix"_json_pointer, "p", "package dialect.namespaces contains duplicate prefixes"},
        {"/root_metadata/0"_json_pointer, json::array(), "package dialect.root_metadata entries must be objects"},
        {"/root_metadata/1/value"_json_pointer, nullptr, "root metadata.value must be non-empty text"},
        {"/root_metadata/2/name"_json_pointer, "Title", "package dialect.root_metadata contains duplicate names"},
        {"/root_external_metadata_names/1"_json_pointer, 1,
         "package dialect.root_external_metadata_names entries must be non-empty text"},
        {"/root_external_metadata_names/1"_json_pointer, "Designer",
         "package dialect.root_external_metadata_names contains duplicate names"},
        {"/root_external_metadata_names/1"_json_pointer, "Ghost",
         "package dialect.root_external_metadata_names references unknown root metadata: Ghost"},
        {"/root_external_metadata_names/1"_json_pointer, "",
         "package dialect.root_external_metadata_names references unknown root metadata: "},
    };
    for (const Case& test_case : cases) {
        json dialect = package_dialect();
        // Assigning through a json_pointer replaces the value at that path, or adds it if the path
        // does not exist.
        dialect[test_case.member] = test_case.value;
        EXPECT_THROW_MESSAGE(read_root_model_dialect(dialect), MetadataComponentsError, test_case.message);
    }
}

TEST(ReadRootModelDialect, MemberShapesAreCheckedBeforeAnyEntry) {
    json dialect = package_dialect();
    // A string entry in namespaces would be refused, but the missing merge policy is reported
    // first, because all top-level members are checked before any entry.
    dialect["namespaces"][0] = "p";
    dialect.erase("root_metadata_merge_policy");
    EXPECT_THROW_MESSAGE(read_root_model_dialect(dialect), MetadataComponentsError,
                         "package dialect is missing required field 'root_metadata_merge_policy'");
}

}  // namespace
}  // namespace vornix::detail
