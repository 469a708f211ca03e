#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "embedded/mime.h"
#include "embedded/ui_assets.h"

namespace kestrova::embedded {

TEST(Mime, TypesByExtension) {
  const struct {
    const char* path;
    const char* mime;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-A1.js", "text/javascript; charset=utf-8"},
      {"/assets/index.CSS", "text/css; charset=utf-8"},
      {"/assets/inter-latin-400.woff2", "font/woff2"},
      {"/icon.svg", "image/svg+xml"},
      {"/noext", "application/octet-stream"},
      {"/dir.v2/noext", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_type_for(c.path), c.mime) << c.path;
}

// Every embedded file decompresses to exactly the file of the UI build.
TEST(EmbeddedUi, TableHoldsTheWholeBuildByteForByte) {
  namespace fs = std::filesystem;
  const fs::path root = KESTROVA_UI_BUILD_DIR;
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string path = "/" + fs::relative(entry.path(), root).generic_string();
    const auto asset = find_ui_asset(path);
    ASSERT_TRUE(asset.has_value()) << path;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const auto decoded = decompress(*asset);
    ASSERT_TRUE(decoded.ok()) << path;
    EXPECT_EQ(decoded.value(), bytes.str()) << path;
    EXPECT_EQ(asset->mime, mime_type_for(path));
  }
  EXPECT_EQ(ui_asset_table().size(), files);
}

TEST(EmbeddedUi, RootAndQueriesNameThePage) {
  for (const char* path : {"", "/", "/?x=1", "/index.html#top"}) {
    const auto asset = find_ui_asset(path);
    ASSERT_TRUE(asset.has_value()) << path;
    EXPECT_EQ(asset->path, "/index.html");
  }
  for (const char* path : {"/missing.js", "/../index.html", "index.html"}) {
    EXPECT_FALSE(find_ui_asset(path).has_value()) << path;
  }
}

}  // namespace kestrova::embedded
