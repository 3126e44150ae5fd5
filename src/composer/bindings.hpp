#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Resolution of canonical hardware to the target document's bindings, and the
// build plate of a base project.
namespace vornix::detail {

// A member that a matching binding must also hold as this text.
struct BindingField {
    std::string_view key;
    std::string_view value;
};

// The entry of document[array_key] whose id_key (and every extra field) holds
// the given text. Duplicates are refused, or the last match wins.
const nlohmann::json& find_target_binding(const nlohmann::json& document, std::string_view array_key,
                                          std::string_view id_key, const std::string& id_value,
                                          std::initializer_list<BindingField> extras, bool refuse_duplicates);

// Whether an element (or member value) of the value is this text.
bool contains_text(const nlohmann::json& value, std::string_view text);

// The target's bindings of the requested canonical machine, nozzle and plate.
struct TargetBindings {
    const nlohmann::json* machine_binding;
    const nlohmann::json* build_plate_binding;
};

TargetBindings resolve_target_bindings(const nlohmann::json& canonical, const nlohmann::json& target,
                                       const std::string& machine_uid, const std::string& nozzle_uid,
                                       const std::string& build_plate_uid);

// The build plate named by the request, else the one of the project's bed type,
// else one made from the bed type.
nlohmann::json resolve_source_plate(const nlohmann::json& project, const nlohmann::json& request,
                                    const nlohmann::json& target);

}  // namespace vornix::detail
