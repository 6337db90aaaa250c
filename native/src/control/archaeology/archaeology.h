// The storage archaeology domain: "archaeology.snapshot" measures the places of the home folder into one of
// 30 stored snapshots, "archaeology.list" lists them, "archaeology.compare" tells which places grew between
// two of them, "archaeology.cancel" stops the running snapshots and "archaeology.leftovers" lists Library
// folders of applications that are no longer installed. Nothing here changes anything outside the store.
//
// The control router refuses every "archaeology" operation on Windows; the handler is reached by its tests.
// Safe from several threads at once.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorn {

// Returns the complete control reply text.
std::string handle_archaeology_request(std::string_view action, const nlohmann::json& request);

}  // namespace vorn
