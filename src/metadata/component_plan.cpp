/*
 * Reads and checks the target's metadata component description and builds the part plan from it.
 * Content types and resources are checked entry by entry, and each failure goes through the
 * metadata components error with an indexed label such as "target metadata
 * components.resources[2]". Resources pass through a role selection taken from the request and
 * must satisfy the target's required model fields, which bind every resource, selected or not.
 * add_component_part keeps roles and paths unique by updating its two index sets alongside the
 * parts array. component_meets_min_objects decides whether an optional component applies to a
 * given object count.
 */
#include "metadata/component_plan.hpp"

#include <optional>

#include "metadata/metadata_checks.hpp"
#include "metadata/metadata_text.hpp"

namespace vornix::detail {
namespace {

constexpr const char* components_label = "target metadata components";

// For example, ("x", 3) gives "x[3]".
std::string entry_label(std::string_view array_label, std::size_t index) {
    return std::string(array_label) + "[" + std::to_string(index) + "]";
}

const nlohmann::json& require_entry_object(const nlohmann::json& entry, const std::string& label) {
    if (!entry.is_object()) {
        throw_metadata_components_error(label + " must be an object");
    }
    return entry;
}

// Role -> the model field that the target insists its resource declares.
std::map<std::string, std::string> read_required_model_fields(const nlohmann::json& metadata_components) {
    std::map<std::string, std::string> fields;
    // Without the member no role has a required field, so any resource may declare any model field
    // or none.
    if (!metadata_components.contains("required_model_fields")) {
        return fields;
    }
    for (const auto& [role, field] :
         require_object(metadata_components, "required_model_fields", components_label).items()) {
        // Every role must map to non-empty text; a number or an empty string fails the whole read.
        if (!field.is_string() || field.get_ref<const std::string&>().empty()) {
            throw_metadata_components_error(
                "target metadata components.required_model_fields must map roles to non-empty text");
        }
        fields.emplace(role, field.get<std::string>());
    }
    return fields;
}

// Without `resource_roles` nothing is selected out.
std::optional<std::set<std::string>> read_role_selection(const nlohmann::json& request) {
    // A present selection, even one that later proves empty, skips every resource whose role it
    // does not list.
    if (!request.contains("resource_roles")) {
        return std::nullopt;
    }
    std::set<std::string> selection;
    for (const nlohmann::json& role : require_array(request, "resource_roles", "request", true)) {
        if (!role.is_string() || role.get_ref<const std::string&>().empty()) {
            throw_metadata_components_error("request.resource_roles must contain non-empty text");
        }
        selection.insert(role.get<std::string>());
    }
    return selection;
}

std::string read_model_field(const nlohmann::json& resource, const std::string& label, const std::string& role,
                             const std::map<std::string, std::string>& required_fields) {
    // A role without a required field may still declare a model_field, but it must be non-empty. A
    // role with a required field must declare exactly that field.
    const auto required = required_fields.find(role);
    if (required == required_fields.end()) {
        return resource.contains("model_field") ? require_non_empty_text(resource, "model_field", label)
                                                : std::string();
    }
    if (!resource.contains("model_field")) {
        throw_metadata_components_error(label + ".model_field is required for role " + role + " (expected " +
                                        required->second + ")");
    }
    std::string field = require_non_empty_text(resource, "model_field", label);
    if (field != required->second) {
        throw_metadata_components_error(label + ".model_field for role " + role + " must be " + required->second);
    }
    return field;
}

// Null when absent. Otherwise the relationship's target is the resource path with "/" in front, so
// path "Metadata/a.xml" gives target "/Metadata/a.xml".
nlohmann::json read_relationship(const nlohmann::json& resource, const std::string& label, const std::string& path) {
    if (!resource.contains("relationship")) {
        return nullptr;
    }
    const nlohmann::json& relationship = require_object(resource, "relationship", label);
    std::string source = require_text(relationship, "source", label, true);
    std::string id = require_non_empty_text(relationship, "id", label);
    std::string type = require_non_empty_text(relationship, "type", label);
    return {{"id", std::move(id)}, {"source", std::move(source)}, {"target", "/" + path}, {"type", std::move(type)}};
}

// Whether `object_count` reaches a `min_objects` written as a floating-point
// number: the fraction is cut off and a negative value wraps as a negative
// integer does. A value that no 64-bit integer holds (huge, infinite, not a
// number) is a bound that no count reaches.
bool count_reaches_float(double min_objects, std::uint64_t object_count) {
    // This constant is 2^63. Every value in [-2^63, 2^63) fits a signed 64-bit integer, and the
    // cast cuts the fraction toward zero. For example, 2.7 gives 2, so a count of 2 reaches it.
    // -1.5 gives -1, which wraps to 2^64-1 as unsigned, so only that largest count reaches it.
    constexpr double two_pow_63 = 9223372036854775808.0;
    if (min_objects >= -two_pow_63 && min_objects < two_pow_63) {
        return object_count >= static_cast<std::uint64_t>(static_cast<std::int64_t>(min_objects));
    }
    // Values in [2^63, 2^64) fit only the unsigned type, so they convert directly.
    if (min_objects >= two_pow_63 && min_objects < 2 * two_pow_63) {
        return object_count >= static_cast<std::uint64_t>(min_objects);
    }
    // NaN fails both range tests and also lands here.
    return false;
}

}  // namespace

void add_component_part(MetadataComponentPlan& plan, const std::string& role, const std::string& path,
                        const std::string& media_type, std::string_view value_member, const std::string& value) {
    constexpr const char* duplicate = "metadata component plan contains a duplicate part role or path";
    // The role is tested before insertion. For the path, the bool returned by insert reports a
    // duplicate.
    if (plan.role_paths.contains(role)) {
        throw_metadata_components_error(duplicate);
    }
    plan.role_paths.emplace(role, path);
    if (!plan.used_paths.insert(path).second) {
        throw_metadata_components_error(duplicate);
    }
    nlohmann::json part = {{"role", role}, {"path", path}, {"media_type", media_type}};
    // The value goes under the caller's member name, after the three fixed members.
    part[std::string(value_member)] = value;
    plan.parts.push_back(std::move(part));
}

nlohmann::json read_content_types(const nlohmann::json& metadata_components) {
    // Each entry needs a non-empty extension and media_type. Extensions are compared as exact
    // text, so "STL" and "stl" are both accepted.
    const nlohmann::json& content_types = require_non_empty_array(metadata_components, "content_types", components_label);
    std::set<std::string> extensions;
    for (std::size_t index = 0; index < content_types.size(); ++index) {
        const std::string label = entry_label("target metadata components.content_types", index);
        const nlohmann::json& entry = require_entry_object(content_types.at(index), label);
        std::string extension = require_non_empty_text(entry, "extension", label);
        require_non_empty_text(entry, "media_type", label);
        if (!extensions.insert(std::move(extension)).second) {
            throw_metadata_components_error("target metadata components contain duplicate content-type extensions");
        }
    }
    // Returned unchanged, including any extra members an entry holds.
    return content_types;
}

std::vector<TargetResource> read_target_resources(const nlohmann::json& metadata_components,
                                                  const nlohmann::json& request) {
    const nlohmann::json& resources = require_non_empty_array(metadata_components, "resources", components_label);
    const std::map<std::string, std::string> required_fields = read_required_model_fields(metadata_components);
    std::optional<std::set<std::string>> selection = read_role_selection(request);

    std::vector<TargetResource> emitted;
    std::set<std::string> all_roles;
    std::set<std::string> emitted_fields;
    for (std::size_t index = 0; index < resources.size(); ++index) {
        const std::string label = entry_label("target metadata components.resources", index);
        const nlohmann::json& entry = require_entry_object(resources.at(index), label);
        TargetResource resource;
        resource.role = require_non_empty_text(entry, "role", label);
        resource.path = require_non_empty_text(entry, "path", label);
        resource.media_type = require_non_empty_text(entry, "media_type", label);
        // The path is checked as a relative resource path before the role is checked for
        // duplicates.
        validate_relative_resource_path(resource.path, label + ".path");
        // all_roles records every role, selected or not, so required_model_fields can later be
        // checked against the whole target.
        if (!all_roles.insert(resource.role).second) {
            throw_metadata_components_error("target metadata components contain duplicate resource roles");
        }
        // Required fields bind every resource, selected or not.
        resource.model_field = read_model_field(entry, label, resource.role, required_fields);
        // erase both tests membership and consumes the role, so whatever stays in the selection
        // after the loop names no resource. With selection {"a","z"} and resources a and b, a is
        // emitted, b is skipped, and "z" is left, which triggers the unknown-role error.
        if (selection && selection->erase(resource.role) == 0) {
            continue;
        }
        // Model fields must be unique only among emitted resources, so an unselected resource may
        // share a field with a selected one.
        if (!resource.model_field.empty() && !emitted_fields.insert(resource.model_field).second) {
            throw_metadata_components_error("target metadata components contain duplicate model fields");
        }
        // The relationship is read only for emitted resources, so a skipped resource's
        // relationship is never checked.
        resource.relationship = read_relationship(entry, label, resource.path);
        emitted.push_back(std::move(resource));
    }
    if (selection && !selection->empty()) {
        throw_metadata_components_error("request.resource_roles contains an unknown target resource role");
    }
    // Runs after the loop because it needs every role seen, including unselected ones.
    for (const auto& [role, field] : required_fields) {
        if (!all_roles.contains(role)) {
            throw_metadata_components_error("target metadata components.required_model_fields references unknown role " +
                                            role + " (expected " + field + ")");
        }
    }
    return emitted;
}

bool component_meets_min_objects(const nlohmann::json& metadata_components, const std::string& name,
                                 std::uint64_t object_count) {
    // A missing component, or a components value that is not an object, means the component does
    // not apply.
    if (!metadata_components.is_object() || !metadata_components.contains(name)) {
        return false;
    }
    // value() refuses a component that is no object with the library's type error.
    const nlohmann::json min_objects = metadata_components.at(name).value("min_objects", nlohmann::json(1));
    if (min_objects.is_number_float()) {
        return count_reaches_float(min_objects.get<double>(), object_count);
    }
    // Integers convert as the library does (a negative one wraps); anything
    // that is no number fails there with the library's type error.
    return object_count >= min_objects.get<std::uint64_t>();
}

}  // namespace vornix::detail
