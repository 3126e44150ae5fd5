/*
 * Turns business fields that describe per-object Z ranges into the layer config ranges XML member.
 * read_object_ranges accepts either one model, given as model_index plus ranges, or an objects
 * list whose model indexes must run 1, 2, 3 in order. read_option_fields supplies the option keys
 * the target uses. Each range becomes a range element with min_z and max_z attributes and option
 * children for the default extruder, the layer height (the range's own or the project's) and,
 * optionally, the infill density. serialize_layer_config_ranges is the public entry: it parses
 * JSON text, then supplies fixed option keys and the given project layer height.
 */
#include "metadata/layer_config_ranges.hpp"

#include <cmath>
#include <locale>
#include <sstream>

#include <tinyxml2.h>

#include "metadata/metadata_checks.hpp"
#include "metadata/metadata_components_error.hpp"
#include "metadata/metadata_text.hpp"
#include "source_prep/json_object.hpp"

namespace vornix {
namespace detail {
namespace {

// Both callers report under the request's label, the public form included.
constexpr std::string_view input_label = "request.component_inputs.layer_config_ranges";
constexpr std::string_view fields_label = "target layer range option fields";

struct ObjectRanges {
    std::uint64_t model_index;
    // Points into the caller's input JSON, so an entry is valid only while that input lives.
    const nlohmann::json* ranges;
    std::string label;
};

struct OptionFields {
    std::string extruder_key;
    std::string extruder_value;
    std::string layer_height_key;
    std::string infill_density_key;
    std::string infill_density_suffix;
};

std::vector<ObjectRanges> read_object_ranges(const nlohmann::json& input) {
    if (!input.is_object()) {
        throw_metadata_components_error(std::string(input_label) + " must be an object");
    }
    const bool several_objects = input.contains("objects");
    // Mixing the two forms is refused rather than letting one silently win.
    if (several_objects && (input.contains("model_index") || input.contains("ranges"))) {
        throw_metadata_components_error(std::string(input_label) + " must use either objects or one model");
    }
    std::vector<ObjectRanges> entries;
    if (!several_objects) {
        // In the single-model form, model_index is not checked against any order.
        const std::uint64_t model_index = require_id(input, "model_index", input_label);
        entries.push_back({model_index, &require_array(input, "ranges", input_label, true), std::string(input_label)});
        return entries;
    }
    const nlohmann::json& objects = require_array(input, "objects", input_label, true);
    for (std::size_t index = 0; index < objects.size(); ++index) {
        const nlohmann::json& element = objects.at(index);
        std::string label = std::string(input_label) + ".objects[" + std::to_string(index) + "]";
        if (!element.is_object()) {
            throw_metadata_components_error(label + " must be an object");
        }
        const std::uint64_t model_index = require_id(element, "model_index", label);
        // objects[0] must carry model_index 1, objects[1] must carry 2, and so on. A gap or a
        // reordering fails.
        if (model_index != static_cast<std::uint64_t>(index) + 1) {
            throw_metadata_components_error(label + ".model_index must match final build order");
        }
        const nlohmann::json& ranges = require_array(element, "ranges", label, true);
        entries.push_back({model_index, &ranges, std::move(label)});
    }
    return entries;
}

OptionFields read_option_fields(const nlohmann::json& component) {
    const nlohmann::json& fields = require_object(component, "option_fields", "target layer config ranges");
    OptionFields read{require_non_empty_text(fields, "default_extruder_key", fields_label),
                      require_non_empty_text(fields, "default_extruder_value", fields_label),
                      require_non_empty_text(fields, "layer_height_key", fields_label),
                      require_non_empty_text(fields, "infill_density_key", fields_label),
                      require_text(fields, "infill_density_suffix", fields_label, true)};
    // The three keys must be pairwise distinct, because each becomes a separate option of the same
    // range. The extruder value and the suffix are not compared.
    if (read.extruder_key == read.layer_height_key || read.extruder_key == read.infill_density_key ||
        read.layer_height_key == read.infill_density_key) {
        throw_metadata_components_error("target layer range option fields must use distinct keys");
    }
    validate_xml_text(read.extruder_key, "target default extruder option key");
    validate_xml_text(read.extruder_value, "target default extruder option value");
    validate_xml_text(read.layer_height_key, "target layer height option key");
    validate_xml_text(read.infill_density_key, "target infill density option key");
    validate_xml_text(read.infill_density_suffix, "target infill density suffix");
    return read;
}

// The whole text is one number in the classic locale, blanks around it allowed.
bool read_classic_decimal(const std::string& text, double& value) {
    // " 0.2 " reads as 0.2. "0.2mm" fails because "mm" is left before the end. "0,2" fails because
    // the classic locale stops at ','.
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    stream >> value;
    if (stream.fail()) {
        return false;
    }
    // Trailing blanks are skipped, so reaching the end then means nothing else followed the
    // number.
    stream >> std::ws;
    return stream.eof();
}

double project_layer_height(const nlohmann::json& project) {
    // Called only for ranges without their own height, so a missing project layer height is an
    // error only when some range needs it.
    const nlohmann::json& member = require_member(project, "layer_height", "final project settings");
    double height = 0.0;
    bool read = false;
    // A JSON number or numeric text is accepted. Any other type leaves read false and fails below.
    if (member.is_number()) {
        height = member.get<double>();
        read = true;
    } else if (member.is_string()) {
        read = read_classic_decimal(member.get_ref<const std::string&>(), height);
    }
    // !(height > 0.0) also refuses NaN.
    if (!read || !std::isfinite(height) || !(height > 0.0)) {
        throw_metadata_components_error("final project settings.layer_height must be a positive number");
    }
    return height;
}

void append_option(tinyxml2::XMLElement& range, const std::string& key, const std::string& text) {
    tinyxml2::XMLElement* option = range.InsertNewChildElement("option");
    option->SetAttribute("opt_key", key.c_str());
    option->SetText(text.c_str());
}

void append_range(tinyxml2::XMLElement& object, const nlohmann::json& range, const std::string& label,
                  const OptionFields& fields, const nlohmann::json& project) {
    if (!range.is_object()) {
        throw_metadata_components_error(label + " must be an object");
    }
    const nlohmann::json& min_member = require_member(range, "min_z", label);
    const nlohmann::json& max_member = require_member(range, "max_z", label);
    // Bounds must be JSON numbers. Text such as "1.0" is refused here, unlike the project layer
    // height.
    if (!min_member.is_number() || !max_member.is_number()) {
        throw_metadata_components_error(label + " min_z and max_z must be numbers");
    }
    const double min_z = min_member.get<double>();
    const double max_z = max_member.get<double>();
    // Equal bounds are refused; min_z 1 with max_z 1 fails.
    if (!std::isfinite(min_z) || !std::isfinite(max_z) || !(min_z < max_z)) {
        throw_metadata_components_error(label + " must have finite min_z < max_z");
    }
    // The range element is added before the remaining checks. A later failure throws, and the
    // local document is discarded with it.
    tinyxml2::XMLElement* element = object.InsertNewChildElement("range");
    element->SetAttribute("min_z", format_finite_number(label + ".min_z", min_z).c_str());
    element->SetAttribute("max_z", format_finite_number(label + ".max_z", max_z).c_str());
    if (range.contains("options")) {
        throw_metadata_components_error(label + " must use numeric business fields, not target options");
    }
    if (const auto use_default = range.find("use_default_extruder"); use_default != range.end()) {
        if (!use_default->is_boolean()) {
            throw_metadata_components_error(label + ".use_default_extruder must be a boolean");
        }
        // false, or an absent member, writes no extruder option.
        if (use_default->get<bool>()) {
            append_option(*element, fields.extruder_key, fields.extruder_value);
        }
    }
    double layer_height = 0.0;
    if (const auto own_height = range.find("layer_height_mm"); own_height != range.end()) {
        // A non-number is treated as 0 so that it fails the positivity check with the same
        // message.
        layer_height = own_height->is_number() ? own_height->get<double>() : 0.0;
        if (!std::isfinite(layer_height) || !(layer_height > 0.0)) {
            throw_metadata_components_error(label + ".layer_height_mm must be a positive number");
        }
    } else {
        layer_height = project_layer_height(project);
    }
    // The layer height option is written for every range, after the extruder option and before the
    // density option.
    append_option(*element, fields.layer_height_key, format_finite_number(label + ".layer_height_mm", layer_height));
    if (const auto density = range.find("infill_density_percent"); density != range.end()) {
        // A non-number becomes -1 so that it fails the range check. The bounds are inclusive, so 0
        // and 100 are accepted. The text is the formatted number followed by the target's suffix.
        const double percent = density->is_number() ? density->get<double>() : -1.0;
        if (!std::isfinite(percent) || percent < 0.0 || percent > 100.0) {
            throw_metadata_components_error(label + ".infill_density_percent must be a number from 0 to 100");
        }
        append_option(*element, fields.infill_density_key,
                      format_finite_number(label + ".infill_density_percent", percent) + fields.infill_density_suffix);
    }
}

}  // namespace

std::string write_layer_config_ranges(const nlohmann::json& input, const nlohmann::json& project_settings,
                                      const nlohmann::json& component) {
    const std::vector<ObjectRanges> entries = read_object_ranges(input);
    const OptionFields fields = read_option_fields(component);

    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    tinyxml2::XMLElement* root = document.NewElement("objects");
    document.InsertEndChild(root);
    bool wrote_object = false;
    for (const ObjectRanges& entry : entries) {
        // An object with an empty range list gets no element.
        if (entry.ranges->empty()) {
            continue;
        }
        tinyxml2::XMLElement* object = root->InsertNewChildElement("object");
        object->SetAttribute("id", std::to_string(entry.model_index).c_str());
        for (std::size_t index = 0; index < entry.ranges->size(); ++index) {
            append_range(*object, entry.ranges->at(index), entry.label + ".ranges[" + std::to_string(index) + "]",
                         fields, project_settings);
        }
        wrote_object = true;
    }
    // When every list is empty the result is empty text rather than a bare objects root.
    return wrote_object ? print_xml_document(document) : std::string();
}

}  // namespace detail

std::string serialize_layer_config_ranges(std::string_view business_fields_json, double layer_height) {
    const nlohmann::json input =
        detail::parse_json_object<MetadataComponentsError>(business_fields_json, "layer range data");
    // Only layer_height is supplied, because that is the only project setting the writer reads.
    const nlohmann::json project = {{"layer_height", layer_height}};
    const nlohmann::json component = {{"option_fields",
                                       {{"default_extruder_key", "extruder"},
                                        {"default_extruder_value", "0"},
                                        {"layer_height_key", "layer_height"},
                                        {"infill_density_key", "sparse_infill_density"},
                                        {"infill_density_suffix", "%"}}}};
    return detail::write_layer_config_ranges(input, project, component);
}

}  // namespace vornix
