#include "config/config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

namespace kestrova::config {
namespace {

namespace fs = std::filesystem;

Env table(std::map<std::string, std::string, std::less<>> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Config, DataDirFollowsThePrecedenceOfItsVariables) {
  struct Case {
    std::map<std::string, std::string, std::less<>> env;
    std::string expected;  // "" for an error
  };
  const Case cases[] = {
      {{{"KESTROVA_DATA_DIR", "/d"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/d"},
      {{{"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/x/kestrova"},
      // A relative XDG_DATA_HOME is invalid and ignored.
      {{{"XDG_DATA_HOME", "x"}, {"HOME", "/h"}}, "/h/.local/share/kestrova"},
      {{{"HOME", "/h"}}, "/h/.local/share/kestrova"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    const auto dir = resolve_data_dir(table(c.env));
    SCOPED_TRACE(c.expected);
    if (c.expected.empty()) {
      EXPECT_FALSE(dir.ok());
    } else {
      ASSERT_TRUE(dir.ok()) << dir.error().message;
      EXPECT_EQ(dir.value(), fs::path(c.expected));
    }
  }
}

TEST(Config, LoadsDefaultsAndRejectsBadPorts) {
  auto config = load(table({{"HOME", "/h"}}));
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config->host, "127.0.0.1");
  EXPECT_EQ(config->port, 8005);
  EXPECT_FALSE(config->app_version.empty());

  EXPECT_EQ(load(table({{"HOME", "/h"}, {"KESTROVA_BACKEND_PORT", "0"}}))->port, 0);
  EXPECT_EQ(load(table({{"HOME", "/h"}, {"KESTROVA_BACKEND_PORT", "65535"}}))->port, 65535);
  for (const char* bad : {"65536", "-1", "80a", " 80", "0x50"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(load(table({{"HOME", "/h"}, {"KESTROVA_BACKEND_PORT", bad}})).ok());
  }
}

TEST(Config, DataDirIsCreatedPrivate) {
  char pattern[] = "/tmp/kestrova-config-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path root(pattern);

  const auto created = ensure_data_dir(root / "a" / "b" / "data");
  ASSERT_TRUE(created.ok()) << created.error().message;
  struct stat info {};
  ASSERT_EQ(::stat(created.value().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700);

  EXPECT_TRUE(ensure_data_dir(root / "a" / "b" / "data").ok());  // exists already

  std::ofstream(root / "file") << "x";
  EXPECT_FALSE(ensure_data_dir(root / "file").ok());

  fs::remove_all(root);
}

}  // namespace
}  // namespace kestrova::config
