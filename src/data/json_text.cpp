#include "data/json_text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace vornix::detail {
namespace {

[[noreturn]] void refuse(std::size_t index, const std::string& reason) {
    throw nlohmann::json::parse_error::create(101, index + 1, "syntax error while parsing value - " + reason, nullptr);
}

// The bytes that open or close a string, an array or an object.
constexpr std::array<bool, 256> structural_bytes = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : {'"', '[', ']', '{', '}'}) {
        table[c] = true;
    }
    return table;
}();

// The index of the quote that closes the string whose contents begin at
// `index`, or `end` when it is not closed before it. An escaped character
// never closes the string. Each search starts where the last one stopped, so
// a string costs one pass however many escapes it holds.
std::size_t closing_quote(std::string_view text, std::size_t index, std::size_t end) {
    std::size_t quote = std::min(text.find('"', index), end);
    while (true) {
        const std::size_t escape = text.substr(0, quote).find('\\', index);
        if (escape == std::string_view::npos) {
            return quote;
        }
        index = escape + 2;
        if (index > quote) {
            // The quote found was the escaped character.
            if (index >= end) {
                return end;
            }
            quote = std::min(text.find('"', index), end);
        }
    }
}

// The library stops reading at a NUL byte and would accept whatever follows
// it, so NUL is refused here along with excessive nesting, whichever comes
// first. Every text read is checked, so the scan skips what cannot matter.
void check_untrusted_text(std::string_view text) {
    const std::size_t end = std::min(text.find('\0'), text.size());
    std::size_t depth = 0;
    for (std::size_t index = 0; index < end; ++index) {
        const char c = text[index];
        if (!structural_bytes[static_cast<unsigned char>(c)]) {
            continue;
        }
        if (c == '"') {
            index = closing_quote(text, index + 1, end);
        } else if (c == '[' || c == '{') {
            if (++depth > max_json_nesting_depth) {
                refuse(index, "nesting exceeds the limit of " + std::to_string(max_json_nesting_depth) + " levels");
            }
        } else if (depth > 0) {
            --depth;
        }
    }
    if (end < text.size()) {
        refuse(end, "NUL byte in JSON text");
    }
}

}  // namespace

nlohmann::json parse_json_text(std::string_view text) {
    check_untrusted_text(text);
    return nlohmann::json::parse(text.begin(), text.end());
}

namespace {

// Builds the document as the library's own parser does (a repeated member
// keeps its last value) while noting repeated names. Unlike the library's
// callback parser, it never looks back over what an array already holds.
class RepeatNotingBuilder {
  public:
    using json = nlohmann::json;

    RepeatNotingBuilder(json& root, std::optional<std::string>& last_repeated_member)
        : root_(root), last_repeated_member_(last_repeated_member) {}

    bool null() { return place(json()); }
    bool boolean(bool value) { return place(value); }
    bool number_integer(json::number_integer_t value) { return place(value); }
    bool number_unsigned(json::number_unsigned_t value) { return place(value); }
    bool number_float(json::number_float_t value, const json::string_t&) { return place(value); }
    bool string(json::string_t& value) { return place(std::move(value)); }
    bool binary(json::binary_t& value) { return place(json::binary(std::move(value))); }

    bool start_object(std::size_t) {
        open_.push_back(&slot());
        *open_.back() = json::object();
        return true;
    }
    // The object's own members tell a repeat; its value is replaced next.
    bool key(json::string_t& name) {
        const auto [member, inserted] = open_.back()->get_ref<json::object_t&>().try_emplace(std::move(name));
        if (!inserted) {
            last_repeated_member_ = member->first;
        }
        member_ = &member->second;
        return true;
    }
    bool end_object() {
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        open_.push_back(&slot());
        *open_.back() = json::array();
        return true;
    }
    bool end_array() {
        open_.pop_back();
        return true;
    }

    template <typename Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        throw error;
    }

  private:
    // Where the next value goes: the root, the end of the open array, or the
    // member whose name was just read.
    json& slot() {
        if (open_.empty()) {
            return root_;
        }
        if (open_.back()->is_array()) {
            return open_.back()->get_ref<json::array_t&>().emplace_back();
        }
        return *member_;
    }
    bool place(json&& value) {
        slot() = std::move(value);
        return true;
    }

    json& root_;
    std::optional<std::string>& last_repeated_member_;
    std::vector<json*> open_;
    json* member_ = nullptr;
};

}  // namespace

nlohmann::json parse_json_noting_repeats(std::string_view text, std::optional<std::string>& last_repeated_member) {
    check_untrusted_text(text);
    last_repeated_member.reset();
    nlohmann::json document;
    RepeatNotingBuilder builder(document, last_repeated_member);
    nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    return document;
}

std::string dump_json(const nlohmann::json& value) { return value.dump(); }

namespace {

bool number_differs_from_reparsed(const nlohmann::json& value) {
    return (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() >= 0) ||
           (value.is_number_float() && !std::isfinite(value.get<double>()));
}

}  // namespace

// The values handed on were parsed under the depth limit, so the recursion
// stays shallow.
bool differs_from_reparsed(const nlohmann::json& value) {
    if (value.is_structured()) {
        return std::any_of(value.begin(), value.end(),
                           [](const nlohmann::json& element) { return differs_from_reparsed(element); });
    }
    return number_differs_from_reparsed(value);
}

void match_reparsed(nlohmann::json& value) {
    if (value.is_structured()) {
        for (nlohmann::json& element : value) {
            match_reparsed(element);
        }
    } else if (number_differs_from_reparsed(value)) {
        value = value.is_number_integer() ? nlohmann::json(value.get<std::uint64_t>()) : nlohmann::json();
    }
}

}  // namespace vornix::detail
