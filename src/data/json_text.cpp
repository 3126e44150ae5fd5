#include "data/json_text.hpp"

#include <string>

namespace vornix::detail {
namespace {

[[noreturn]] void refuse(std::size_t index, const std::string& reason) {
    throw nlohmann::json::parse_error::create(101, index + 1, "syntax error while parsing value - " + reason, nullptr);
}

// The library stops reading at a NUL byte and would accept whatever follows
// it, so NUL is refused here along with excessive nesting.
void check_untrusted_text(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char c = text[index];
        if (c == '\0') {
            refuse(index, "NUL byte in JSON text");
        }
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_json_nesting_depth) {
                refuse(index, "nesting exceeds the limit of " + std::to_string(max_json_nesting_depth) + " levels");
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
}

}  // namespace

nlohmann::json parse_json_text(std::string_view text) {
    check_untrusted_text(text);
    return nlohmann::json::parse(text.begin(), text.end());
}

nlohmann::json parse_json_text(std::string_view text, const nlohmann::json::parser_callback_t& callback) {
    check_untrusted_text(text);
    return nlohmann::json::parse(text.begin(), text.end(), callback);
}

std::string dump_json(const nlohmann::json& value) { return value.dump(); }

}  // namespace vornix::detail
