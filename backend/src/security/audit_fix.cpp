#include "security/audit_fix.hpp"

#include "security/gate_store.hpp"
#include "security/lockfiles.hpp"
#include "security/remediate.hpp"

namespace kestrova::security {

using nlohmann::json;

std::vector<Finding> latest_findings(storage::Database& db, const std::string& slug) {
  auto scan = db.read([&](storage::Connection& c) -> Result<std::optional<json>> {
    auto id = gate_store::project_id(c, slug);
    if (!id) return std::move(id).error();
    if (!id.value()) return std::optional<json>();
    auto latest = gate_store::latest_scan(c, *id.value());
    if (!latest) return std::move(latest).error();
    if (!latest.value()) return std::optional<json>();
    return std::optional<json>(latest.value()->verdict);
  });
  std::vector<Finding> findings;
  if (!scan || !scan.value()) return findings;
  for (const auto& item : scan.value()->value("items", json::array())) {
    if (!item.is_object()) continue;
    Finding finding;
    finding.ecosystem = item.value("ecosystem", std::string());
    finding.package = item.value("package", std::string());
    finding.version = item.value("version", std::string());
    finding.source = item.value("source", std::string());
    if (item.contains("fixed_version") && item["fixed_version"].is_string()) {
      finding.fixed_version = item["fixed_version"].get<std::string>();
    }
    findings.push_back(std::move(finding));
  }
  return findings;
}

namespace {

// package.json follows the lock: the project's own raised packages get ranges that admit the
// fixed version, or the next install would bring the vulnerable one back.
void follow_in_manifest(const std::filesystem::path& root, const std::vector<RaisedPackage>& raised,
                        const WriteLockFile& write, AuditFix& fix) {
  constexpr const char* kManifest = "package.json";
  auto current = read_lock_file(root, kManifest);
  if (!current || !current.value()) {
    fix.problems.push_back(std::string(kManifest) + ": " +
                           (current ? std::string("no such file") : current.error().message));
    return;
  }
  auto moved = raise_manifest_ranges(*current.value(), raised);
  if (!moved) return;
  for (auto& kept : moved->kept) fix.problems.push_back(std::string(kManifest) + ": " + kept);
  if (moved->bumps.empty()) return;
  auto written = write(kManifest, moved->content);
  if (!written) {
    fix.problems.push_back(std::string(kManifest) + ": " + written.error().message);
    return;
  }
  // The manifest's few lines say more than the lock's many: it is the change shown.
  fix.changed_file = kManifest;
  fix.change = std::move(written.value());
  for (auto& bump : moved->bumps) fix.bumps.push_back(std::string(kManifest) + ": " + bump);
}

}  // namespace

AuditFix fix_lock_files(const std::filesystem::path& root, const std::vector<Finding>& findings,
                        const WriteLockFile& write) {
  AuditFix fix;
  std::vector<RaisedPackage> direct;
  for (const char* file : kLockFiles) {
    std::vector<Finding> here;
    for (const auto& finding : findings) {
      if (finding.source == file) here.push_back(finding);
    }
    if (here.empty()) continue;
    auto current = read_lock_file(root, file);
    if (!current || !current.value()) {
      fix.problems.push_back(std::string(file) + ": " +
                             (current ? std::string("no such file") : current.error().message));
      continue;
    }
    auto raised = raise_pinned_versions(file, *current.value(), here);
    if (!raised) {
      fix.problems.push_back(std::string(file) + ": no fixed version to raise to");
      continue;
    }
    auto written = write(file, raised->content);
    if (!written) {
      fix.problems.push_back(std::string(file) + ": " + written.error().message);
      continue;
    }
    if (!fix.changed_file) {
      fix.changed_file = file;
      fix.change = std::move(written.value());
    }
    for (auto& bump : raised->bumps) fix.bumps.push_back(std::string(file) + ": " + bump);
    if (std::string_view(file) == "package-lock.json") direct = std::move(raised->direct);
  }
  if (!direct.empty()) follow_in_manifest(root, direct, write, fix);
  return fix;
}

std::string AuditFix::summary() const {
  std::string text = bumps.empty() ? "Nothing to raise: no finding has a fixed version in a "
                                     "lock file I can edit."
                                   : "Raised " + std::to_string(bumps.size()) +
                                         (bumps.size() == 1 ? " version:" : " versions:");
  for (const auto& bump : bumps) text += "\n" + bump;
  for (const auto& problem : problems) text += "\nNot changed — " + problem;
  return text;
}

}  // namespace kestrova::security
