/*
 * Chooses the project settings for a template and then normalises its filament-change G-code. With
 * a registry machine, kind "none" takes the machine as it is, and any other kind merges it into
 * the base project through assemble_project_settings. Without one, a nonempty base project is used
 * unchanged, and an empty one becomes the minimal 8-slot template only for kind "minimal". Every
 * result then passes through rewrite_flush_gcode, which wraps each spillage comment outside a
 * flush block between FLUSH_START and FLUSH_END marker lines.
 */
#include "templates/project_template.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "data/json_text.hpp"
#include "templates/registry_machine.hpp"
#include "templates/template_values.hpp"

namespace vornix {
namespace {

constexpr std::string_view flush_start = "; FLUSH_START";
constexpr std::string_view flush_end = "; FLUSH_END";
constexpr std::string_view spillage_comment = "Compensate for filament spillage during waiting temperature";

std::string template_kind(const nlohmann::json& options) {
    // Options without project_template_kind are treated as kind "printer".
    return options.value("project_template_kind", std::string("printer"));
}

// A small 8-slot project for a template that starts from nothing.
nlohmann::json minimal_project_template() {
    const auto per_slot = [](const char* text) { return nlohmann::json::array_t(8, text); };
    return {
        {"layer_height", "0.08"},
        {"initial_layer_height", "0.08"},
        {"wall_loops", "1"},
        {"top_shell_layers", "0"},
        {"bottom_shell_layers", "1"},
        {"bottom_surface_pattern", "monotonicline"},
        {"elefant_foot_compensation", "0"},
        {"sparse_infill_density", "100%"},
        {"sparse_infill_pattern", "zig-zag"},
        {"filament_settings_id", per_slot("Generic PLA")},
        {"filament_type", per_slot("PLA")},
        {"nozzle_temperature", per_slot("220")},
        {"nozzle_temperature_initial_layer", per_slot("220")},
    };
}

// The line ending at `from`: through "\n", "\r\n", a lone "\r", or the end.
std::string_view next_line(std::string_view text, std::size_t from) {
    const std::size_t end = text.find_first_of("\r\n", from);
    if (end == std::string_view::npos) {
        return text.substr(from);
    }
    // For "a\r\nb" from 0, the '\r' at index 1 is followed by '\n', so the line returned is
    // "a\r\n" of length 3. A lone '\r' ends a line of its own.
    const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    return text.substr(from, end - from + (crlf ? 2 : 1));
}

// Puts marker lines around every spillage comment that does not already stand
// in a flush block, in the line-end style of the comment's line. A comment on
// a last line without line end gets one, so that the closing marker is a line
// of its own and a later rewrite still recognises the block.
void rewrite_flush_gcode(nlohmann::json& project) {
    if (!project.is_object()) {
        return;
    }
    const auto gcode = project.find("change_filament_gcode");
    if (gcode == project.end() || !gcode->is_string()) {
        return;
    }
    const std::string& text = gcode->get_ref<const std::string&>();
    // Without a spillage comment the text is left exactly as it was, including its line endings.
    if (text.find(spillage_comment) == std::string::npos) {
        return;
    }
    std::string rewritten;
    bool in_block = false;
    // Each step consumes one whole line of at least one character, so the loop always advances and
    // ends.
    for (std::size_t from = 0; from < text.size();) {
        const std::string_view line = next_line(text, from);
        from += line.size();
        // Markers are compared after trimming, so indented marker lines still open or close a
        // block.
        const std::string trimmed = detail::trim_space(line);
        if (trimmed == flush_start) {
            in_block = true;
        } else if (trimmed == flush_end) {
            in_block = false;
        }
        // Lines inside a block and lines without the comment are copied unchanged.
        if (in_block || line.find(spillage_comment) == std::string_view::npos) {
            rewritten += line;
            continue;
        }
        // A CRLF line keeps CRLF markers; a line ending in a lone '\r' or with no ending gets '\n'
        // markers.
        const std::string_view line_end = line.ends_with("\r\n") ? "\r\n" : "\n";
        rewritten.append(flush_start).append(line_end).append(line);
        // A last line "M400 ; Compensate..." without an ending becomes the start marker, that line
        // plus "\n", then the end marker, each on its own line.
        if (!line.ends_with('\n') && !line.ends_with('\r')) {
            rewritten += line_end;
        }
        rewritten.append(flush_end).append(line_end);
    }
    *gcode = std::move(rewritten);
}

}  // namespace

nlohmann::json detail::assemble_project_template(nlohmann::json base_project,
                                                std::optional<nlohmann::json> registry_machine,
                                                const nlohmann::json& options) {
    nlohmann::json project;
    if (registry_machine) {
        const std::string kind = template_kind(options);
        // Kind "none" uses the registry machine in place of the base project, which is dropped.
        project = kind == "none" ? std::move(*registry_machine)
                                 : assemble_project_settings(std::move(base_project), *registry_machine, options, kind);
    } else if (!base_project.empty()) {
        project = std::move(base_project);
    } else {
        // Other kinds keep the empty base project as given.
        project = template_kind(options) == "minimal" ? minimal_project_template() : std::move(base_project);
    }
    // Runs on every result; a project without text change_filament_gcode passes unchanged.
    rewrite_flush_gcode(project);
    return project;
}

std::string assemble_project_template(std::string_view base_project_json,
                                      std::optional<std::string_view> registry_machine_json,
                                      std::string_view options_json) {
    nlohmann::json base_project = detail::parse_json_text(base_project_json);
    const nlohmann::json options = detail::parse_json_text(options_json);
    std::optional<nlohmann::json> registry_machine;
    if (registry_machine_json) {
        registry_machine = detail::parse_json_text(*registry_machine_json);
    }
    return detail::dump_json(detail::assemble_project_template(std::move(base_project), std::move(registry_machine), options));
}

}  // namespace vornix
