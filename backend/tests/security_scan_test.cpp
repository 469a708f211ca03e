#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "security/advisories.hpp"
#include "security/audit_fix.hpp"
#include "security/lockfiles.hpp"
#include "security/remediate.hpp"
#include "security/scanner.hpp"
#include "security/verdict.hpp"
#include "security/versions.hpp"
#include "test_backend.hpp"

namespace kestrova::security {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

void write(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

std::string package_lock(std::string_view lodash, std::string_view minimist = "1.2.8") {
  return json{{"name", "demo"},
              {"lockfileVersion", 3},
              {"packages",
               {{"", {{"name", "demo"}, {"dependencies", {{"lodash", "^4.17.0"}}}}},
                {"node_modules/lodash",
                 {{"version", lodash}, {"resolved", "lodash.tgz"}, {"integrity", "sha512-old"}}},
                {"node_modules/a/node_modules/minimist", {{"version", minimist}}},
                {"node_modules/local", {{"link", true}, {"version", "0.0.1"}}}}}}
      .dump(2);
}

TEST(SecurityVersions, OrderAsTheEcosystemsDo) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {"4.17.20", "4.17.21", -1},
      {"4.17.21", "4.17.21", 0},
      {"1.10.0", "1.9.9", 1},
      {"2.0", "2.0.0", 0},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-beta", -1},
      {"1.0.0-rc.2", "1.0.0-rc.10", -1},
      {"v0.3.7", "0.3.8", -1},
      {"5.4b1", "5.4", -1},
      {"2.20.0.post1", "2.20.0", 1},
      {"1.2.3+build.5", "1.2.3", 0},
  };
  for (const auto& c : cases) {
    const auto got = compare_versions(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(SecurityAdvisories, RangesAndListedVersionsDecideWhatIsAffected) {
  auto parsed = parse_advisories(R"([{"id": "GHSA-1", "aliases": ["CVE-2024-1"],
    "summary": "Bad thing", "database_specific": {"severity": "MODERATE"},
    "affected": [{"package": {"ecosystem": "npm", "name": "x"},
      "ranges": [{"type": "SEMVER", "events": [{"introduced": "1.0.0"}, {"fixed": "1.2.0"},
                                               {"introduced": "2.0.0"}, {"last_affected": "2.1.0"}]},
                 {"type": "GIT", "events": [{"introduced": "0"}]}],
      "versions": ["0.9.0"]}]},
    {"summary": "no id: skipped"}, 7])");
  ASSERT_TRUE(parsed) << parsed.error().message;
  ASSERT_EQ(parsed->size(), 1u);
  const auto& advisory = parsed->front();
  EXPECT_EQ(advisory.cve_id, "CVE-2024-1");
  EXPECT_EQ(advisory.severity, "medium");
  const auto& affected = advisory.affected.front();
  for (const auto* version : {"0.9.0", "1.0.0", "1.1.9", "2.0.0", "2.1.0"}) {
    EXPECT_TRUE(affects(affected, version)) << version;
  }
  for (const auto* version : {"0.8.0", "1.2.0", "1.9.0", "2.1.1"}) {
    EXPECT_FALSE(affects(affected, version)) << version;
  }
  EXPECT_FALSE(parse_advisories("not json"));
}

TEST(SecurityLockFiles, ReadEachFormatsExactVersions) {
  auto npm = parse_package_lock(package_lock("4.17.20"));
  ASSERT_TRUE(npm);
  ASSERT_EQ(npm->size(), 2u);  // the link is not a download
  std::set<std::string> names;
  for (const auto& dependency : npm.value())
    names.insert(dependency.name + "@" + dependency.version);
  EXPECT_EQ(names, (std::set<std::string>{"lodash@4.17.20", "minimist@1.2.8"}));
  auto v1 = parse_package_lock(
      R"({"lockfileVersion": 1, "dependencies": {"a": {"version": "1.0.0",
          "dependencies": {"b": {"version": "2.0.0"}}}}})");
  ASSERT_TRUE(v1);
  EXPECT_EQ(v1->size(), 2u);

  auto python = parse_requirements(
      "# pinned\nRequests==2.19.1  # old\nPyYAML[extra]===5.3.1 ; python_version > '3'\n"
      "flask>=2.0\n-r other.txt\nzope.interface==5.0\n");
  ASSERT_TRUE(python);
  ASSERT_EQ(python->size(), 3u);
  EXPECT_EQ(python->at(0).name, "requests");
  EXPECT_EQ(python->at(0).version, "2.19.1");
  EXPECT_EQ(python->at(1).name, "pyyaml");
  EXPECT_EQ(python->at(1).version, "5.3.1");
  EXPECT_EQ(python->at(2).name, "zope-interface");

  auto go =
      parse_go_sum("golang.org/x/text v0.3.7 h1:abc=\ngolang.org/x/text v0.3.7/go.mod h1:def=\n");
  ASSERT_TRUE(go);
  ASSERT_EQ(go->size(), 1u);
  EXPECT_EQ(go->at(0).version, "0.3.7");
  EXPECT_FALSE(parse_go_sum("broken-line\n"));

  auto cargo = parse_cargo_lock(
      "version = 3\n\n[[package]]\nname = \"time\"\nversion = \"0.2.22\"\n\n[metadata]\n"
      "x = 1\n[[package]]\nname = \"serde\"\nversion = \"1.0.0\"\n");
  ASSERT_TRUE(cargo);
  ASSERT_EQ(cargo->size(), 2u);
  EXPECT_EQ(cargo->at(0).name, "time");
}

class OfflineScan : public ::testing::Test {
 protected:
  fs::path root() const { return dir_.path(); }
  Scan scan() { return scan_project(root(), ScanOptions{}); }
  test::TempDir dir_;
};

TEST_F(OfflineScan, FindsAKnownVulnerablePackageAndPassesOnceItIsRaised) {
  write(root() / "package-lock.json", package_lock("4.17.20", "1.2.5"));
  write(root() / "requirements.txt", "requests==2.19.1\n");
  const auto found = scan();
  EXPECT_EQ(found.scanner, "offline");
  ASSERT_EQ(found.findings.size(), 3u);
  const GateSettings on{true, "high", false};
  const auto verdict = make_verdict(found, on);
  EXPECT_TRUE(verdict["blocked"]);
  EXPECT_EQ(verdict["findings"],
            json({{"total", 3}, {"critical", 1}, {"high", 2}, {"medium", 0}, {"low", 0}}));
  EXPECT_EQ(verdict["items"][0]["package"], "minimist");  // worst first
  EXPECT_EQ(verdict["items"][0]["cve_id"], "CVE-2021-44906");
  EXPECT_EQ(verdict["items"][0]["fixed_version"], "1.2.6");
  EXPECT_EQ(verdict["items"][0]["detector"], "dependencies");

  // The critical floor lets the two high findings through; off, nothing blocks.
  EXPECT_TRUE(make_verdict(found, {true, "critical", false})["blocked"]);
  EXPECT_EQ(make_verdict(found, {false, "high", false})["reason"], "gate_disabled");
  EXPECT_FALSE(make_verdict(found, {false, "high", false})["blocked"]);

  // The remediation raises every pin to its fixed version; the scan then finds nothing.
  std::vector<Finding> npm, python;
  for (const auto& finding : found.findings) {
    (finding.source == "package-lock.json" ? npm : python).push_back(finding);
  }
  auto raised = raise_pinned_versions("package-lock.json", package_lock("4.17.20", "1.2.5"), npm);
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->bumps.size(), 2u);
  const auto lock = json::parse(raised->content);
  EXPECT_EQ(lock["packages"]["node_modules/lodash"]["version"], "4.17.21");
  EXPECT_FALSE(lock["packages"]["node_modules/lodash"].contains("integrity"));
  EXPECT_EQ(lock["packages"]["node_modules/a/node_modules/minimist"]["version"], "1.2.6");
  write(root() / "package-lock.json", raised->content);
  auto pinned = raise_pinned_versions("requirements.txt", "requests==2.19.1\n", python);
  ASSERT_TRUE(pinned);
  EXPECT_EQ(pinned->content, "requests==2.20.0\n");
  write(root() / "requirements.txt", pinned->content);

  const auto after = make_verdict(scan(), on);
  EXPECT_FALSE(after["blocked"]);
  EXPECT_EQ(after["findings"]["total"], 0);
  EXPECT_EQ(after["reason"], "no_blocking_findings");
}

TEST_F(OfflineScan, AMalformedOrMissingLockFileIsANoteNeverAFailure) {
  write(root() / "package-lock.json", "{\"packages\": [1, 2");
  write(root() / "requirements.txt", "requests==2.19.1\n");
  fs::create_symlink(root() / "gone" / "go.sum", root() / "go.sum");  // dangling
  const auto found = scan();
  ASSERT_EQ(found.findings.size(), 1u);  // requirements.txt still counts
  ASSERT_EQ(found.notes.size(), 2u);
  EXPECT_EQ(found.notes[0], "package-lock.json: not scanned, not valid JSON");
  EXPECT_EQ(found.notes[1], "go.sum: skipped, not a regular file");
  EXPECT_EQ(make_verdict(found, {})["notes"].size(), 2u);

  test::TempDir empty;
  const auto none = scan_project(empty.path(), ScanOptions{});
  EXPECT_TRUE(none.findings.empty());
  EXPECT_EQ(none.notes, std::vector<std::string>{"no lock files to scan"});
}

TEST(SecurityRemediation, ManifestRangesMoveOnlyWhereTheyWouldKeepTheVulnerableVersion) {
  struct Case {
    const char* range;
    const char* fixed;
    std::optional<std::string> expected;  // nullopt: left as written, for the user to check
  };
  const Case cases[] = {
      {"4.17.20", "4.17.21", "4.17.21"},
      {"=1.2.5", "1.2.6", "=1.2.6"},
      {"^4.17.0", "4.17.21", "^4.17.0"},
      {"^3.0.0", "4.0.1", "^4.0.1"},
      {"^0.2.1", "0.2.9", "^0.2.1"},
      {"^0.2.1", "0.3.0", "^0.3.0"},
      {"^0.0.3", "0.0.4", "^0.0.4"},
      {"~1.2.3", "1.2.6", "~1.2.3"},
      {"~1.2.3", "1.3.0", "~1.3.0"},
      {"4.17.25", "4.17.21", "4.17.25"},
      {">=1.0.0 <2", "1.2.6", std::nullopt},
      {"latest", "1.2.6", std::nullopt},
      {"1.x", "1.2.6", std::nullopt},
      {"npm:other@1.2.5", "1.2.6", std::nullopt},
      {"git+https://example.test/a.git", "1.2.6", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.range) + " → " + c.fixed);
    EXPECT_EQ(raised_range(c.range, c.fixed), c.expected);
  }
}

TEST_F(OfflineScan, AFixMovesTheManifestAndTheLocksOwnCopyWithTheLock) {
  // An exact pin in package.json and in the lock's entry for the project: raising only the
  // installed copy would let the next install bring the vulnerable version back.
  auto lock = json::parse(package_lock("4.17.20", "1.2.5"));
  lock["packages"][""]["dependencies"] = {{"lodash", "4.17.20"}, {"left-pad", "1.3.0"}};
  lock["packages"][""]["devDependencies"] = {{"minimist", ">=1.2.0 <1.2.6"}};
  write(root() / "package-lock.json", lock.dump(2) + "\n");
  const std::string manifest =
      "{\n\t\"name\": \"demo\",\n\t\"dependencies\": {\n\t\t\"lodash\": \"4.17.20\",\n"
      "\t\t\"left-pad\": \"1.3.0\"\n\t}\n}\n";
  write(root() / "package.json", manifest);
  const auto findings = scan().findings;

  std::map<std::string, std::string> written;
  const auto fix = fix_lock_files(
      root(), findings, [&](std::string_view file, std::string_view text) -> Result<LockFileWrite> {
        written[std::string(file)] = std::string(text);
        write(root() / file, text);
        return LockFileWrite{"", std::string(text)};
      });
  ASSERT_TRUE(written.contains("package.json")) << fix.summary();
  EXPECT_EQ(written["package.json"],
            "{\n\t\"name\": \"demo\",\n\t\"dependencies\": {\n\t\t\"lodash\": \"4.17.21\",\n"
            "\t\t\"left-pad\": \"1.3.0\"\n\t}\n}\n");
  const auto raised = json::parse(written["package-lock.json"]);
  EXPECT_EQ(raised["packages"][""]["dependencies"]["lodash"], "4.17.21");
  EXPECT_EQ(raised["packages"]["node_modules/lodash"]["version"], "4.17.21");
  // minimist is not the project's own dependency in this tree: its range is not touched.
  EXPECT_EQ(raised["packages"][""]["devDependencies"]["minimist"], ">=1.2.0 <1.2.6");
  EXPECT_EQ(fix.changed_file, "package.json");
  EXPECT_NE(fix.summary().find("package.json: lodash 4.17.20 → 4.17.21"), std::string::npos)
      << fix.summary();

  // A manifest that is a link (a cloned repository may hold one) is never followed or written.
  write(root() / "package-lock.json", lock.dump(2) + "\n");
  fs::remove(root() / "package.json");
  fs::create_symlink("/etc/hostname", root() / "package.json");
  written.clear();
  const auto refused = fix_lock_files(
      root(), findings, [&](std::string_view file, std::string_view text) -> Result<LockFileWrite> {
        written[std::string(file)] = std::string(text);
        return LockFileWrite{"", std::string(text)};
      });
  EXPECT_FALSE(written.contains("package.json"));
  EXPECT_NE(refused.summary().find("package.json: not a regular file"), std::string::npos)
      << refused.summary();
}

TEST_F(OfflineScan, AnotherAdvisoryDatabaseCanBeNamed) {
  write(root() / "package-lock.json", package_lock("4.17.21"));
  write(root() / "advisories.json",
        R"({"id": "OSV-LOCAL-1", "summary": "Local advisory", "database_specific":
            {"severity": "LOW"}, "affected": [{"package": {"ecosystem": "npm", "name": "lodash"},
            "versions": ["4.17.21"]}]})");
  ScanOptions options;
  options.advisory_db = root() / "advisories.json";
  const auto found = scan_project(root(), options);
  ASSERT_EQ(found.findings.size(), 1u);
  EXPECT_EQ(found.findings[0].cve_id, "OSV-LOCAL-1");
  EXPECT_EQ(found.findings[0].severity, "low");

  options.advisory_db = root() / "missing.json";
  const auto unread = scan_project(root(), options);
  EXPECT_TRUE(unread.findings.empty());
  ASSERT_EQ(unread.notes.size(), 1u);
  EXPECT_NE(unread.notes[0].find("cannot read the advisory database"), std::string::npos);
}

TEST(OsvScannerReport, MapsPackagesVulnerabilitiesAndGroupScores) {
  const auto report =
      json{{"results",
            {{{"source", {{"path", "/work/p/package-lock.json"}, {"type", "lockfile"}}},
              {"packages",
               {{{"package", {{"name", "lodash"}, {"version", "4.17.20"}, {"ecosystem", "npm"}}},
                 {"vulnerabilities",
                  {{{"id", "GHSA-35jh-r3h4-6jhm"},
                    {"aliases", {"CVE-2021-23337"}},
                    {"summary", "Command Injection in lodash"},
                    {"affected",
                     {{{"ranges",
                        {{{"type", "SEMVER"},
                          {"events", {{{"introduced", "0"}}, {{"fixed", "4.17.21"}}}}}}}}}}}}},
                 {"groups", {{{"ids", {"GHSA-35jh-r3h4-6jhm"}}, {"max_severity", "9.8"}}}}}}}}}}};
  auto findings = findings_from_osv_report(report.dump(), "/work/p");
  ASSERT_TRUE(findings) << findings.error().message;
  ASSERT_EQ(findings->size(), 1u);
  const auto& finding = findings->front();
  EXPECT_EQ(finding.severity, "critical");
  EXPECT_EQ(finding.cve_id, "CVE-2021-23337");
  EXPECT_EQ(finding.source, "package-lock.json");
  EXPECT_EQ(finding.fixed_version, "4.17.21");
  EXPECT_TRUE(findings_from_osv_report(R"({"results": null})", "/work/p"));
  EXPECT_FALSE(findings_from_osv_report("<html>", "/work/p"));
}

TEST(OsvScannerRun, AScannerThatFailsIsANote) {
  test::TempDir dir;
  const auto fake = dir.path() / "osv-scanner";
  write(fake, "#!/bin/sh\necho 'boom' >&2\nexit 127\n");
  fs::permissions(fake, fs::perms::owner_all);
  ScanOptions options;
  options.osv_scanner = fake;
  const auto scan = scan_project(dir.path(), options);
  EXPECT_EQ(scan.scanner, "osv-scanner");
  EXPECT_TRUE(scan.findings.empty());
  ASSERT_EQ(scan.notes.size(), 1u);
  EXPECT_EQ(scan.notes[0], "OSV-Scanner failed with exit code 127");
}

}  // namespace
}  // namespace kestrova::security
