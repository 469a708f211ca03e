#include "security/gate_scan.hpp"

#include "logging/log.hpp"
#include "security/gate_store.hpp"
#include "security/verdict.hpp"

namespace kestrova::security {

nlohmann::json scan_and_record(storage::Database& db, const std::string& slug,
                               const std::filesystem::path& root, const ScanOptions& options,
                               const std::atomic<bool>* cancel) {
  auto settings = gate_store::settings(db);
  if (!settings) {
    logging::info("kestrova-backend cannot read the security gate settings: " +
                  logging::sanitize(settings.error().message));
  }
  const auto scan = scan_project(root, options, cancel);
  auto verdict = make_verdict(scan, settings ? settings.value() : GateSettings{});
  if (auto saved = gate_store::save_scan(db, slug, verdict); !saved) {
    logging::info("kestrova-backend cannot keep a security scan: " +
                  logging::sanitize(saved.error().message));
  }
  logging::info("kestrova-backend security scan of " + logging::sanitize(slug) + ": " +
                std::to_string(verdict["findings"]["total"].get<int>()) + " findings" +
                (verdict["blocked"].get<bool>() ? ", blocked" : ""));
  return verdict;
}

}  // namespace kestrova::security
