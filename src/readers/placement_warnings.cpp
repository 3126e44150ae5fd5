#include "readers/placement_warnings.hpp"

#include "data/json_text.hpp"
#include "source_prep/ascii_text.hpp"
#include "templates/template_values.hpp"

namespace vornix {
namespace detail {
namespace {

using nlohmann::json;

// A placement member is optional advice: text that is not JSON (or nests
// beyond what the parser admits) simply carries no warning.
json parse_or_discarded(std::string_view text) {
    try {
        return parse_json_text(text);
    } catch (const json::exception&) {
        return json(json::value_t::discarded);
    }
}

// Any string counts, "false" and the empty text included.
bool asks_for_adjustment(const json& value) { return value.is_string() || json_truthy(value); }

}  // namespace

json collect_placement_warnings(std::optional<std::string_view> placement_json) {
    json warnings = json::array();
    if (!placement_json) {
        return warnings;
    }
    const json placement = parse_or_discarded(*placement_json);
    if (!placement.is_object()) {
        return warnings;
    }
    const auto flag = placement.find("requires_manual_adjustment");
    if (flag == placement.end() || !asks_for_adjustment(*flag)) {
        return warnings;
    }
    const auto code = placement.find("warning_code");
    if (code == placement.end() || !code->is_string()) {
        return warnings;
    }
    std::string trimmed = trim_whitespace(code->get_ref<const std::string&>());
    if (!trimmed.empty()) {
        warnings.push_back(std::move(trimmed));
    }
    return warnings;
}

}  // namespace detail

std::string read_placement_warnings(std::optional<std::string_view> placement_json) {
    return detail::dump_json(detail::collect_placement_warnings(placement_json));
}

}  // namespace vornix
