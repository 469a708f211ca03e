// The updater against real minisign signatures (keys made by the minisign
// program for each run), packages served from 127.0.0.1, and a real
// installation folder whose "app" reports the version it is.
#include <gtest/gtest.h>
#include <sodium.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "local_http_server.h"
#include "platform/platform.h"
#include "test_support.h"
#include "updater/installer.h"
#include "updater/manifest.h"
#include "updater/minisign.h"
#include "updater/semver.h"
#include "updater/updater.h"

namespace kestrova::updater {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(SemVer, OrdersByPrecedence) {
  // Each version is lower than the next.
  const char* ascending[] = {"0.2.9",        "0.2.28",       "0.2.29-alpha", "0.2.29-alpha.1",
                             "0.2.29-alpha.beta", "0.2.29-beta", "0.2.29-beta.2", "0.2.29-beta.11",
                             "0.2.29-rc.1",  "0.2.29",       "0.3.0",        "1.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto lower = parse_semver(ascending[i]);
    const auto higher = parse_semver(ascending[i + 1]);
    ASSERT_TRUE(lower && higher) << ascending[i] << " / " << ascending[i + 1];
    EXPECT_TRUE(compare(*lower, *higher) < 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(compare(*higher, *lower) > 0) << ascending[i + 1] << " > " << ascending[i];
  }
  EXPECT_TRUE(compare(*parse_semver("v1.2.3+build.7"), *parse_semver("1.2.3")) == 0);
}

TEST(SemVer, RefusesWhatIsNotAVersion) {
  for (const char* text : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.x",
                           "1.2.3-a..b", "1.2.3+", " 1.2.3", "-1.2.3"}) {
    EXPECT_FALSE(parse_semver(text)) << text;
  }
}

TEST(UpdateUrl, HttpsOnlyExceptOnLoopback) {
  for (const char* ok : {"https://updates.example.org/latest.json", "http://127.0.0.1:9/latest.json",
                         "http://127.8.0.1/x", "http://[::1]:8/x"}) {
    EXPECT_TRUE(check_update_url(ok)) << ok;
  }
  for (const char* refused : {"http://updates.example.org/latest.json", "http://localhost/x",
                              "http://127.0.0.1.example.org/x", "file:///etc/passwd",
                              "ftp://127.0.0.1/x", "not a url"}) {
    EXPECT_FALSE(check_update_url(refused)) << refused;
  }
}

TEST(Manifest, NamesWhatIsMissing) {
  const std::pair<const char*, const char*> cases[] = {
      {"[]", "not a JSON object"},
      {R"({"platforms":{}})", "no `version`"},
      {R"({"version":"0.2.29","platforms":{"windows-x86_64":{}}})", "no entry for linux-x86_64"},
      {R"({"version":"0.2.29","platforms":{"linux-x86_64":{"url":"https://x/p"}}})",
       "no `signature` for linux-x86_64"},
  };
  for (const auto& [body, error] : cases) {
    auto parsed = parse_manifest(body, kPlatform);
    ASSERT_FALSE(parsed) << body;
    EXPECT_NE(parsed.error().message.find(error), std::string::npos) << parsed.error().message;
  }
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_text(const fs::path& path, const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, perms);
}

void run(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// The fake app: writes the version it is to the file the test names.
std::string app_script(const std::string& version) {
  return "#!/bin/sh\necho " + version + " > \"$UPDATER_TEST_STARTED\"\n";
}

class UpdaterFlow : public ::testing::Test {
 public:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("kestrova-updater-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "keys");
    run("cd " + root_.string() + "/keys && minisign -G -W -p release.pub -s release.key >/dev/null"
        " && minisign -G -W -p other.pub -s other.key >/dev/null");

    install_ = root_ / "opt" / "kestrova";
    write_text(install_ / "kestrova", app_script("0.2.28"), fs::perms::owner_all);
    write_text(install_ / "resources" / "bundle.txt", "bundle of 0.2.28\n");
    started_ = root_ / "started.txt";
    setenv("UPDATER_TEST_STARTED", started_.c_str(), 1);
  }

  void TearDown() override { fs::remove_all(root_); }

  // A package of version `version`, signed by `key` (its trusted comment names
  // the version), with `padding` bytes of incompressible data.
  fs::path make_package(const std::string& version, const std::string& key = "release",
                        bool legacy = false, std::size_t padding = 0) {
    const auto tree = root_ / ("tree-" + version);
    write_text(tree / "kestrova", app_script(version), fs::perms::owner_all);
    write_text(tree / "resources" / "bundle.txt", "bundle of " + version + "\n");
    if (padding) {
      std::mt19937 random(7);
      std::string noise(padding, '\0');
      for (auto& c : noise) c = static_cast<char>(random());
      write_text(tree / "resources" / "noise.bin", noise);
    }
    const auto package = root_ / ("kestrova-" + version + ".tar.gz");
    run("tar -czf " + package.string() + " -C " + tree.string() + " .");
    run("minisign -S -s " + (root_ / "keys" / (key + ".key")).string() + (legacy ? " -l" : "") +
        " -m " + package.string() + " -t 'timestamp:1 file:" + package.filename().string() +
        " version:" + version + "' >/dev/null");
    return package;
  }

  // Serves `package` under a manifest that offers `version`, its signature
  // Base64-encoded as the release script writes it.
  void publish(const fs::path& package, const std::string& version, bool send_length = true) {
    server_.set("/pkg.tar.gz", {.body = read_text(package), .send_length = send_length});
    const auto signature = read_text(fs::path(package.string() + ".minisig"));
    const nlohmann::json manifest = {
        {"version", version},
        {"notes", "Fixes."},
        {"pub_date", "2026-12-17T00:00:00Z"},
        {"platforms",
         {{"linux-x86_64",
           {{"url", server_.url("/pkg.tar.gz")},
            {"signature", base64(signature)}}}}}};
    server_.set("/latest.json", {.body = manifest.dump()});
  }

  UpdaterSettings settings() {
    return {
        .manifest_url = server_.url("/latest.json"),
        .public_key = read_text(root_ / "keys" / "release.pub"),
        .current_version = "0.2.28",
        .install_dir = install_,
        .executable_name = "kestrova",
    };
  }

  // The installation holds 0.2.28 as before, with nothing left beside it.
  void expect_untouched() {
    EXPECT_EQ(read_text(install_ / "kestrova"), app_script("0.2.28"));
    EXPECT_EQ(read_text(install_ / "resources" / "bundle.txt"), "bundle of 0.2.28\n");
    for (const auto& entry : fs::directory_iterator(install_.parent_path())) {
      EXPECT_EQ(entry.path(), install_) << "left beside the installation";
    }
  }

  fs::path root_;
  fs::path install_;
  fs::path started_;
  testing::LocalHttpServer server_;
};

TEST_F(UpdaterFlow, InstallsASignedNewerVersionThatThenStarts) {
  publish(make_package("0.2.29"), "0.2.29");
  Updater updater(settings());
  auto offer = updater.check();
  ASSERT_TRUE(offer) << offer.error().message;
  ASSERT_TRUE(offer.value());
  EXPECT_EQ(offer.value()->version, "0.2.29");

  auto installed = updater.download_and_install();
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_TRUE(updater.installed());
  EXPECT_EQ(read_text(install_ / "resources" / "bundle.txt"), "bundle of 0.2.29\n");
  // The running version stays beside it until the new one has started.
  EXPECT_EQ(read_text(previous_dir_of(install_) / "resources" / "bundle.txt"),
            "bundle of 0.2.28\n");

  ASSERT_TRUE(platform::start_new_instance(install_ / "kestrova"));
  EXPECT_TRUE(testing::wait_until([&] { return read_text(started_) == "0.2.29\n"; }, 10s));
  discard_previous(install_);
  EXPECT_FALSE(fs::exists(previous_dir_of(install_)));

  // A second install of the same offer is refused.
  EXPECT_FALSE(updater.download_and_install());
}

TEST_F(UpdaterFlow, RestoringThePreviousVersionUndoesTheSwap) {
  publish(make_package("0.2.29"), "0.2.29");
  Updater updater(settings());
  ASSERT_TRUE(updater.check());
  ASSERT_TRUE(updater.download_and_install());
  ASSERT_TRUE(restore_previous(install_));
  expect_untouched();
}

struct Refusal {
  const char* name;
  std::function<void(UpdaterFlow&)> arrange;  // publishes what the updater then finds
  std::function<void(UpdaterSettings&)> configure;
  const char* error;  // part of the error text; empty when the check finds nothing to install
};

class UpdaterRefusals : public UpdaterFlow, public ::testing::WithParamInterface<Refusal> {};

TEST_P(UpdaterRefusals, LeaveTheInstallationUntouched) {
  const auto& refusal = GetParam();
  refusal.arrange(*this);
  auto config = settings();
  if (refusal.configure) refusal.configure(config);
  Updater updater(config);
  auto offer = updater.check();
  ASSERT_TRUE(offer) << offer.error().message;
  if (std::string_view(refusal.error).empty()) {
    EXPECT_FALSE(offer.value());
    EXPECT_FALSE(updater.download_and_install());
  } else {
    ASSERT_TRUE(offer.value());
    auto installed = updater.download_and_install();
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().message.find(refusal.error), std::string::npos)
        << installed.error().message;
  }
  EXPECT_FALSE(updater.installed());
  expect_untouched();
}

INSTANTIATE_TEST_SUITE_P(
    Updater, UpdaterRefusals,
    ::testing::Values(
        Refusal{"TamperedPackage",
                [](UpdaterFlow& t) {
                  const auto package = t.make_package("0.2.29");
                  std::ofstream(package, std::ios::app | std::ios::binary) << "x";
                  t.publish(package, "0.2.29");
                },
                {}, "does not match its signature"},
        Refusal{"AnotherKey",
                [](UpdaterFlow& t) {
                  t.publish(t.make_package("0.2.29", "other"), "0.2.29");
                },
                {}, "not with the app's update key"},
        Refusal{"LegacySignature",
                [](UpdaterFlow& t) {
                  t.publish(t.make_package("0.2.29", "release", /*legacy=*/true), "0.2.29");
                },
                {}, "legacy minisign format"},
        Refusal{"OlderVersion",
                [](UpdaterFlow& t) { t.publish(t.make_package("0.2.27"), "0.2.27"); }, {}, ""},
        Refusal{"SameVersion",
                [](UpdaterFlow& t) { t.publish(t.make_package("0.2.28"), "0.2.28"); }, {}, ""},
        Refusal{"OldBuildOfferedAsNew",
                [](UpdaterFlow& t) { t.publish(t.make_package("0.2.29"), "0.2.30"); }, {},
                "signed as version 0.2.29, but the manifest offers 0.2.30"},
        Refusal{"OversizedDownload",
                [](UpdaterFlow& t) {
                  t.publish(t.make_package("0.2.29", "release", false, 256 << 10), "0.2.29");
                },
                [](UpdaterSettings& s) { s.package_limits.max_bytes = 64 << 10; },
                "exceeds the limit of 65536 bytes"},
        Refusal{"OversizedDownloadWithoutLength",
                [](UpdaterFlow& t) {
                  t.publish(t.make_package("0.2.29", "release", false, 256 << 10), "0.2.29",
                            /*send_length=*/false);
                },
                [](UpdaterSettings& s) { s.package_limits.max_bytes = 64 << 10; },
                "exceeds the limit of 65536 bytes"},
        Refusal{"StalledDownload",
                [](UpdaterFlow& t) {
                  const auto package = t.make_package("0.2.29");
                  t.publish(package, "0.2.29");
                  t.server_.set("/pkg.tar.gz", {.body = read_text(package), .delay = 3s});
                },
                [](UpdaterSettings& s) { s.package_limits.timeout = 300ms; },
                "did not finish within 300 ms"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterFlow, ChecksThatCannotSucceedSayWhy) {
  publish(make_package("0.2.29"), "0.2.29");
  const std::pair<std::function<void(std::optional<UpdaterSettings>&)>, const char*> cases[] = {
      {[](auto& s) { s.reset(); }, "updates are not configured in this build"},
      {[](auto& s) { s->public_key = "RWQ"; }, "not a minisign public key"},
      {[](auto& s) { s->manifest_url = "http://updates.example.org/latest.json"; },
       "over anything but https"},
      {[&](auto& s) { s->manifest_url = server_.url("/missing.json"); }, "404"},
      {[&](auto& s) { s->manifest_limits.max_bytes = 10; }, "exceeds the limit"},
  };
  for (const auto& [change, error] : cases) {
    std::optional<UpdaterSettings> config = settings();
    change(config);
    Updater updater(config);
    auto checked = updater.check();
    ASSERT_FALSE(checked) << error;
    EXPECT_NE(checked.error().message.find(error), std::string::npos) << checked.error().message;
    EXPECT_FALSE(updater.download_and_install());
  }
  expect_untouched();
}

TEST_F(UpdaterFlow, AcceptsTheKeyInEveryFormItIsWrittenIn) {
  const auto file = read_text(root_ / "keys" / "release.pub");
  const auto line = file.substr(file.find('\n') + 1);
  run("base64 -w0 " + (root_ / "keys" / "release.pub").string() + " > " +
      (root_ / "keys" / "release.pub.b64").string());
  const auto encoded = read_text(root_ / "keys" / "release.pub.b64");
  EXPECT_EQ(encoded.size(), 152u);
  const auto from_file = parse_public_key(file);
  ASSERT_TRUE(from_file);
  for (const auto& text : {line, encoded}) {
    auto key = parse_public_key(text);
    ASSERT_TRUE(key) << text;
    EXPECT_EQ(key->key, from_file->key);
    EXPECT_EQ(key_id_text(key->key_id), key_id_text(from_file->key_id));
  }
  EXPECT_NE(file.find("public key " + key_id_text(from_file->key_id) + "\n"), std::string::npos)
      << file;
}

TEST_F(UpdaterFlow, RefusesPackagesThatReachOutsideTheirFolder) {
  const auto outside = root_ / "outside";
  fs::create_directories(outside);
  const auto tree = root_ / "evil";
  fs::create_directories(tree);
  write_text(tree / "kestrova", "#!/bin/sh\n", fs::perms::owner_all);
  fs::create_directory_symlink(outside, tree / "link");
  const auto package = root_ / "evil.tar";
  // A link to a folder outside, then a file written through it.
  run("tar -cf " + package.string() + " -C " + tree.string() + " kestrova link");
  write_text(root_ / "payload", "x");
  run("tar -rf " + package.string() + " --transform 's,^payload,link/payload,' -C " +
      root_.string() + " payload");
  const auto into = root_ / "unpacked";
  fs::create_directories(into);
  auto unpacked = unpack_archive(package, into);
  ASSERT_FALSE(unpacked);
  EXPECT_NE(unpacked.error().message.find("outside its folder"), std::string::npos)
      << unpacked.error().message;
  EXPECT_FALSE(fs::exists(outside / "payload"));
}

}  // namespace
}  // namespace kestrova::updater
