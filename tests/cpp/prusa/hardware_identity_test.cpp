/*
 * Tests the text identities built from PrusaSlicer hardware JSON. machine_identity gives prusa:
 * followed by a slug of the model, an optional feeder model and a tool count. nozzle_identity
 * gives nozzle: followed by the diameter and mm. Malformed input surfaces as the JSON library's
 * own exceptions.
 */
#include "prusa/hardware_identity.hpp"

#include <locale>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace vornix {
namespace {

using nlohmann::json;
using detail::prusa::machine_identity;
using detail::prusa::nozzle_identity;

// Gives only a tool 0 record, since the identity reads the feeder from tool 0.
json hardware(const char* model, json tool_count, json first_tool = json::object()) {
    return {{"model", model}, {"tool_count", std::move(tool_count)}, {"tools", {{"0", std::move(first_tool)}}}};
}

TEST(NativeMachineIdentity, SlugsTheModelAndNamesToolsAndFeeder) {
    // Letters are lowercased, and each run of characters other than ASCII letters and digits
    // becomes one dash. A trailing run is dropped, and the two UTF-8 bytes of é join the following
    // space into the single dash of caf-2.
    EXPECT_EQ(machine_identity(hardware("Alpha One", 1)), "prusa:alpha-one");
    EXPECT_EQ(machine_identity(hardware("Beta", 1, {{"feeder", {{"model", "FD_Two"}}}})), "prusa:beta-fd-two");
    // A count above 1 adds -<n>t: 5.9 is truncated to 5, 1e20 is written in full digits and true
    // adds nothing, while a string count throws. A feeder given as text instead of an object is
    // ignored.
    EXPECT_EQ(machine_identity(hardware("Gamma", 2)), "prusa:gamma-2t");
    EXPECT_EQ(machine_identity(hardware(" Gamma!", 1)), "prusa:-gamma");
    EXPECT_EQ(machine_identity(hardware("XL", 5.9)), "prusa:xl-5t");
    EXPECT_EQ(machine_identity(hardware("XL", true)), "prusa:xl");
    EXPECT_EQ(machine_identity(hardware("XL", 1e20)), "prusa:xl-100000000000000000000t");
    EXPECT_EQ(machine_identity(hardware("MK4S", 1, {{"feeder", "MMU3"}})), "prusa:mk4s");
    EXPECT_EQ(machine_identity(hardware("Caf\xC3\xA9 2", 1)), "prusa:caf-2");
    EXPECT_THROW_MESSAGE(machine_identity(hardware("XL", "5")), json::type_error,
                         "[json.exception.type_error.302] type must be number, but is string");
    EXPECT_THROW(machine_identity({{"model", "XL"}, {"tool_count", 1}, {"tools", json::object()}}), json::out_of_range);
}

struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST(NativeNozzleIdentity, WritesTheDiameterInTheClassicLocale) {
    // Installs a global locale whose decimal point is a comma; the dotted results show the
    // formatting ignores the global locale. The locale is restored before the assertions, so a
    // failure cannot leak it into later tests.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    const std::string quarter = nozzle_identity({{"features", {{"nozzle_diameter", 0.25}}}});
    // A text diameter is copied as given.
    const std::string text = nozzle_identity({{"features", {{"nozzle_diameter", "0.4"}}}});
    std::locale::global(previous);
    EXPECT_EQ(quarter, "nozzle:0.25mm");
    EXPECT_EQ(text, "nozzle:0.4mm");
    EXPECT_THROW(nozzle_identity({{"features", json::object()}}), json::out_of_range);
}

}  // namespace
}  // namespace vornix
