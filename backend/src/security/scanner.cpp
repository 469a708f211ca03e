#include "security/scanner.hpp"

#include <cstdlib>

#include "security/advisories.hpp"
#include "security/lockfiles.hpp"
#include "util/json.hpp"
#include "util/process.hpp"

namespace kestrova::security {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::optional<fs::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return fs::path(value);
}

std::string relative_source(const std::string& path, const fs::path& root) {
  if (path.empty()) return path;
  const auto relative = fs::path(path).lexically_relative(root);
  if (relative.empty() || relative.native().rfind("..", 0) == 0) return fs::path(path).filename();
  return relative.generic_string();
}

// The highest score among the groups that name this vulnerability.
std::optional<double> group_score(const json& package, const std::string& id) {
  const auto groups = package.find("groups");
  if (groups == package.end() || !groups->is_array()) return std::nullopt;
  for (const auto& group : *groups) {
    if (!group.is_object()) continue;
    const auto ids = group.find("ids");
    if (ids == group.end() || !ids->is_array()) continue;
    bool named = false;
    for (const auto& entry : *ids) named = named || (entry.is_string() && entry == id);
    if (!named) continue;
    const auto score = string_field(group, "max_severity");
    char* end = nullptr;
    const double value = std::strtod(score.c_str(), &end);
    if (!score.empty() && end && *end == '\0') return value;
  }
  return std::nullopt;
}

Scan offline_scan(const fs::path& root, const ScanOptions& options) {
  Scan scan;
  scan.scanner = "offline";
  auto read = read_lock_files(root);
  scan.files = std::move(read.files);
  scan.notes = std::move(read.notes);
  auto advisories = load_advisories(options.advisory_db);
  if (!advisories) {
    scan.notes.push_back(advisories.error().message);
    return scan;
  }
  for (const auto& dependency : read.dependencies) {
    for (auto& finding : match(advisories.value(), dependency)) {
      scan.findings.push_back(std::move(finding));
    }
  }
  if (scan.files.empty() && scan.notes.empty()) scan.notes.push_back("no lock files to scan");
  return scan;
}

}  // namespace

ScanOptions scan_options_from_environment() {
  ScanOptions options;
  options.osv_scanner = env_path("KESTROVA_OSV_SCANNER_BIN");
  options.advisory_db = env_path("KESTROVA_ADVISORY_DB");
  return options;
}

Result<std::vector<Finding>> findings_from_osv_report(std::string_view report,
                                                      const fs::path& root) {
  // The report quotes the repository's own names and versions: read it on a budget like the lock
  // files it came from.
  const auto report_value = parse_within_budget(report, kLockFileJsonBudget);
  if (!report_value || !report_value->is_object()) return Error{"the report is not a JSON object"};
  const auto& parsed = *report_value;
  std::vector<Finding> findings;
  const auto results = parsed.find("results");
  if (results == parsed.end() || results->is_null()) return findings;
  if (!results->is_array()) return Error{"the report's results are not a list"};
  for (const auto& result : *results) {
    if (!result.is_object()) continue;
    std::string source;
    if (const auto it = result.find("source"); it != result.end() && it->is_object()) {
      source = relative_source(string_field(*it, "path"), root);
    }
    const auto packages = result.find("packages");
    if (packages == result.end() || !packages->is_array()) continue;
    for (const auto& package : *packages) {
      if (!package.is_object()) continue;
      const auto info = package.value("package", json::object());
      const auto vulns = package.find("vulnerabilities");
      if (vulns == package.end() || !vulns->is_array()) continue;
      Dependency dependency{string_field(info, "ecosystem"), string_field(info, "name"),
                            string_field(info, "version"), source};
      for (const auto& vuln : *vulns) {
        // Each record is OSV; reuse the advisory reader for its fields.
        auto advisory = parse_advisories(dump_json(vuln));
        if (!advisory || advisory->empty()) continue;
        auto& record = advisory->front();
        Finding finding;
        finding.severity = record.severity;
        if (auto score = group_score(package, record.id)) finding.severity = severity_of_score(*score);
        finding.package = dependency.name;
        finding.version = dependency.version;
        finding.ecosystem = dependency.ecosystem;
        finding.id = record.id;
        finding.cve_id = record.cve_id;
        finding.title = record.title;
        finding.source = source;
        for (const auto& affected : record.affected) {
          for (const auto& range : affected.ranges) {
            if (!finding.fixed_version && range.fixed) finding.fixed_version = range.fixed;
          }
        }
        findings.push_back(std::move(finding));
      }
    }
  }
  return findings;
}

Scan scan_project(const fs::path& root, const ScanOptions& options,
                  const std::atomic<bool>* cancel) {
  if (!options.osv_scanner) return offline_scan(root, options);
  Scan scan;
  scan.scanner = "osv-scanner";
  process::Options run_options;
  run_options.cwd = root;
  run_options.timeout = options.timeout;
  run_options.cancel = cancel;
  auto ran = process::run({options.osv_scanner->string(), "scan", "source", "--format", "json",
                           "--recursive", root.string()},
                          run_options);
  if (!ran) {
    scan.notes.push_back("OSV-Scanner could not start: " + ran.error().message);
    return scan;
  }
  if (ran->timed_out) {
    scan.notes.push_back("OSV-Scanner was stopped before it finished");
    return scan;
  }
  // 0: nothing found, 1: vulnerabilities found, 128: no packages found; anything else failed.
  if (ran->exit_code == 128) {
    scan.notes.push_back("no lock files to scan");
    return scan;
  }
  if (ran->exit_code != 0 && ran->exit_code != 1) {
    scan.notes.push_back("OSV-Scanner failed with exit code " + std::to_string(ran->exit_code));
    return scan;
  }
  auto findings = findings_from_osv_report(ran->out, root);
  if (!findings) {
    scan.notes.push_back("OSV-Scanner's report could not be read: " + findings.error().message);
    return scan;
  }
  scan.findings = std::move(findings.value());
  return scan;
}

}  // namespace kestrova::security
