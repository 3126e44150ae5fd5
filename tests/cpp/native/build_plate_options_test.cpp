/*
 * Tests build_plate_options, which lists the plates that a machine uid's canonical machines
 * support and that also have a binding in the target. It also tests plates_contain_uid, which
 * looks up a uid in such a list. The results follow binding order and take the binding's
 * project_value as the name. Uids compare as exact JSON values, and missing required fields
 * surface as nlohmann out_of_range errors.
 */
#include "native/build_plate_options.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace vornix::detail {
namespace {

using nlohmann::json;

// The extra sidecar_value and plate_value keys do not appear in the output. Only machine:b lists
// plate:engineering.
const json target = {{"build_plate_bindings",
                      {{{"build_plate_uid", "plate:cool"}, {"project_value", "Cool Plate"}, {"sidecar_value", "cool_plate"}},
                       {{"build_plate_uid", "plate:pei"}, {"project_value", "Textured PEI Plate"}, {"plate_value", "pei"}},
                       {{"build_plate_uid", "plate:engineering"}, {"project_value", "Engineering Plate"}}}}};

json canonical_with(const json& machines) { return {{"machines", machines}}; }

TEST(BuildPlateOptions, JoinsTheMachinePlatesWithTheBindingsInBindingOrder) {
    // machine:a lists pei before cool, plus an unbound plate:other. The expected output follows
    // binding order, cool then pei, and drops plate:other.
    const json canonical = canonical_with(
        {{{"machine_uid", "machine:a"}, {"supported_build_plate_uids", {"plate:pei", "plate:cool", "plate:other"}}},
         {{"machine_uid", "machine:b"}, {"supported_build_plate_uids", {"plate:engineering"}}}});
    EXPECT_EQ(build_plate_options(canonical, target, "machine:a"),
              json::parse(R"([{"build_plate_uid":"plate:cool","name":"Cool Plate"},
                              {"build_plate_uid":"plate:pei","name":"Textured PEI Plate"}])"));
    EXPECT_EQ(build_plate_options(canonical, target, "machine:unknown"), json::array());
    // Machine uids are matched by exact text, so an upper-case uid finds nothing, the same as an
    // unknown one.
    EXPECT_EQ(build_plate_options(canonical, target, "MACHINE:A"), json::array());
}

TEST(BuildPlateOptions, EveryMachineOfTheUidContributesAndUidsCompareAsJson) {
    const json canonical = canonical_with({{{"machine_uid", "machine:a"}, {"supported_build_plate_uids", {"plate:cool"}}},
                                           {{"machine_uid", "machine:a"}, {"supported_build_plate_uids", {"plate:cool"}}},
                                           {{"machine_uid", "machine:c"}, {"supported_build_plate_uids", {1}}}});
    // Two entries for machine:a each add plate:cool, giving two results; duplicates are not
    // merged.
    EXPECT_EQ(build_plate_options(canonical, target, "machine:a").size(), 2u);
    const json numbered = {{"build_plate_bindings", {{{"build_plate_uid", "1"}, {"project_value", "One"}}}}};
    // The number 1 does not match the string "1".
    EXPECT_EQ(build_plate_options(canonical, numbered, "machine:c"), json::array());
}

TEST(BuildPlateOptions, MalformedDocumentsFailWithTheLibraryErrors) {
    const json machine = {{"machine_uid", "machine:a"}, {"supported_build_plate_uids", {"plate:x"}}};
    // Each case leaves out one required key: machines, machine_uid, supported_build_plate_uids,
    // build_plate_bindings, or a matching binding's project_value.
    EXPECT_THROW(build_plate_options(json::object(), target, "machine:a"), json::out_of_range);
    EXPECT_THROW(build_plate_options(canonical_with(json::array({json::object()})), target, "machine:a"), json::out_of_range);
    EXPECT_THROW(build_plate_options(canonical_with(json::array({{{"machine_uid", "machine:a"}}})), target, "machine:a"),
                 json::out_of_range);
    EXPECT_THROW(build_plate_options(canonical_with(json::array({machine})), json::object(), "machine:a"), json::out_of_range);
    EXPECT_THROW(build_plate_options(canonical_with(json::array({machine})), json{{"build_plate_bindings", json::array({{{"build_plate_uid", "plate:x"}}})}},
                                     "machine:a"),
                 json::out_of_range);
}

TEST(BuildPlateOptions, ContainsUid) {
    const json plates = json::parse(R"([{"build_plate_uid":"plate:cool","name":"Cool Plate"}])");
    EXPECT_TRUE(plates_contain_uid(plates, "plate:cool"));
    // The lookup is case-sensitive, an empty list gives false, and an entry without
    // build_plate_uid throws.
    EXPECT_FALSE(plates_contain_uid(plates, "plate:Cool"));
    EXPECT_FALSE(plates_contain_uid(json::array(), "plate:cool"));
    EXPECT_THROW(plates_contain_uid(json::array({json::object()}), "plate:cool"), json::out_of_range);
}

}  // namespace
}  // namespace vornix::detail
