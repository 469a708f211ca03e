#pragma once

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "kestrova/result.hpp"
#include "security/scanner.hpp"
#include "storage/database.hpp"

namespace kestrova::security {

// Scans the project folder under the gate's current settings and keeps the verdict as the
// project's latest scan. The verdict is returned even when it could not be kept.
nlohmann::json scan_and_record(storage::Database& db, const std::string& slug,
                               const std::filesystem::path& root, const ScanOptions& options,
                               const std::atomic<bool>* cancel = nullptr);

}  // namespace kestrova::security
