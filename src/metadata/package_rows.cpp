/*
 * Plans the optional package members that apply to one metadata request, in a fixed order. Each
 * member pairs a component object from the target's `metadata_components`, which gives its
 * `media_type` and `path`, with text from a writer. Some members are gated by
 * `component_meets_min_objects` on the object count, some by whether the caller sent input under
 * `component_inputs`, and custom G-code by the target alone. The request must carry a
 * `component_inputs` object on every call, even when no member is added.
 */
#include "metadata/package_rows.hpp"

#include "metadata/component_members.hpp"
#include "metadata/cut_information.hpp"
#include "metadata/layer_config_ranges.hpp"
#include "metadata/metadata_checks.hpp"
#include "metadata/plate_summary.hpp"

namespace vornix::detail {

namespace {

using nlohmann::json;

// Used as the error label whenever a component object is looked up in the target's
// `metadata_components`.
constexpr const char* components_label = "target metadata components";

// Both the media type and the path must be non-empty text on the component, and they are read
// before the part is added.
void add_row(MetadataComponentPlan& plan, const std::string& role, const json& component, const char* label,
             const std::string& content) {
    const std::string media_type = require_non_empty_text(component, "media_type", label);
    const std::string path = require_non_empty_text(component, "path", label);
    add_component_part(plan, role, path, media_type, "content", content);
}

void add_layer_config_ranges_row(MetadataComponentPlan& plan, const PackageRowInputs& inputs,
                                 const json& component_inputs) {
    // A merged package always tries its sources' ranges; a single one only when the caller sends some.
    const json* input = nullptr;
    // In single mode the row needs a non-null `layer_config_ranges` input. Without one it returns
    // before the component lookup, so the target need not define that component.
    if (!inputs.objects.merged) {
        const auto found = component_inputs.find("layer_config_ranges");
        if (found == component_inputs.end() || found->is_null()) {
            return;
        }
        input = &*found;
    }
    const json& component = require_object(inputs.metadata_components, "layer_config_ranges", components_label);
    // A null `input` marks merged mode, where the ranges are merged from the source objects across
    // `slot_count` slots. Otherwise the caller's ranges are written against the project settings.
    const std::string content =
        input == nullptr ? merge_layer_config_ranges(inputs.objects.objects, component, inputs.slot_count)
                         : write_layer_config_ranges(*input, inputs.project_settings, component);
    // Empty text from either writer means there are no ranges to store, so no row is planned.
    if (!content.empty()) {
        add_row(plan, "layer_config_ranges", component, "target layer config ranges", content);
    }
}

}  // namespace

void add_optional_component_rows(MetadataComponentPlan& plan, const PackageRowInputs& inputs) {
    const json& components = inputs.metadata_components;
    const std::uint64_t object_count = inputs.objects.objects.size();
    const json& component_inputs = require_object(inputs.request, "component_inputs", "metadata request");

    // Both the target's object-count gate and a caller input are needed; missing either one skips
    // the summary without error.
    if (component_meets_min_objects(components, "plate_summary", object_count) &&
        component_inputs.contains("plate_summary")) {
        const json& component = require_object(components, "plate_summary", components_label);
        const json& input = require_object(component_inputs, "plate_summary", "request.component_inputs");
        add_row(plan, "plate_summary", component, "target plate summary", write_plate_summary(input, component));
    }

    // Required whether or not this package places a wipe tower.
    const json& placement = require_object(components, "wipe_tower_placement", components_label);
    // The writer receives the whole `component_inputs` object, not only its `wipe_tower_placement`
    // member.
    if (component_inputs.contains("wipe_tower_placement")) {
        add_row(plan, "wipe_tower_placement", placement, "target wipe tower placement",
                write_wipe_tower_placement(component_inputs));
    }

    if (component_meets_min_objects(components, "filament_sequence", object_count)) {
        const json& component = require_object(components, "filament_sequence", components_label);
        add_row(plan, "filament_sequence", component, "target filament sequence",
                write_filament_sequence(component, inputs.objects.merged, inputs.slicer_id));
    }

    if (component_meets_min_objects(components, "cut_information", object_count)) {
        const json& component = require_object(components, "cut_information", components_label);
        add_row(plan, "cut_information", component, "target cut information",
                write_cut_information(inputs.objects.objects, inputs.objects.merged, component));
    }

    // Depends only on the target listing the component, not on object count or caller input.
    if (components.contains("custom_gcode_per_layer")) {
        const json& component = require_object(components, "custom_gcode_per_layer", components_label);
        add_row(plan, "custom_gcode_per_layer", component, "target custom gcode per layer",
                write_custom_gcode_per_layer(component));
    }

    // Runs last so that layer config ranges close the package order.
    add_layer_config_ranges_row(plan, inputs, component_inputs);
}

}  // namespace vornix::detail
