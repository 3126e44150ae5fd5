#pragma once

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "test_support.hpp"

namespace vornix::test {

// One PrusaSlicer 3 config container at top level (tests/fixtures/prusa3): a
// two-tool printer whose tools carry no feeder, two material presets and
// every setting that the project summary reads.
inline nlohmann::json native_container() {
    const std::filesystem::path path =
        packaged_data_root().parent_path() / "tests" / "fixtures" / "prusa3" / "native_container.json";
    std::ifstream stream(path);
    if (!stream) {
        throw std::runtime_error("missing fixture " + path.string());
    }
    return nlohmann::json::parse(stream);
}

}  // namespace vornix::test
