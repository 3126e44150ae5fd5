/*
 * Lists the build plates that one canonical machine can use in a target, and tests a list of
 * plates for a uid.
 */
#include "native/build_plate_options.hpp"

#include <algorithm>

namespace vornix::detail {

nlohmann::json build_plate_options(const nlohmann::json& canonical, const nlohmann::json& target,
                                   const std::string& machine_uid) {
    nlohmann::json options = nlohmann::json::array();
    for (const auto& machine : canonical.at("machines")) {
        if (machine.at("machine_uid") != machine_uid) {
            continue;
        }
        const nlohmann::json& supported = machine.at("supported_build_plate_uids");
        for (const auto& binding : target.at("build_plate_bindings")) {
            const nlohmann::json& uid = binding.at("build_plate_uid");
            // A binding is kept only if the machine lists its uid. The machine loop does not stop
            // at the first match, so canonical machines that share machine_uid each add their
            // matches, and duplicates can result.
            if (std::find(supported.begin(), supported.end(), uid) != supported.end()) {
                options.push_back({{"build_plate_uid", uid}, {"name", binding.at("project_value")}});
            }
        }
    }
    return options;
}

bool plates_contain_uid(const nlohmann::json& build_plates, const nlohmann::json& build_plate_uid) {
    for (const auto& plate : build_plates) {
        // JSON equality is used, so the uid must match in both type and value. An empty list gives
        // false.
        if (plate.at("build_plate_uid") == build_plate_uid) {
            return true;
        }
    }
    return false;
}

}  // namespace vornix::detail
