#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "kestrova/result.hpp"

// Bounded HTTP GETs for the updater: a size limit and a time limit on each,
// redirects followed over https only.
namespace kestrova::updater {

struct FetchLimits {
  std::uint64_t max_bytes = 0;
  std::chrono::milliseconds timeout{0};
};

Result<std::string> fetch_text(const std::string& url, const FetchLimits& limits);

// Writes the body to `destination` (created or truncated).
Status download_file(const std::string& url, const std::filesystem::path& destination,
                     const FetchLimits& limits);

}  // namespace kestrova::updater
