#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kestrova/result.hpp"

namespace kestrova::embedded {

// One file of the UI build, Brotli-compressed, compiled into the executable.
struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/index-abc.js"
  std::string_view mime;
  const unsigned char* compressed;
  std::size_t compressed_size;
  std::size_t original_size;
};

// The generated table, sorted by path.
std::span<const EmbeddedAsset> ui_asset_table();

// The asset a request path names ("/" and "" name the page); nullopt when none.
std::optional<EmbeddedAsset> find_ui_asset(std::string_view request_path);

// The decompressed bytes of an asset.
Result<std::string> decompress(const EmbeddedAsset& asset);

}  // namespace kestrova::embedded
