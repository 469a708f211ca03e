#include "embedded/ui_assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace kestrova::embedded {

std::optional<EmbeddedAsset> find_ui_asset(std::string_view request_path) {
  // Query and fragment never name a different file.
  request_path = request_path.substr(0, request_path.find_first_of("?#"));
  if (request_path.empty() || request_path == "/") request_path = "/index.html";
  const auto table = ui_asset_table();
  const auto it =
      std::lower_bound(table.begin(), table.end(), request_path,
                       [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  if (it == table.end() || it->path != request_path) return std::nullopt;
  return *it;
}

Result<std::string> decompress(const EmbeddedAsset& asset) {
  std::string out(asset.original_size, '\0');
  size_t decoded_size = out.size();
  const auto status =
      BrotliDecoderDecompress(asset.compressed_size, asset.compressed, &decoded_size,
                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.original_size) {
    return Error{"corrupt embedded asset: " + std::string(asset.path)};
  }
  return out;
}

}  // namespace kestrova::embedded
