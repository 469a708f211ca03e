#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrova/result.hpp"
#include "security/findings.hpp"

// The dependency scan of the security gate. With an OSV-Scanner executable configured it runs
// that on the project folder and maps its JSON; otherwise it reads the project's lock files and
// matches their exact versions against the offline advisory database.
namespace kestrova::security {

struct ScanOptions {
  std::optional<std::filesystem::path> osv_scanner;   // KESTROVA_OSV_SCANNER_BIN
  std::optional<std::filesystem::path> advisory_db;   // KESTROVA_ADVISORY_DB
  std::chrono::milliseconds timeout{std::chrono::minutes(5)};
};

ScanOptions scan_options_from_environment();

struct Scan {
  std::string scanner;  // "osv-scanner" or "offline"
  std::vector<Finding> findings;
  std::vector<std::string> files;  // lock files read
  std::vector<std::string> notes;  // what could not be scanned, and why
};

// Never fails: what cannot be read or run becomes a note, and the scan carries on with the rest.
Scan scan_project(const std::filesystem::path& root, const ScanOptions& options,
                  const std::atomic<bool>* cancel = nullptr);

// OSV-Scanner's JSON report as findings; sources are made relative to `root`.
Result<std::vector<Finding>> findings_from_osv_report(std::string_view report,
                                                      const std::filesystem::path& root);

}  // namespace kestrova::security
