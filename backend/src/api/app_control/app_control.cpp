/*
 * Reads the application-control record from a size-bounded JSON file in the data directory and
 * merges it onto fixed defaults.
 */
#include "api/app_control/app_control.hpp"

#include "util/files.hpp"
#include "util/json.hpp"

namespace kestrova::api::app_control {

namespace {
constexpr std::size_t kMaxFileBytes = 64 * 1024;
}

nlohmann::json defaults() {
  return {{"kill_switch", false},  {"min_version", nullptr}, {"message", nullptr},
          {"updated_at", nullptr}, {"sunsetting", false},    {"offline_fallback", true}};
}

nlohmann::json normalise(const nlohmann::json& file) {
  auto record = defaults();
  // Only fields of the expected type replace a default: {"kill_switch":"yes"} keeps false, and
  // unknown keys are dropped.
  for (const char* flag : {"kill_switch", "sunsetting", "offline_fallback"}) {
    if (file.contains(flag) && file[flag].is_boolean()) record[flag] = file[flag];
  }
  for (const char* text : {"min_version", "message", "updated_at"}) {
    if (file.contains(text) && file[text].is_string()) record[text] = file[text];
  }
  // For example, a min_version of "2.1" forces sunsetting to true even if the file says false,
  // while "" leaves it as read.
  if (record["min_version"].is_string() && !record["min_version"].get<std::string>().empty()) {
    record["sunsetting"] = true;
  }
  return record;
}

Result<nlohmann::json> load(const std::filesystem::path& data_dir) {
  auto content = files::read_file(data_dir / kFileName, kMaxFileBytes);
  if (!content) return std::move(content).error();
  // A missing file (an empty optional) gives the defaults, and a read failure is passed up.
  if (!content.value()) return defaults();
  const auto parsed = parse_within_budget(**content, JsonBudget{});
  if (!parsed || !parsed->is_object()) {
    return Error{std::string(kFileName) + " is not a JSON object"};
  }
  return normalise(*parsed);
}

}  // namespace kestrova::api::app_control
