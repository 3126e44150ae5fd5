#include "readers/point_pair_scanner.hpp"

#include "source_prep/ascii_text.hpp"

namespace vornix::detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_sign(char c) { return c == '+' || c == '-'; }
bool is_exponent_mark(char c) { return c == 'e' || c == 'E'; }
bool is_times(char c) { return c == 'x' || c == 'X'; }
// Every character that a number can hold.
bool is_number_char(char c) { return is_digit(c) || is_sign(c) || is_exponent_mark(c) || c == '.'; }

std::size_t skip_digits(std::string_view text, std::size_t position) {
    while (position < text.size() && is_digit(text[position])) {
        ++position;
    }
    return position;
}

std::size_t skip_spaces(std::string_view text, std::size_t position) {
    while (position < text.size() && is_c_space(text[position])) {
        ++position;
    }
    return position;
}

// The end of the longest number that starts at `start`.
std::optional<std::size_t> number_end(std::string_view text, std::size_t start) {
    std::size_t position = start;
    if (position < text.size() && is_sign(text[position])) {
        ++position;
    }
    if (position < text.size() && is_digit(text[position])) {
        position = skip_digits(text, position);
        if (position < text.size() && text[position] == '.') {
            position = skip_digits(text, position + 1);
        }
    } else if (position + 1 < text.size() && text[position] == '.' && is_digit(text[position + 1])) {
        position = skip_digits(text, position + 1);
    } else {
        return std::nullopt;
    }
    if (position < text.size() && is_exponent_mark(text[position])) {
        std::size_t exponent = position + 1;
        if (exponent < text.size() && is_sign(text[exponent])) {
            ++exponent;
        }
        if (exponent < text.size() && is_digit(text[exponent])) {
            position = skip_digits(text, exponent);
        }
    }
    return position;
}

// What has been read of a number's text from its end backwards.
enum class Tail {
    empty,
    digits,           // digits alone: exponent, fraction or integer digits
    signed_digits,    // a sign and digits: a signed integer or a signed exponent
    exponent,         // a whole exponent; a mantissa must come before it
    mantissa_digits,  // digits ending the mantissa before an exponent
    point,            // a point ending the mantissa: integer digits must come
    point_digits,     // a point and fraction digits
    integer,          // integer digits, a point and what follows it
    sign,             // the number's leading sign
    dead,
};

bool is_whole_number(Tail tail) {
    return tail == Tail::digits || tail == Tail::signed_digits || tail == Tail::mantissa_digits ||
           tail == Tail::point_digits || tail == Tail::integer || tail == Tail::sign;
}

Tail step_back(Tail tail, char c) {
    switch (tail) {
        case Tail::empty:
            return is_digit(c) ? Tail::digits : c == '.' ? Tail::point : Tail::dead;
        case Tail::digits:
            return is_digit(c)            ? Tail::digits
                   : c == '.'             ? Tail::point_digits
                   : is_sign(c)           ? Tail::signed_digits
                   : is_exponent_mark(c)  ? Tail::exponent
                                          : Tail::dead;
        case Tail::signed_digits:
            return is_exponent_mark(c) ? Tail::exponent : Tail::dead;
        case Tail::exponent:
            return is_digit(c) ? Tail::mantissa_digits : c == '.' ? Tail::point : Tail::dead;
        case Tail::mantissa_digits:
            return is_digit(c) ? Tail::mantissa_digits : c == '.' ? Tail::point_digits : is_sign(c) ? Tail::sign : Tail::dead;
        case Tail::point:
            return is_digit(c) ? Tail::integer : Tail::dead;
        case Tail::point_digits:
        case Tail::integer:
            return is_digit(c) ? Tail::integer : is_sign(c) ? Tail::sign : Tail::dead;
        case Tail::sign:
        case Tail::dead:
            break;
    }
    return Tail::dead;
}

// The leftmost start at or after `from` whose text up to `end` is one whole
// number, read backwards from `end` so that every character is seen once.
std::optional<std::size_t> leftmost_number_start(std::string_view text, std::size_t from, std::size_t end) {
    std::optional<std::size_t> start;
    Tail tail = Tail::empty;
    for (std::size_t position = end; position > from;) {
        --position;
        tail = step_back(tail, text[position]);
        if (tail == Tail::dead) {
            break;
        }
        if (is_whole_number(tail)) {
            start = position;
        }
    }
    return start;
}

}  // namespace

std::optional<PointPairMatch> find_point_pair(std::string_view text, std::size_t from) {
    // A first number can only end where a number character is followed by
    // white space or the x; the leftmost such end with a pair behind it gives
    // the leftmost pair, since numbers hold neither.
    for (std::size_t first_end = from + 1; first_end < text.size(); ++first_end) {
        const char next = text[first_end];
        if (!is_number_char(text[first_end - 1]) || !(is_c_space(next) || is_times(next))) {
            continue;
        }
        const std::size_t times = skip_spaces(text, first_end);
        if (times == text.size() || !is_times(text[times])) {
            continue;
        }
        const std::size_t second_start = skip_spaces(text, times + 1);
        const std::optional<std::size_t> second_end = number_end(text, second_start);
        if (!second_end) {
            continue;
        }
        const std::optional<std::size_t> first_start = leftmost_number_start(text, from, first_end);
        if (!first_start) {
            continue;
        }
        return PointPairMatch{text.substr(*first_start, first_end - *first_start),
                              text.substr(second_start, *second_end - second_start), *second_end};
    }
    return std::nullopt;
}

}  // namespace vornix::detail
