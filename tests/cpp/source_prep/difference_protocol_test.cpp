/*
 * Checks the difference-list protocol: offset leading entries, then one entry per filament slot,
 * then trailing entries. check_difference_list_protocol rebuilds a short list into that shape and
 * refuses other wrong lengths. update_difference_list adds changed keys either all to entry 0 or
 * placed by section, and when scoped it rebuilds a short list first.
 */
#include <set>
#include <string>
#include <vector>

#include "data/project_settings_error.hpp"
#include "source_prep/difference_protocol.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::ProjectSettingsError;
using namespace vornix::detail;

constexpr const char* list_key = "different_settings_to_system";

// Two filament types give two slots. nullptr leaves the list absent, while "null" stores an
// explicit JSON null.
json two_slot_project(const char* list_json) {
    json project = json::parse(R"({"filament_type": ["PLA", "PETG"]})");
    if (list_json != nullptr) {
        project[list_key] = json::parse(list_json);
    }
    return project;
}

// The protocol length is offset + 2 + trailing: 4 for (1, 1), 3 for (0, 1) and 5 for (1, 2). A
// missing, null or empty list becomes all empty entries. A single entry or a bare string is split:
// in these rows nozzle_temperature and filament_flow_ratio go to every slot, printer_settings_id
// goes to the last trailing entry, and wall_loops goes to entry 0 or is dropped when the offset is
// 0.
TEST(DifferenceProtocol, RebuildsShortListsToTheProtocol) {
    struct Case {
        const char* list;
        std::size_t offset;
        std::size_t trailing;
        const char* expected;
    };
    const std::vector<Case> cases{
        {nullptr, 1, 1, R"(["", "", "", ""])"},
        {"null", 1, 1, R"(["", "", "", ""])"},
        {"[]", 1, 1, R"(["", "", "", ""])"},
        {R"([" nozzle_temperature ; printer_settings_id;;wall_loops\t"])", 1, 1,
         R"(["wall_loops", "nozzle_temperature", "nozzle_temperature", "printer_settings_id"])"},
        {R"("wall_loops;filament_flow_ratio")", 1, 1,
         R"(["wall_loops", "filament_flow_ratio", "filament_flow_ratio", ""])"},
        {R"(["wall_loops;filament_flow_ratio"])", 0, 1, R"(["filament_flow_ratio", "filament_flow_ratio", ""])"},
        {R"(["printer_settings_id;wall_loops"])", 1, 2, R"(["wall_loops", "", "", "", "printer_settings_id"])"},
        {R"(["a", "b", "c", "d"])", 1, 1, R"(["a", "b", "c", "d"])"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check_difference_list_protocol(two_slot_project(c.list), list_key, c.offset, c.trailing),
                  json::parse(c.expected))
            << (c.list == nullptr ? "absent" : c.list);
    }
    // Three entries are neither a single entry to rebuild nor the four the protocol needs, so the
    // list is refused.
    EXPECT_THROW_MESSAGE(check_difference_list_protocol(two_slot_project(R"(["a", "b", "c"])"), list_key, 1, 1),
                         ProjectSettingsError,
                         "source project different_settings_to_system count does not match its declared "
                         "filament-slot protocol");
}

// Non-string values are read through their text, so 12 gives "12", and null gives no tokens.
TEST(DifferenceProtocol, EntryTokensReadAnyValueAsText) {
    EXPECT_EQ(entry_difference_tokens(json(" b ;a;; b")), (std::set<std::string>{"a", "b"}));
    EXPECT_TRUE(entry_difference_tokens(json()).empty());
    EXPECT_EQ(entry_difference_tokens(json(12)), (std::set<std::string>{"12"}));
}

// Unscoped, every changed key joins entry 0. Scoped, nozzle_temperature goes to each filament slot
// and enable_prime_tower goes to entry 0, while the trailing "m" is not touched.
TEST(DifferenceProtocol, UpdatePlacesChangedKeysBySection) {
    const std::set<std::string> changed{"enable_prime_tower", "nozzle_temperature"};

    json flat = two_slot_project(R"(["b;a", "x", "y", "m"])");
    update_difference_list(flat, changed, false, list_key, 1, 1);
    EXPECT_EQ(flat.at(list_key), json::parse(R"(["a;b;enable_prime_tower;nozzle_temperature", "x", "y", "m"])"));

    json scoped = two_slot_project(R"(["b;a", "x", "", "m"])");
    update_difference_list(scoped, changed, true, list_key, 1, 1);
    EXPECT_EQ(scoped.at(list_key),
              json::parse(R"(["a;b;enable_prime_tower", "nozzle_temperature;x", "nozzle_temperature", "m"])"));

    // A scoped update of a short list rebuilds it first.
    json rebuilt = two_slot_project(nullptr);
    update_difference_list(rebuilt, changed, true, list_key, 1, 1);
    EXPECT_EQ(rebuilt.at(list_key),
              json::parse(R"(["enable_prime_tower", "nozzle_temperature", "nozzle_temperature", ""])"));

    // Unscoped updates do not rebuild, so an absent list becomes a single entry.
    json unscoped_empty = two_slot_project(nullptr);
    update_difference_list(unscoped_empty, changed, false, list_key, 1, 1);
    EXPECT_EQ(unscoped_empty.at(list_key), json::parse(R"(["enable_prime_tower;nozzle_temperature"])"));

    json wrong_length = two_slot_project(R"(["a", "b", "c"])");
    EXPECT_THROW(update_difference_list(wrong_length, changed, true, list_key, 1, 1), ProjectSettingsError);
    // The refused update leaves the list as it was.
    EXPECT_EQ(wrong_length.at(list_key), json::parse(R"(["a", "b", "c"])"));
}

TEST(DifferenceProtocol, UpdateWithoutChangedKeys) {
    // With nothing changed, a null list is replaced by an empty array, but an absent list is not
    // created.
    json null_list = two_slot_project("null");
    update_difference_list(null_list, {}, false, list_key, 1, 1);
    EXPECT_EQ(null_list.at(list_key), json::array());

    json absent = two_slot_project(nullptr);
    update_difference_list(absent, {}, false, list_key, 1, 1);
    EXPECT_FALSE(absent.contains(list_key));

    // Entry 0 is always written back in normal form.
    json untidy = two_slot_project(R"([";b; a;a", "x ;", "y", "m"])");
    update_difference_list(untidy, {}, false, list_key, 1, 1);
    // The other entries keep their text as stored, so "x ;" stays untidy.
    EXPECT_EQ(untidy.at(list_key), json::parse(R"(["a;b", "x ;", "y", "m"])"));
}

}  // namespace
