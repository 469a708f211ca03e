// Lock files from a cloned repository: the first line names the file (package-lock.json,
// requirements.txt, go.sum, Cargo.lock), the rest is its text. Read as the security scan reads
// it, then raised as the remediation raises it.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "fuzz_check.hpp"
#include "security/lockfiles.hpp"
#include "security/remediate.hpp"
#include "util/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrova;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  const auto file = input.substr(0, newline);
  const auto text =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

  const auto parsed = security::parse_lock_file(file, text);
  if (!parsed) return 0;
  std::vector<security::Finding> findings;
  for (const auto& dependency : parsed.value()) {
    // Names and versions go into verdicts as JSON: a strict dump must never throw.
    FUZZ_CHECK(text::valid_utf8(dependency.name) && text::valid_utf8(dependency.version),
               "a name or version that is not UTF-8");
    FUZZ_CHECK(!dependency.name.empty() && !dependency.version.empty(), "an empty name or version");
    (void)nlohmann::json{{"name", dependency.name}, {"version", dependency.version}}.dump();
    security::Finding finding;
    finding.ecosystem = dependency.ecosystem;
    finding.package = dependency.name;
    finding.version = dependency.version;
    finding.fixed_version = "99.0.0";
    findings.push_back(std::move(finding));
  }
  const auto raised = security::raise_pinned_versions(file, text, findings);
  if (raised && file == "package-lock.json") {
    FUZZ_CHECK(!nlohmann::json::parse(raised->content, nullptr, false).is_discarded(),
               "a raised package-lock that is not JSON");
  }
  return 0;
}
