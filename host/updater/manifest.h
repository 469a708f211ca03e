#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "kestrova/result.hpp"

// The update manifest ("latest.json"):
//   {"version": "0.2.29", "notes": "…", "pub_date": "…",
//    "platforms": {"linux-x86_64": {"url": "https://…", "signature": "…"}}}
// where "signature" is the package's .minisig text or its Base64 encoding.
namespace kestrova::updater {

inline constexpr std::string_view kPlatform = "linux-x86_64";

struct UpdateOffer {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;  // .minisig text
  nlohmann::json raw;
};

Result<UpdateOffer> parse_manifest(std::string_view body, std::string_view platform);

// Updates travel over https only; plain http is accepted for a loopback
// address alone, where nothing on the way can change them.
Status check_update_url(std::string_view url);

}  // namespace kestrova::updater
