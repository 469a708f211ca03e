#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>

#include "kestrova/result.hpp"

// The application-control record the UI reads at start: a kill switch, a minimum version and a
// notice. No control service is reachable from here, so an operator (or a test) sets it through
// the file app-control.json in the data directory.
namespace kestrova::api::app_control {

inline constexpr const char* kFileName = "app-control.json";

// kill_switch, min_version, message, updated_at, sunsetting, offline_fallback.
nlohmann::json defaults();

// The record for a JSON value from the control file: fields of the wrong type fall back to the
// defaults, and a non-empty min_version marks the build as sunsetting.
nlohmann::json normalise(const nlohmann::json& file);

// The record from `<data_dir>/app-control.json`: the defaults when the file is missing, an
// error (with the defaults still due to the caller) when it is unreadable or not a JSON object.
Result<nlohmann::json> load(const std::filesystem::path& data_dir);

}  // namespace kestrova::api::app_control
