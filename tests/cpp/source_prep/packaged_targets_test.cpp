/*
 * Runs contract checks over every target packaged under the test data root. packaged_targets loads
 * the catalog and parses each listed target's data, and both tests skip targets whose
 * project_format is "prusa3". The first test uses accepted_value to pick an in-bounds value for
 * each contract field, then expects resolve_process_overrides to accept every field and alias and
 * to refuse every unsupported field with a fixed message prefix. The second test builds a
 * three-slot source project from each target's first machine binding and checks
 * native_source_request and compose_source_project against it.
 */
#include <string>
#include <vector>

#include "data/project_settings_error.hpp"
#include "data/target_catalog.hpp"
#include "source_prep/compose_source_project.hpp"
#include "source_prep/native_source_request.hpp"
#include "source_prep/process_overrides.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using vornix::ProjectSettingsError;
using namespace vornix::detail;

// Reads the catalog text from the packaged data root, then fetches each entry's target data by
// slicer_id and application_version, keeping the catalog's order. at() throws the library's error
// if an entry lacks either member.
std::vector<json> packaged_targets() {
    std::vector<json> targets;
    const json catalog = json::parse(vornix::metadata_target_catalog(vornix::test::packaged_data_root()));
    for (const json& entry : catalog.at("targets")) {
        targets.push_back(json::parse(vornix::metadata_target_data(entry.at("slicer_id").get<std::string>(),
                                                                   entry.at("application_version").get<std::string>(),
                                                                   vornix::test::packaged_data_root())));
    }
    return targets;
}

// Reads the slicer id nested under target_contract; it labels traces and is embedded in the
// expected refusal message.
std::string slicer_of(const json& target) { return target.at("target_contract").at("slicer_id").get<std::string>(); }

// A value inside the field's bounds, with the text the contract must make of it.
std::pair<json, std::string> accepted_value(const json& field) {
    // Enum fields take their first listed value as both the input and the expected text, and bool
    // fields send true and expect "1".
    const std::string type = field.at("type").get<std::string>();
    if (type == "enum") {
        return {field.at("values").at(0), field.at("values").at(0).get<std::string>()};
    }
    if (type == "bool") {
        return {json(true), "1"};
    }
    long long value = 1;
    // A maximum below 1 (say 0.5) would put 1 out of range, so the maximum itself is sent and
    // expected back as its JSON dump.
    if (field.contains("maximum") && field.at("maximum").get<double>() < 1) {
        return {field.at("maximum"), field.at("maximum").dump()};
    }
    // A minimum above 1 pushes the value past it: a minimum of 2.5 truncates to 2 and becomes 3,
    // while a minimum of 0.5 leaves 1.
    if (field.contains("minimum") && field.at("minimum").get<double>() > 1) {
        value = static_cast<long long>(field.at("minimum").get<double>()) + 1;
    }
    // Numbers go in as strings, and percent fields expect a trailing '%', so 1 is expected back as
    // "1%".
    return {json(std::to_string(value)), std::to_string(value) + (type == "percent" ? "%" : "")};
}

TEST(PackagedTargets, EveryProcessContractAcceptsItsFieldsAliasesAndRefusesUnsupportedOnes) {
    for (const json& target : packaged_targets()) {
        // A PrusaSlicer 3 contract holds native field descriptions, which its own dialect checks.
        if (target.value("project_format", std::string()) == "prusa3") {
            continue;
        }
        SCOPED_TRACE(slicer_of(target));
        const json& contract = target.at("process_settings_contract");
        // Each field must count as an override key and, when sent under process_settings, resolve
        // to exactly one entry named by its canonical key.
        for (const auto& [key, field] : contract.at("fields").items()) {
            SCOPED_TRACE(key);
            const auto [value, text] = accepted_value(field);
            EXPECT_TRUE(is_process_override_key(target, key));
            EXPECT_EQ(resolve_process_overrides(json{{"process_settings", {{key, value}}}}, target),
                      (json{{key, text}}));
        }
        // Aliases are sent at the top level, not under process_settings. Each must resolve under
        // its canonical key with the same text the field itself produces.
        for (const auto& [alias, canonical] : contract.at("aliases").items()) {
            SCOPED_TRACE(alias);
            const auto [value, text] = accepted_value(contract.at("fields").at(canonical.get<std::string>()));
            EXPECT_EQ(resolve_process_overrides(json{{alias, value}}, target), (json{{canonical, text}}));
        }
        // Unsupported fields still count as override keys, but resolving them throws. Only the
        // prefix up to the slicer id and a trailing space is pinned.
        for (const auto& [key, reason] : contract.at("unsupported_fields").items()) {
            EXPECT_TRUE(is_process_override_key(target, key));
            EXPECT_THROW_PREFIX(resolve_process_overrides(json{{key, "1"}}, target), ProjectSettingsError,
                                "request." + key + " is unsupported by Vornix's process override API for " +
                                    slicer_of(target) + " ");
        }
    }
}

TEST(PackagedTargets, EachSharedDialectTargetBindsItsMachinesAndComposesASourceProject) {
    for (const json& target : packaged_targets()) {
        if (target.value("project_format", std::string()) == "prusa3") {
            continue;
        }
        const std::string slicer = slicer_of(target);
        SCOPED_TRACE(slicer);
        // Only the first machine binding is exercised. The source carries its printer_model and
        // nozzle_diameter so that the target can bind that machine.
        const json& machine = target.at("machine_bindings").at(0);
        json source{{"printer_model", machine.at("printer_model")},
                    {"nozzle_diameter", machine.at("nozzle_diameter")},
                    {"printer_settings_id", "source printer"},
                    {"filament_type", {"PLA", "PETG", "PLA"}},
                    {"filament_settings_id", {"Generic PLA", "Generic PETG", "Generic PLA"}},
                    {"filament_colour", {"#111111", "#222222", "#333333"}},
                    {"nozzle_temperature", {"220", "240", "220"}}};
        // The request names two materials, so both calls below must end with two slots taken from
        // the three in the source.
        const json request = json::parse(R"({"source_materials": [
            {"name": "Generic PLA", "colour": "#FFFFFF"}, {"name": "Generic PETG", "colour": "#000000"}]})");

        // native_source_request gets a copy trimmed to two slots by erasing index 2 of each
        // per-slot array, which matches the two requested materials.
        json two_slots = source;
        for (const char* key : {"filament_type", "filament_settings_id", "filament_colour", "nozzle_temperature"}) {
            two_slots[key].erase(2);
        }
        const json native = native_source_request(two_slots, request, target);
        ASSERT_TRUE(native.is_object());
        EXPECT_EQ(native.at("machine_uid"), machine.at("machine_uid"));
        // Material uids come back in the order of the request's source_materials.
        EXPECT_EQ(native.at("material_uids"), json::parse(R"(["material:pla", "material:petg"])"));
        // precise_outer_wall must appear in the native request for the one slicer id compared here
        // and for no other.
        EXPECT_EQ(native.contains("precise_outer_wall"), slicer == "OrcaSlicer");

        // compose_source_project gets the untrimmed three-slot source, yet its colour and type
        // arrays must come out with two entries each, and the colours come from the request.
        const json composed = compose_source_project(source, request, target);
        EXPECT_EQ(composed.at("filament_colour"), json::parse(R"(["#FFFFFF", "#000000"])"));
        EXPECT_EQ(composed.at("filament_type"), json::parse(R"(["PLA", "PETG"])"));
        EXPECT_EQ(composed.at("enable_prime_tower"), "1");
        // The flush matrix is only checked to have a size that is a multiple of 4; a 2x2 matrix
        // has 4 cells and passes.
        EXPECT_EQ(composed.at("flush_volumes_matrix").size() % 4, 0u);
        const json& snapshot = target.at("package_dialect").at("filament_snapshot");
        const json& list = composed.at(snapshot.at("difference_list_key").get<std::string>());
        // The difference-list length is pinned only for scoped entries or for the two named slicer
        // ids. It must equal the offset plus the two material slots plus the trailing entries, so
        // an offset of 1 and one trailing entry gives 4.
        if (snapshot.value("scoped_difference_entries", false) || slicer == "ElegooSlicer" || slicer == "QIDIStudio") {
            EXPECT_EQ(list.size(), snapshot.at("filament_slot_offset").get<std::size_t>() + 2 +
                                       snapshot.at("trailing_entry_count").get<std::size_t>());
        }
        // The first difference entry must mention enable_prime_tower, which composition sets to
        // "1" above.
        EXPECT_NE(list.at(0).get<std::string>().find("enable_prime_tower"), std::string::npos);
    }
}

}  // namespace
