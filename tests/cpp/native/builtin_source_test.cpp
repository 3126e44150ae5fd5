/*
 * Tests the built-in native source composer and the string entry points that wrap it, over a
 * temporary directory or the packaged data. failure_of writes a source index and a compatibility
 * project, runs compose_builtin_native_source with fixed canonical and target JSON, and returns
 * the error text. This lets each case check one refusal by its message. The entry-point tests
 * check which input failures get a ProjectSettingsError prefix and which library errors escape
 * unwrapped. The last test chains resolve_project_materials, compose_builtin_project_settings and
 * compose_project_settings_from_data for one source per slicer, feeding each result into the next
 * call.
 */
#include "native/builtin_source.hpp"

#include <set>

#include "data/project_settings_error.hpp"
#include "native/builtin_composition.hpp"
#include "native/compose_from_data.hpp"
#include "test_support.hpp"

using nlohmann::json;
using vornix::ProjectSettingsError;
using vornix::detail::compose_builtin_native_source;

namespace {

// The target binds machine:m with nozzle:n to native profile M under slicer S version 1. The
// request and source helpers repeat these values so that each case can change just one of them.
const json target = {{"target_contract", {{"slicer_id", "S"}, {"application_version", "1"}}},
                     {"machine_bindings",
                      {{{"machine_uid", "machine:m"}, {"nozzle_uid", "nozzle:n"}, {"source_profile_name", "M"}}}}};
const json canonical = {{"machines", {{{"machine_uid", "machine:m"}, {"supported_nozzle_uids", {"nozzle:n"}}}}}};

json builtin_request() {
    return {{"project_source", "vornix_native"},
            {"slicer_id", "S"},
            {"application_version", "1"},
            {"machine_uid", "machine:m"},
            {"nozzle_uid", "nozzle:n"},
            {"source_materials", {{{"name", "PLA"}, {"colour", "#FFFFFF"}}}}};
}

// The process profile P is the default but is marked unavailable, so the unchanged request fails
// at the process check with "not exported".
json native_source() {
    return {{"slicer_id", "S"},
            {"application_version", "1"},
            {"machine_uid", "machine:m"},
            {"nozzle_uid", "nozzle:n"},
            {"source_machine_profile_name", "M"},
            {"machine_profile_path", "s/machine/M.json"},
            {"availability", {{"machine", "available"}, {"process", "available"}, {"material", "available"}}},
            {"default_print_profile_name", "P"},
            {"print_profile_options", {{{"name", "P"}, {"unavailable_reason", "not exported"}}}},
            {"filament_profile_options", json::array()}};
}

// The path matches the compatibility file that failure_of writes.
json compatibility_record() {
    return {{"source_slicer_id", "Other"},
            {"source_application_version", "9"},
            {"source_profile_name", "P"},
            {"path", "s/compatibility.json"}};
}

// Runs the composer over a native sources directory holding an index of the
// given sources and the given compatibility project.
std::string failure_of(const json& request, const json& sources, const json& compatibility_source = json::object()) {
    vornix::test::TempDir directory;
    // Schema version 1 with an empty references object.
    directory.write_json("source-index.json", {{"schema_version", 1}, {"sources", sources}, {"references", json::object()}});
    // The file's source defaults to an empty object.
    directory.write_json("s/compatibility.json", {{"source", compatibility_source}, {"project_settings", json::object()}});
    try {
        compose_builtin_native_source(request, canonical, target, directory.path(), false);
    } catch (const ProjectSettingsError& error) {
        // These refusals carry no detail.
        EXPECT_TRUE(error.detail.empty());
        return error.what();
    }
    // Reaching this point means composition succeeded, which no case expects.
    ADD_FAILURE() << "no failure";
    return "";
}

TEST(BuiltinNativeSource, RefusesRequestsThatNameNoUsableSource) {
    // Returns a modified copy of the value. Passing nullptr becomes a JSON null, which removes the
    // key instead of setting it.
    const auto with = [](json value, const std::string& key, json member) {
        if (member.is_null()) {
            value.erase(key);
        } else {
            value[key] = std::move(member);
        }
        return value;
    };
    const json source = native_source();
    json unavailable = source;
    // Without a reason, the message falls back to "exact native machine source missing"; with a
    // reason, the reason is used.
    unavailable["availability"]["machine"] = "unavailable";
    json unavailable_with_reason = unavailable;
    unavailable_with_reason["availability"]["reason"] = "not exported";
    json no_default = with(source, "default_print_profile_name", "");
    // The process is marked unavailable here, so the recorded compatibility project is what these
    // cases exercise.
    json compatibility = with(source, "compatibility_project", compatibility_record());
    compatibility["availability"]["process"] = "unavailable";
    json compatibility_default = with(compatibility, "default_print_profile_name", nullptr);

    struct Case {
        json request;
        std::vector<json> sources;
        std::string message;
    };
    const json request = builtin_request();
    const std::vector<Case> cases = {
        {with(request, "project_source", nullptr), {source},
         "a missing project_json requires project_source='vornix_native'"},
        {with(request, "project_source", "native"), {source},
         "a missing project_json requires project_source='vornix_native'"},
        {with(request, "slicer_id", ""), {source}, "request requires non-empty 'slicer_id'"},
        {with(request, "application_version", "2"), {source},
         "request slicer/version does not match the pinned target data"},
        {with(request, "nozzle_uid", "nozzle:x"), {source}, "no unique built-in native source for S 1 machine:m nozzle:x"},
        {request, {source, source}, "no unique built-in native source for S 1 machine:m nozzle:n"},
        {request, {with(source, "source_machine_profile_name", "N")},
         "no Vornix target machine binding for S 1 machine:m nozzle:n (native profile 'N')"},
        {request, {unavailable}, "built-in native machine source is unavailable for M: exact native machine source missing"},
        {request, {unavailable_with_reason}, "built-in native machine source is unavailable for M: not exported"},
        {with(request, "source_materials", nullptr), {source}, "built-in request requires an array 'source_materials'"},
        {with(request, "source_materials", json::array()), {source},
         "source_materials must contain at least one selected material"},
        {with(request, "native_print_profile_name", ""), {source}, "native_print_profile_name must be non-empty text"},
        {request, {no_default},
         "built-in source has no unique native default process; select exact native_print_profile_name from "
         "print_profile_options"},
        {request, {source}, "native process source native profile 'P' is unavailable: not exported"},
        {with(request, "native_print_profile_name", "Q"), {compatibility},
         "requested process does not match the recorded compatibility source"},
        {request, {compatibility_default}, "compatibility provenance differs from source index"},
    };
    for (const auto& c : cases) {
        // The dumped request shows which case failed.
        EXPECT_EQ(failure_of(c.request, c.sources), c.message) << c.request.dump();
    }

    // The written provenance matches the record except for the nozzle, which is reported as a
    // hardware identity difference.
    json provenance = compatibility_record();
    provenance.erase("path");
    provenance["machine_uid"] = "machine:m";
    provenance["nozzle_uid"] = "nozzle:other";
    EXPECT_EQ(failure_of(request, json::array({compatibility}), provenance),
              "compatibility source hardware identity differs from selected native source");
}

TEST(BuiltinCompositionEntryPoints, WrapFailuresOfTheirInputs) {
    vornix::test::TempDir root;
    // The target is valid, canonical data is unparseable, and the index has schema 2, so each call
    // fails at a different stage.
    root.write_json("translations/targets/s.json", target);
    root.write("translations/canonical.json", "{not json");
    root.write_json("native_project_sources/source-index.json", {{"schema_version", 2}});
    const std::string request = builtin_request().dump();

    // The four-argument form rejects a non-object request before anything else.
    EXPECT_THROW_MESSAGE(vornix::compose_builtin_project_settings("[]", "{}", target.dump(), root.path()),
                         ProjectSettingsError, "built-in project source inputs must be JSON objects");
    // The data-root form reports the broken canonical file under this prefix, while
    // resolve_project_materials reports it as invalid canonical data.
    EXPECT_THROW_PREFIX(vornix::compose_builtin_project_settings(request, root.path()), ProjectSettingsError,
                        "invalid built-in project source JSON: [json.exception.parse_error.101]");
    EXPECT_THROW_PREFIX(vornix::resolve_project_materials(request, root.path()), ProjectSettingsError,
                        "invalid canonical data JSON: ");
    // An array request fails on its missing application_version before the canonical file is read.
    EXPECT_THROW_MESSAGE(vornix::resolve_project_materials("[]", root.path()), ProjectSettingsError,
                         "material selection requires non-empty 'application_version'");
    // The data-root form reads the request's identity before any wrapping.
    EXPECT_THROW(vornix::compose_builtin_project_settings(R"({"slicer_id":"S"})", root.path()), json::out_of_range);

    root.write_json("translations/canonical.json", canonical);
    // Once canonical data parses, the schema 2 index is refused.
    EXPECT_THROW_MESSAGE(vornix::compose_builtin_project_settings(request, root.path()), ProjectSettingsError,
                         "native source index has an unsupported schema");
    // Unparseable index text gets its own prefix.
    root.write("native_project_sources/source-index.json", "{}}");
    EXPECT_THROW_PREFIX(vornix::resolve_project_materials(request, root.path()), ProjectSettingsError,
                        "invalid native source index JSON: ");
}

// The whole road over the packaged data, so that the sanitizers see it too.
TEST(BuiltinCompositionEntryPoints, ComposeEveryPackagedSource) {
    const auto root = vornix::test::packaged_data_root();
    std::ifstream index_file(root / "native_project_sources" / "source-index.json");
    const json index = json::parse(index_file);
    const json palette = {{{"name", "PLA"}, {"material_type", "PLA"}, {"colour", "#FF0000"}},
                          {{"name", "PETG"}, {"material_type", "PETG"}, {"colour", "#00AA00"}}};
    std::set<std::string> slicers;
    for (const auto& source : index.at("sources")) {
        if (!slicers.insert(source.at("slicer_id").get<std::string>()).second) {
            continue;  // one source per slicer keeps the sanitized run short
        }
        // The target's bindings name the vendor's own presets; a plate that some material cannot take is
        // replaced by one that every material can.
        json request = {{"project_source", "vornix_native"},
                        {"source_materials", palette},
                        {"material_uids", {"material:pla", "material:petg"}}};
        for (const char* key : {"slicer_id", "application_version", "machine_uid", "nozzle_uid"}) {
            request[key] = source.at(key);
        }
        const json selection = json::parse(vornix::resolve_project_materials(request.dump(), root));
        // When the selection is not ready, the request takes the first plate marked compatible.
        if (!selection.at("ready").get<bool>()) {
            for (const json& plate : selection.at("build_plates")) {
                if (plate.at("compatible").get<bool>()) {
                    request["build_plate_uid"] = plate.at("build_plate_uid");
                    break;
                }
            }
        }
        const json result = json::parse(vornix::compose_builtin_project_settings(request.dump(), root));
        const json settings = json::parse(result.at("project_settings_json").get<std::string>());
        // The composed project names the source's machine profile.
        EXPECT_EQ(settings.at("printer_settings_id"), source.at("source_machine_profile_name")) << request.dump();
        EXPECT_EQ(settings.at("filament_settings_id"), result.at("material_source").at("filament_settings_id"));

        // The same project as one explicit source whose merge leaves the second slot to the built-in source.
        json merged = request;
        merged.erase("project_source");
        merged.erase("material_uids");
        // The vendor offers several presets of one type, so the completed slot names the one composed above.
        for (std::size_t slot = 0; slot < palette.size(); ++slot) {
            merged["source_materials"][slot]["native_filament_profile_name"] = settings.at("filament_settings_id").at(slot);
        }
        // preserve_source keeps the hardware of the settings being merged into.
        merged["hardware_mode"] = "preserve_source";
        // Only slot 0 is supplied, so slot 1 must come from the built-in source.
        merged["merge_sources"] = {{{"source_id", "caller"},
                                    {"slots",
                                     {{{"source_slot_id", 0},
                                       {"slot_name", "PLA"},
                                       {"preview_color", "#FF0000"},
                                       {"material_id", settings.at("filament_settings_id").at(0)}}}}}};
        const json completed = json::parse(
            vornix::compose_project_settings_from_data(settings.dump(), merged.dump(), root));
        // The completed project keeps both filament ids, so the merge reproduces the composed
        // slots.
        EXPECT_EQ(json::parse(completed.at("project_settings_json").get<std::string>()).at("filament_settings_id"),
                  settings.at("filament_settings_id"));
    }
}

}  // namespace
