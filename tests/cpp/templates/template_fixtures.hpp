/*
 * Loads template import fixtures as raw text or parsed JSON from a directory found relative to the
 * packaged data root, and lists the legacy target fixtures in a fixed order.
 * legacy_fixture_targets reads its texts through legacy_target_names, so the two arrays line up
 * index by index.
 */
#pragma once

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "test_support.hpp"

namespace vornix::test {

// A file below tests/fixtures/templates/import, read whole.
inline std::string template_fixture(const std::string& relative) {
    // The fixtures are found under the parent of packaged_data_root, so moving that root moves
    // every fixture.
    const std::filesystem::path path =
        packaged_data_root().parent_path() / "tests" / "fixtures" / "templates" / "import" / relative;
    // Binary mode returns the file's bytes without newline translation.
    std::ifstream stream(path, std::ios::binary);
    // A missing or unreadable file throws with the full path instead of yielding empty text.
    if (!stream) {
        throw std::runtime_error("missing fixture " + path.string());
    }
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

inline std::string fixture_target(const std::string& name) { return template_fixture("targets/" + name + ".json"); }

inline nlohmann::json fixture_target_document(const std::string& name) {
    return nlohmann::json::parse(fixture_target(name));
}

// The fixture names of the six legacy import targets, in catalog order.
inline const std::array<std::string, 6>& legacy_target_names() {
    static const std::array<std::string, 6> names = {"bambu-studio",  "orca-slicer",          "qidi-studio",
                                                     "elegoo-slicer", "anycubic-slicer-next", "snapmaker-orca"};
    return names;
}

// Slot i holds the text for legacy_target_names()[i], which lets the import tests replace a single
// legacy target by its index.
inline std::array<std::string, 6> legacy_fixture_targets() {
    std::array<std::string, 6> texts;
    for (std::size_t index = 0; index < texts.size(); ++index) {
        texts[index] = fixture_target(legacy_target_names()[index]);
    }
    return texts;
}

}  // namespace vornix::test
