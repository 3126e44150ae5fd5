#include <string>
#include <vector>

#include "source_prep/scalar_overrides.hpp"
#include "source_prep/tower_overrides.hpp"
#include "source_prep_fixture.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using namespace vornix::detail;

// The composer's order: scalar overrides, tower overrides, colour overrides.
// The scalar and colour writers report their keys to the caller; the tower
// patch records its own keys in the difference list's process entry.
TEST(OverrideOrder, ScalarThenTowerThenColour) {
    const json target = vornix::test::source_prep_target("BambuStudio");
    const json request = json::parse(R"({
      "layer_height": "0.16", "process_settings": {"nozzle_temperature": "215"},
      "enable_prime_tower": "1", "wipe_tower_x": ["40"], "wipe_tower_y": ["50"],
      "filament_colour": ["#ABCDEF"]
    })");
    json project = json::parse(R"({
      "filament_settings_id": ["a", "b"], "filament_type": ["PLA", "PLA"], "filament_colour": ["#1", "#2"],
      "nozzle_diameter": ["0.4"], "nozzle_temperature": ["200", "200"],
      "wipe_tower_x": ["10"], "wipe_tower_y": ["20"]
    })");
    std::vector<std::string> changed;
    apply_scalar_overrides(project, request, target, changed);
    apply_tower_overrides(project, request, target);
    apply_colour_overrides(project, request, 2, changed);

    EXPECT_EQ(changed, (std::vector<std::string>{"layer_height", "nozzle_temperature", "filament_colour"}));
    EXPECT_EQ(project.at("layer_height"), "0.16");
    EXPECT_EQ(project.at("nozzle_temperature"), json::parse(R"(["215", "215"])"));
    EXPECT_EQ(project.at("wipe_tower_x"), json::parse(R"(["40"])"));
    EXPECT_EQ(project.at("filament_colour"), json::parse(R"(["#ABCDEF", "#2"])"));
    EXPECT_EQ(project.at("different_settings_to_system"),
              json::parse(R"(["enable_prime_tower;wipe_tower_x;wipe_tower_y", "", "", ""])"));
}

}  // namespace
