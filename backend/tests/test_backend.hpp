#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "api/app_context.hpp"
#include "server/router.hpp"
#include "server/server.hpp"
#include "test_client.hpp"

namespace kestrova::test {

// A fresh data directory under /tmp, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The backend in-process on a free port, over a fresh data directory: production routes
// (plus any `extra_routes`), a real database and journal, the journal fed by the log.
class TestBackend {
 public:
  explicit TestBackend(std::function<void(server::Router&)> extra_routes = {},
                       journal::Redactor redactor = {});
  // Over an existing data directory, which stays when the backend goes: a restart.
  explicit TestBackend(const std::filesystem::path& data_dir);
  ~TestBackend();

  std::uint16_t port() const { return port_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  api::AppContext& app() { return *app_; }
  server::Server& server() { return *server_; }

  // A request with Host set, "Connection: close", and Content-Length when there is a body.
  ClientResponse request(std::string_view method, std::string_view target,
                         std::string_view body = "", std::string_view headers = "");
  // POST with a JSON body and Content-Type application/json.
  ClientResponse post_json(std::string_view target, const nlohmann::json& body);
  ClientResponse put_json(std::string_view target, const nlohmann::json& body);

 private:
  void start(std::function<void(server::Router&)> extra_routes, journal::Redactor redactor);

  std::unique_ptr<TempDir> own_dir_;
  std::filesystem::path data_dir_;
  config::Config config_;
  std::unique_ptr<storage::Database> db_;
  std::shared_ptr<journal::Journal> journal_;
  logging::TapHandle tap_;
  std::unique_ptr<api::AppContext> app_;
  std::unique_ptr<server::Server> server_;
  std::uint16_t port_ = 0;
};

// The body as JSON; fails the test (and returns null) when it is not JSON.
nlohmann::json json_body(const ClientResponse& response);

// Gives the signed-in user exactly these roles, in this order.
Status replace_signed_in_roles(storage::Connection& c, const std::vector<std::string>& roles);

// Signs `email` in through the local sign-in page, as the app does. The first user founds the
// team (admin, self-approval allowed); later ones are on no team until given a place there.
void sign_in_user(TestBackend& backend, const std::string& email, const std::string& name = "Ada");

// Makes the signed-in user a team member with exactly these roles and self-approval switch.
void set_member(TestBackend& backend, const std::vector<std::string>& roles,
                bool self_approve = false);

}  // namespace kestrova::test
