#include "test_backend.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <stdexcept>

#include "api/routes.hpp"
#include "projects/leftovers.hpp"
#include "server/origin_policy.hpp"

namespace kestrova::test {
namespace {

// A provider key in the developer's environment must not send a test to a real model. The model
// tests clear this for themselves.
[[maybe_unused]] const bool offline_agent = [] {
  ::setenv("KESTROVA_AGENT_PROVIDER", "scripted", 1);
  return true;
}();

}  // namespace


TempDir::TempDir() {
  char pattern[] = "/tmp/kestrova-test-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

TestBackend::TestBackend(std::function<void(server::Router&)> extra_routes,
                         journal::Redactor redactor)
    : own_dir_(std::make_unique<TempDir>()), data_dir_(own_dir_->path()) {
  start(std::move(extra_routes), std::move(redactor));
}

TestBackend::TestBackend(const std::filesystem::path& data_dir) : data_dir_(data_dir) {
  start({}, {});
}

void TestBackend::start(std::function<void(server::Router&)> extra_routes,
                        journal::Redactor redactor) {
  config_.data_dir = data_dir_;
  config_.app_version = "1.2.3-test";
  auto db =
      storage::Database::open(data_dir_ / storage::kDatabaseFileName, storage::app_migrations());
  if (!db) throw std::runtime_error(db.error().message);
  db_ = std::move(db.value());
  auto journal = journal::Journal::open(data_dir_ / "logs", std::move(redactor));
  if (!journal) throw std::runtime_error(journal.error().message);
  journal_ = journal.value();
  tap_ = journal::Journal::tap_logging(journal_);
  // The file store always: a test never writes into the OS key store of whoever runs it.
  app_ = std::make_unique<api::AppContext>(api::AppContext{
      config_, *db_, *journal_,
      std::make_shared<secrets::FileSecretStore>(secrets::secrets_file(data_dir_))});

  auto router = std::make_shared<server::Router>();
  api::register_all_routes(*router, *app_);
  projects::sweep_leftovers(app_->db, app_->config.data_dir, *app_->tasks);
  if (extra_routes) extra_routes(*router);
  server::ServerOptions options;
  // As the test commands do: the UI dev server's origins come from KESTROVA_ALLOWED_ORIGINS.
  options.allowed_origins = server::allowed_origins("http://127.0.0.1:5173,http://localhost:5173");
  auto server = server::Server::start(options, std::move(router));
  if (!server) throw std::runtime_error(server.error().message);
  server_ = std::move(server.value());
  port_ = server_->endpoint().port();
  config_.port = port_;
}

TestBackend::~TestBackend() {
  // As in the real backend: the server stops taking work, the producers that still hold
  // its streams end, and only then does the server (with its I/O objects) go.
  if (server_) server_->shutdown();
  app_.reset();
}

ClientResponse TestBackend::request(std::string_view method, std::string_view target,
                                    std::string_view body, std::string_view headers) {
  std::string raw = std::string(method) + " " + std::string(target) +
                    " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n" +
                    std::string(headers) + "Connection: close\r\n";
  if (!body.empty() || method == "POST" || method == "PUT") {
    raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  raw += "\r\n";
  raw += body;
  return send_bytes(port_, raw);
}

ClientResponse TestBackend::post_json(std::string_view target, const nlohmann::json& body) {
  return request("POST", target, body.dump(), "Content-Type: application/json\r\n");
}

ClientResponse TestBackend::put_json(std::string_view target, const nlohmann::json& body) {
  return request("PUT", target, body.dump(), "Content-Type: application/json\r\n");
}

nlohmann::json json_body(const ClientResponse& response) {
  auto parsed = nlohmann::json::parse(response.body(), nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << "not JSON: " << response.body();
  return parsed.is_discarded() ? nlohmann::json() : parsed;
}

Status replace_signed_in_roles(storage::Connection& c, const std::vector<std::string>& roles) {
  auto cleared = c.run(
      "DELETE FROM member_roles WHERE user_id = (SELECT user_id FROM sessions WHERE ended_at IS "
      "NULL)");
  if (!cleared) return cleared;
  for (std::size_t i = 0; i < roles.size(); ++i) {
    auto added = c.run(
        "INSERT INTO member_roles (user_id, role, position) SELECT user_id, ?1, ?2 FROM sessions "
        "WHERE ended_at IS NULL",
        roles[i], static_cast<std::int64_t>(i));
    if (!added) return added;
  }
  return Done{};
}

void sign_in_user(TestBackend& backend, const std::string& email, const std::string& name) {
  const auto started = json_body(backend.post_json("/api/auth/start", {{"provider", "github"}}));
  const auto state = started["state"].get<std::string>();
  const auto origin = "http://127.0.0.1:" + std::to_string(backend.port());
  const auto form = "state=" + state + "&action=continue&email=" + email + "&display_name=" + name;
  const auto page = backend.request(
      "POST", "/auth/local/authorize", form,
      "Content-Type: application/x-www-form-urlencoded\r\nOrigin: " + origin + "\r\n");
  ASSERT_EQ(page.result_int(), 200) << page.body();
  ASSERT_EQ(json_body(backend.post_json("/api/auth/poll", {{"state", state}}))["status"],
            "signed_in");
}

void set_member(TestBackend& backend, const std::vector<std::string>& roles, bool self_approve) {
  ASSERT_TRUE(backend.app().db.write([&](storage::Connection& c) -> Status {
    auto joined = c.run(
        "INSERT OR IGNORE INTO team_members (user_id, team_id, joined_at) SELECT s.user_id,"
        " t.id, '2026-01-01T00:00:00Z' FROM sessions s, teams t WHERE s.ended_at IS NULL");
    if (!joined) return joined;
    auto flagged = c.run(
        "UPDATE team_members SET self_approve_allowed = ?1 WHERE user_id = (SELECT user_id"
        " FROM sessions WHERE ended_at IS NULL)",
        self_approve);
    if (!flagged) return flagged;
    return replace_signed_in_roles(c, roles);
  }));
}

}  // namespace kestrova::test
