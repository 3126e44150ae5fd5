/*
 * Tests the planning helpers that assemble a metadata component plan. add_component_part records
 * each output part and indexes it by role and by path. read_content_types and
 * read_target_resources validate the target's content-type table and resource list, with
 * read_target_resources also applying the request's optional role selection.
 * component_meets_min_objects decides whether a component applies for a given object count.
 * Validation failures are reported as MetadataComponentsError with a path to the faulty field,
 * while wrongly typed values in the minimum checks let the JSON library's type_error through.
 */
#include "metadata/component_plan.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "metadata/metadata_components_error.hpp"
#include "test_support.hpp"

namespace vornix::detail {
namespace {

using nlohmann::json;

// The largest count, used to probe minima that wrap around when converted to an unsigned value.
constexpr std::uint64_t max_count = std::numeric_limits<std::uint64_t>::max();

// Builds a resource with only the three members every resource must carry; tests add model_field
// or relationship where they need them.
json resource(const std::string& role, const std::string& path) {
    return {{"role", role}, {"path", path}, {"media_type", "image/png"}};
}

json components_with_resources(json resources) {
    return {{"resources", std::move(resources)}};
}

// Collects roles in emitted order so that both selection and ordering can be compared in one
// assertion.
std::vector<std::string> roles_of(const std::vector<TargetResource>& resources) {
    std::vector<std::string> roles;
    for (const TargetResource& resource : resources) {
        roles.push_back(resource.role);
    }
    return roles;
}

TEST(AddComponentPart, PartsKeepTheirOrderAndWriteTheirMembersSorted) {
    MetadataComponentPlan plan;
    // Parts are appended in call order. The fifth argument names an extra member that holds the
    // sixth: here content text kept byte for byte, and in the next call a resource role.
    add_component_part(plan, "project_settings", "Metadata/project_settings.config", "application/json", "content",
                       "{ \"a\" : 1 }\n");
    add_component_part(plan, "thumbnail", "Metadata/plate_1.png", "image/png", "resource_role", "thumbnail");
    // Each part object is dumped with its members in key order, because the library's default
    // object type keeps its keys sorted.
    EXPECT_EQ(plan.parts.dump(),
              R"([{"content":"{ \"a\" : 1 }\n","media_type":"application/json",)"
              R"("path":"Metadata/project_settings.config","role":"project_settings"},)"
              R"({"media_type":"image/png","path":"Metadata/plate_1.png","resource_role":"thumbnail","role":"thumbnail"}])");
    // role_paths and used_paths index the same parts by role and by path, which is how later calls
    // detect reuse.
    EXPECT_EQ(plan.role_paths, (std::map<std::string, std::string>{
                                   {"project_settings", "Metadata/project_settings.config"},
                                   {"thumbnail", "Metadata/plate_1.png"}}));
    EXPECT_EQ(plan.used_paths, (std::set<std::string>{"Metadata/plate_1.png", "Metadata/project_settings.config"}));
}

TEST(AddComponentPart, ARoleOrPathPlannedBeforeIsRefused) {
    const std::string message = "metadata component plan contains a duplicate part role or path";
    MetadataComponentPlan plan;
    add_component_part(plan, "slice_info", "Metadata/slice_info.config", "text/xml", "content", "<x/>");
    // A repeated role is refused even with a new path, and a new role is refused when its path is
    // already taken; both give the same message.
    EXPECT_THROW_MESSAGE(add_component_part(plan, "slice_info", "Metadata/other.config", "text/xml", "content", ""),
                         MetadataComponentsError, message);
    EXPECT_THROW_MESSAGE(
        add_component_part(plan, "thumbnail", "Metadata/slice_info.config", "image/png", "resource_role", "thumbnail"),
        MetadataComponentsError, message);
    // The refused calls append nothing, so the plan still holds only the first part.
    EXPECT_EQ(plan.parts.size(), 1u);
}

TEST(ReadContentTypes, EntriesComeBackUnchangedAndExtensionsCompareByCase) {
    // The extra note member comes back untouched, and png and PNG count as different extensions,
    // so no duplicate is reported.
    const json components = {{"content_types",
                              {{{"extension", "png"}, {"media_type", "image/png"}, {"note", {1, 2}}},
                               {{"extension", "PNG"}, {"media_type", "image/png"}},
                               {{"extension", "model"}, {"media_type", "application/vnd.ms-package.3dmanufacturing"}}}}};
    EXPECT_EQ(read_content_types(components), components.at("content_types"));
}

TEST(ReadContentTypes, RefusesMalformedTables) {
    const json good = {{"extension", "png"}, {"media_type", "image/png"}};
    struct Case {
        json components;
        std::string message;
    };
    // The checks run from the table down to each entry: presence, non-empty array, entry type,
    // required member and non-empty text, then exact duplicate extensions across entries.
    const std::vector<Case> cases = {
        {json::object(), "target metadata components is missing required field 'content_types'"},
        {{{"content_types", json::array()}}, "target metadata components.content_types must be a non-empty array"},
        {{{"content_types", {good, "png"}}}, "target metadata components.content_types[1] must be an object"},
        {{{"content_types", {{{"media_type", "image/png"}}}}},
         "target metadata components.content_types[0] is missing required field 'extension'"},
        {{{"content_types", {{{"extension", "png"}, {"media_type", ""}}}}},
         "target metadata components.content_types[0].media_type must be non-empty text"},
        {{{"content_types", {good, good}}}, "target metadata components contain duplicate content-type extensions"},
    };
    for (const Case& test_case : cases) {
        EXPECT_THROW_MESSAGE(read_content_types(test_case.components), MetadataComponentsError, test_case.message);
    }
}

TEST(ReadTargetResources, EveryResourceIsEmittedInTargetOrderWithoutASelection) {
    json thumbnail = resource("thumbnail", "Metadata/plate_1.png");
    thumbnail["model_field"] = "thumbnail_file";
    // The relationship carries an unknown extra member and an empty source, to show which members
    // survive.
    thumbnail["relationship"] = {{"id", "rel-thumb"}, {"source", ""}, {"type", "http://x/thumbnail"}, {"extra", 1}};
    const json components = components_with_resources({thumbnail, resource("top", "Metadata/top_1.png")});

    // An empty request object has no resource_roles, so every resource is emitted.
    const std::vector<TargetResource> resources = read_target_resources(components, json::object());
    ASSERT_EQ(resources.size(), 2u);
    EXPECT_EQ(resources[0].role, "thumbnail");
    EXPECT_EQ(resources[0].path, "Metadata/plate_1.png");
    EXPECT_EQ(resources[0].media_type, "image/png");
    EXPECT_EQ(resources[0].model_field, "thumbnail_file");
    // The target member is derived as a leading slash plus the resource path. The extra member is
    // dropped and the empty source is kept as given.
    EXPECT_EQ(resources[0].relationship, (json{{"id", "rel-thumb"},
                                               {"source", ""},
                                               {"target", "/Metadata/plate_1.png"},
                                               {"type", "http://x/thumbnail"}}));
    EXPECT_EQ(resources[1].role, "top");
    // A resource without model_field gets an empty string, and one without relationship gets a
    // null value.
    EXPECT_EQ(resources[1].model_field, "");
    EXPECT_TRUE(resources[1].relationship.is_null());
}

TEST(ReadTargetResources, TheRequestSelectionChoosesWhichResourcesAreEmitted) {
    const json components = components_with_resources(
        {resource("thumbnail", "a.png"), resource("top", "b.png"), resource("pick", "c.png")});
    // An empty selection array emits nothing, unlike a missing selection. With a selection, output
    // follows target order, so pick comes after thumbnail, and the repeated pick is emitted once.
    EXPECT_TRUE(read_target_resources(components, {{"resource_roles", json::array()}}).empty());
    EXPECT_EQ(roles_of(read_target_resources(components, {{"resource_roles", {"pick", "thumbnail", "pick"}}})),
              (std::vector<std::string>{"thumbnail", "pick"}));
}

TEST(ReadTargetResources, PathsMayRepeatButModelFieldsOnlyAmongUnemittedResources) {
    json first = resource("thumbnail", "Metadata/plate_1.png");
    json second = resource("top", "Metadata/plate_1.png");
    first["model_field"] = "thumbnail_file";
    second["model_field"] = "thumbnail_file";
    const json components = components_with_resources({first, second});
    // Both resources share a path and a model field, yet selecting only top passes: a shared path
    // is allowed, and the model-field clash involves a resource that is not emitted.
    EXPECT_EQ(roles_of(read_target_resources(components, {{"resource_roles", {"top"}}})),
              (std::vector<std::string>{"top"}));
    // Emitting both resources makes the two equal model fields collide.
    EXPECT_THROW_MESSAGE(read_target_resources(components, json::object()), MetadataComponentsError,
                         "target metadata components contain duplicate model fields");
}

TEST(ReadTargetResources, RequiredModelFieldsBindEveryResourceSelectedOrNot) {
    json components = components_with_resources({resource("thumbnail", "a.png"), resource("top", "b.png")});
    // The requirement ties role thumbnail to model field thumbnail_file, and it is checked on the
    // thumbnail resource even though only top is selected.
    components["required_model_fields"] = {{"thumbnail", "thumbnail_file"}};
    const json only_top = {{"resource_roles", {"top"}}};
    EXPECT_THROW_MESSAGE(read_target_resources(components, only_top), MetadataComponentsError,
                         "target metadata components.resources[0].model_field is required for role thumbnail "
                         "(expected thumbnail_file)");
    components["resources"][0]["model_field"] = "thumbnail_path";
    // A wrong model field fails with a message of its own, distinct from the one for a missing
    // field.
    EXPECT_THROW_MESSAGE(read_target_resources(components, only_top), MetadataComponentsError,
                         "target metadata components.resources[0].model_field for role thumbnail must be "
                         "thumbnail_file");
    components["resources"][0]["model_field"] = "thumbnail_file";
    // With the required field in place, the selection applies as usual.
    EXPECT_EQ(roles_of(read_target_resources(components, only_top)), (std::vector<std::string>{"top"}));
}

TEST(ReadTargetResources, UnknownRolesAreReportedAfterEveryResourceWasRead) {
    json components = components_with_resources({resource("thumbnail", "a.png"), resource("top", "b.png")});
    // Both required roles are unknown, yet only alpha is reported, because object members are
    // visited in key order and alpha comes before zeta.
    components["required_model_fields"] = {{"zeta", "z_file"}, {"alpha", "a_file"}};
    const json asks_ghost = {{"resource_roles", {"ghost", "thumbnail"}}};
    // A requested role that is absent from the target is refused even though thumbnail exists.
    EXPECT_THROW_MESSAGE(read_target_resources(components, asks_ghost), MetadataComponentsError,
                         "request.resource_roles contains an unknown target resource role");
    EXPECT_THROW_MESSAGE(read_target_resources(components, json::object()), MetadataComponentsError,
                         "target metadata components.required_model_fields references unknown role alpha "
                         "(expected a_file)");

    // A bad path on the second resource now takes precedence over the unknown requested role,
    // showing that every resource is checked before roles are matched.
    components["resources"][1]["path"] = "../b.png";
    EXPECT_THROW_MESSAGE(read_target_resources(components, asks_ghost), MetadataComponentsError,
                         "target metadata components.resources[1].path must not contain a parent directory segment");
}

TEST(ReadTargetResources, RefusesMalformedTargetsAndRequests) {
    const json thumbnail = resource("thumbnail", "a.png");
    json with_relationship = thumbnail;
    // This relationship lacks id, and the message names the resource, not the relationship, as the
    // owner of the missing field.
    with_relationship["relationship"] = {{"source", "/3D/3dmodel.model"}, {"type", "t"}};
    json with_bad_field = thumbnail;
    with_bad_field["model_field"] = "";
    struct Case {
        json components;
        json request;
        std::string message;
    };
    // Among the cases, an absolute path is refused just like an empty one, and
    // required_model_fields is refused when it is an array or maps to empty text. resource_roles
    // must be an array of non-empty text.
    const std::vector<Case> cases = {
        {json::object(), json::object(), "target metadata components is missing required field 'resources'"},
        {components_with_resources(json::array()), json::object(),
         "target metadata components.resources must be a non-empty array"},
        {components_with_resources({thumbnail, 7}), json::object(),
         "target metadata components.resources[1] must be an object"},
        {components_with_resources({{{"role", "thumbnail"}, {"path", "a.png"}}}), json::object(),
         "target metadata components.resources[0] is missing required field 'media_type'"},
        {components_with_resources(json::array({resource("thumbnail", "/a.png")})), json::object(),
         "target metadata components.resources[0].path must be a non-empty relative resource path"},
        {components_with_resources({thumbnail, resource("thumbnail", "b.png")}), json::object(),
         "target metadata components contain duplicate resource roles"},
        {components_with_resources(json::array({with_bad_field})), json::object(),
         "target metadata components.resources[0].model_field must be non-empty text"},
        {components_with_resources(json::array({with_relationship})), json::object(),
         "target metadata components.resources[0] is missing required field 'id'"},
        {{{"resources", {thumbnail}}, {"required_model_fields", {1}}}, json::object(),
         "target metadata components.required_model_fields must be an object"},
        {{{"resources", {thumbnail}}, {"required_model_fields", {{"thumbnail", ""}}}}, json::object(),
         "target metadata components.required_model_fields must map roles to non-empty text"},
        {components_with_resources(json::array({thumbnail})), {{"resource_roles", "thumbnail"}},
         "request.resource_roles must be a non-empty array"},
        {components_with_resources(json::array({thumbnail})), {{"resource_roles", {"thumbnail", ""}}},
         "request.resource_roles must contain non-empty text"},
    };
    for (const Case& test_case : cases) {
        EXPECT_THROW_MESSAGE(read_target_resources(test_case.components, test_case.request), MetadataComponentsError,
                             test_case.message);
    }
}

TEST(ComponentMeetsMinObjects, CountsAgainstTheComponentsMinimum) {
    // plate_summary has no min_objects, cut_information needs two objects and filament_sequence
    // needs none.
    const json components = {{"plate_summary", {{"path", "p"}}},
                             {"cut_information", {{"min_objects", 2}}},
                             {"filament_sequence", {{"min_objects", 0}}}};
    struct Case {
        std::string name;
        std::uint64_t count;
        bool applies;
    };
    // Without min_objects the minimum acts as one, so zero objects fail and one passes. A
    // component absent from the table never applies, even at the largest count.
    const std::vector<Case> cases = {
        {"plate_summary", 0, false},     {"plate_summary", 1, true},   {"cut_information", 1, false},
        {"cut_information", 2, true},    {"filament_sequence", 0, true}, {"layer_config_ranges", max_count, false},
    };
    for (const Case& test_case : cases) {
        EXPECT_EQ(component_meets_min_objects(components, test_case.name, test_case.count), test_case.applies)
            << test_case.name << " with " << test_case.count;
    }
    // A components value that is not an object gives false here rather than throwing.
    EXPECT_FALSE(component_meets_min_objects(json::array(), "plate_summary", 5));
}

TEST(ComponentMeetsMinObjects, OddMinimaNeverReachAnUnrepresentableConversion) {
    struct Case {
        json min_objects;
        std::uint64_t count;
        bool applies;
    };
    // Minima are truncated toward zero and then converted to an unsigned count with wrapping. So
    // -1 and -1.5 need the largest count, and the most negative 64-bit integer needs
    // 9223372036854775808. Values outside the representable range, infinities and NaN never apply,
    // even at the largest count.
    const std::vector<Case> cases = {
        {2.9, 1, false},
        {2.9, 2, true},
        {-0.5, 0, true},  // cut off to zero
        {-1, max_count - 1, false},
        {-1, max_count, true},  // wraps to the largest count
        {-1.0, max_count, true},
        {-1.5, max_count - 1, false},
        {-1.5, max_count, true},  // cut off to -1, which wraps
        {-9223372036854775808.0, 9223372036854775807u, false},
        {-9223372036854775808.0, 9223372036854775808u, true},
        {-1e300, max_count, false},
        {1e300, max_count, false},
        {18446744073709551616.0, max_count, false},
        {18446744073709549568.0, max_count, true},  // the largest double below 2^64
        {std::numeric_limits<double>::infinity(), max_count, false},
        {-std::numeric_limits<double>::infinity(), max_count, false},
        {std::nan(""), max_count, false},
    };
    for (const Case& test_case : cases) {
        const json components = {{"cut_information", {{"min_objects", test_case.min_objects}}}};
        EXPECT_EQ(component_meets_min_objects(components, "cut_information", test_case.count), test_case.applies)
            << test_case.min_objects.dump() << " with " << test_case.count;
    }
}

TEST(ComponentMeetsMinObjects, ComponentsAndMinimaOfTheWrongTypeFailWithTheLibrarysError) {
    // A component given as text rather than an object, or a minimum given as text or a boolean, is
    // not caught by the planner; the library's own type_error reaches the caller.
    EXPECT_THROW_MESSAGE(component_meets_min_objects({{"settings_media_type", "text/xml"}}, "settings_media_type", 1),
                         json::type_error, "[json.exception.type_error.306] cannot use value() with string");
    EXPECT_THROW_MESSAGE(component_meets_min_objects({{"cut_information", {{"min_objects", "2"}}}}, "cut_information", 1),
                         json::type_error, "[json.exception.type_error.302] type must be number, but is string");
    EXPECT_THROW_MESSAGE(component_meets_min_objects({{"cut_information", {{"min_objects", true}}}}, "cut_information", 1),
                         json::type_error, "[json.exception.type_error.302] type must be number, but is boolean");
}

}  // namespace
}  // namespace vornix::detail
