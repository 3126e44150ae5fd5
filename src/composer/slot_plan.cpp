/*
 * Turns the request's slot-mode members into a SlotPlan, checking each member as it is read and
 * stopping at the first bad one through invalid. The plan starts in preserve mode with one output
 * slot per source slot. Compact mode instead takes its output count from filament_colour and
 * requires a default source slot. Every source slot index, both the default and each entry of
 * filament_source_slots, goes through read_source_slot_index, so it lies below the source count.
 */
#include "composer/slot_plan.hpp"

#include "data/json_shapes.hpp"
#include "data/slot_bound.hpp"
#include "source_prep/validators.hpp"

namespace vornix::detail {
namespace {

using namespace project_settings_internal;

}  // namespace

// A value that is not an array passes unchecked; only the size of an array is compared against the
// bound.
void check_filament_slot_bound(const nlohmann::json& slots, const std::string& label) {
    if (!slots.is_array()) {
        return;
    }
    if (const auto failure = slot_list_bound_failure(slots.size(), label)) {
        invalid(*failure);
    }
}

std::uint64_t read_source_slot_index(const nlohmann::json& value, std::uint64_t source_slot_count,
                                     const std::string& label) {
    const auto slot = json_unsigned_integer(value);
    // Negative numbers and floating-point numbers fail here, so 2.0 is refused just like -1. When
    // source_slot_count is 0, every index fails.
    if (!slot || *slot >= source_slot_count) {
        invalid(label + " must be an unsigned source slot less than the source filament count");
    }
    return *slot;
}

SlotPlan parse_slot_mode_request(const nlohmann::json& request, std::uint64_t source_slot_count) {
    SlotPlan plan;
    plan.source_slot_count = source_slot_count;
    plan.output_slot_count = source_slot_count;

    if (request.contains("filament_slot_mode")) {
        const std::string mode = required_string(request, "filament_slot_mode", "request");
        if (mode != "preserve" && mode != "compact") {
            invalid("request.filament_slot_mode must be preserve or compact");
        }
        plan.compact = mode == "compact";
    }

    // This stays 0 when filament_colour is absent, and that makes both compact mode and
    // filament_source_slots fail below.
    std::uint64_t colour_count = 0;
    if (request.contains("filament_colour")) {
        colour_count = string_array(request.at("filament_colour"), "request.filament_colour", false).size();
    }
    if (plan.compact) {
        if (colour_count < 1) {
            invalid("compact request.filament_colour must contain at least one slot");
        }
        plan.output_slot_count = colour_count;
        required_member(request, "default_filament_source_slot", "compact request");
        if (request.contains("filament_multi_colour") &&
            string_array(request.at("filament_multi_colour"), "request.filament_multi_colour", false).size() !=
                colour_count) {
            invalid("compact request.filament_multi_colour must match filament_colour slots");
        }
    }

    // Read in either mode. In preserve mode it is optional, and default_slot then stays 0.
    if (request.contains("default_filament_source_slot")) {
        plan.default_slot = read_source_slot_index(request.at("default_filament_source_slot"), source_slot_count,
                                                   "request.default_filament_source_slot");
    }

    // Sized to the output count before any entry is filled. For example, in preserve mode with 4
    // source slots and 3 colours, entries 0 to 2 may be set and entry 3 stays empty.
    plan.source_slots.assign(plan.output_slot_count, std::nullopt);

    if (request.contains("filament_source_slots")) {
        const nlohmann::json& slots = request.at("filament_source_slots");
        // In preserve mode the colour count may not exceed the source count, which keeps every
        // index below source_slots' size. In compact mode the two sizes are equal.
        if (!slots.is_array() || colour_count < 1 || (!plan.compact && colour_count > source_slot_count) ||
            slots.size() != colour_count) {
            invalid("request.filament_source_slots must match the nonempty filament_colour slots");
        }
        for (std::size_t index = 0; index < slots.size(); ++index) {
            if (!slots[index].is_null()) {
                plan.source_slots[index] = read_source_slot_index(
                    slots[index], source_slot_count, "request.filament_source_slots[" + std::to_string(index) + "]");
            }
        }
    }

    if (request.contains("disable_cut_retraction")) {
        const nlohmann::json& flag = request.at("disable_cut_retraction");
        if (!flag.is_boolean()) {
            invalid("request.disable_cut_retraction must be a boolean");
        }
        plan.disable_cut_retraction = flag.get<bool>();
        // The check needs plan.compact, so it comes after the mode has been parsed.
        if (plan.disable_cut_retraction && !plan.compact) {
            invalid("request.disable_cut_retraction requires compact filament_slot_mode");
        }
    }
    return plan;
}

}  // namespace vornix::detail
