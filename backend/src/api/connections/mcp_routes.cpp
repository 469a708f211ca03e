/*
 * Lets the app list, replace and extend the MCP server settings for the global scope or for one
 * registered project, and run diagnostics on the servers. Every handler first resolves its scope
 * through scope_of and then reads or writes app.mcp_servers. Writes check that each command is on
 * PATH before storing. A template install adds or replaces one named entry. Diagnose merges the
 * settings for a project and runs the servers on app.tasks, answering later through a
 * DeferredReply.
 */
#include "api/connections/mcp_routes.hpp"

#include <algorithm>

#include "http/responses.hpp"
#include "logging/log.hpp"
#include "mcp/diagnose.hpp"
#include "mcp/server_document.hpp"
#include "mcp/templates.hpp"
#include "projects/project_store.hpp"
#include "util/launch.hpp"

namespace kestrova::api::connections {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The install path target ends in this verb. For example, "fs:install-template" installs as the
// server named "fs".
constexpr std::string_view kInstallVerb = ":install-template";

Response unprocessable(const std::string& detail) {
  return responses::error(http::status::unprocessable_entity, detail);
}

// The store's message is both logged, sanitized, and returned in the 500 body.
Response settings_unavailable(const Error& error) {
  logging::info("kestrova-backend MCP server settings unavailable: " +
                logging::sanitize(error.message));
  return responses::error(http::status::internal_server_error, error.message);
}

// The scope a request names: global, or a registered project (404 otherwise).
Result<mcp::Scope, Response> scope_of(AppContext& app, const std::optional<std::string>& slug) {
  // No slug means the global scope. A slug must name a project in the registry: a lookup failure
  // is 500 and an unknown slug is 404.
  if (!slug) return mcp::Scope{};
  auto project = kestrova::projects::find(app.db, *slug);
  if (!project) {
    return responses::error(http::status::internal_server_error, "project registry unavailable");
  }
  if (!*project) return responses::error(http::status::not_found, "project not found");
  return mcp::Scope{*slug};
}

// The source tag is the same for every record in one reply: "project" or "global". ordered_json
// keeps the record fields in the order to_record builds them.
Response server_list(const std::vector<mcp::ServerConfig>& servers, const char* source) {
  ordered_json records = ordered_json::array();
  for (const auto& server : servers) records.push_back(mcp::to_record(server, source));
  return responses::json_in_order(http::status::ok, ordered_json{{"servers", std::move(records)}});
}

Response list(AppContext& app, const std::optional<std::string>& slug) {
  auto scope = scope_of(app, slug);
  if (!scope) return std::move(scope).error();
  auto servers = app.mcp_servers->read(*scope);
  if (!servers) return settings_unavailable(servers.error());
  return server_list(*servers, slug ? "project" : "global");
}

// A command must be found before it is written; an entry stored before and sent back unchanged
// is not looked at again, so that one uninstalled program never blocks editing the others.
mcp::CommandCheck new_commands_found(const std::vector<mcp::ServerConfig>& stored,
                                     const ordered_json& entries) {
  // Returns a checker that parse_document calls for each command. For example, if the stored "db"
  // entry runs "pg-mcp", which is not on PATH, and the request sends "db" unchanged, the check
  // passes. A new or edited entry using "pg-mcp" fails.
  return [&stored, &entries](const std::string& command) {
    if (launch::find_on_path(command)) return true;
    return std::any_of(stored.begin(), stored.end(), [&](const mcp::ServerConfig& kept) {
      if (kept.command != command) return false;
      const auto sent = entries.find(kept.name);
      return sent != entries.end() && mcp::parse_entry(kept.name, *sent).ok() &&
             mcp::parse_entry(kept.name, *sent).value() == kept;
    });
  };
}

Response write(AppContext& app, const RequestContext& request,
               const std::optional<std::string>& slug) {
  auto scope = scope_of(app, slug);
  if (!scope) return std::move(scope).error();
  // Checked for size and depth first, then read again with its order kept.
  if (auto checked = responses::parse_json_text(request.body()); !checked) {
    return std::move(checked).error();
  }
  // Parsing without exceptions gives a discarded value on bad JSON, which is not an object. That
  // case cannot happen here, because the strict parse has already passed.
  const auto document = ordered_json::parse(request.body(), nullptr, false);
  if (!document.is_object()) return unprocessable("the server configuration must be a JSON object");
  const auto entries = document.find("mcpServers");
  auto stored = app.mcp_servers->read(*scope);
  // If the stored settings cannot be read, the write goes on as if nothing was stored, so every
  // command must then be found on PATH.
  const std::vector<mcp::ServerConfig> before =
      stored ? std::move(stored.value()) : std::vector<mcp::ServerConfig>{};
  // Used when mcpServers is missing or not an object, so the checker always has an object to
  // search.
  const ordered_json none = ordered_json::object();
  auto servers = mcp::parse_document(
      document, new_commands_found(before, entries != document.end() && entries->is_object()
                                               ? *entries
                                               : none));
  // Parsing refusals, including a command not found, are 422 with the parser's message.
  if (!servers) return unprocessable(servers.error().message);
  if (auto written = app.mcp_servers->write(*scope, *servers); !written) {
    return settings_unavailable(written.error());
  }
  logging::info("kestrova-backend MCP servers written: " +
                (slug ? "project " + logging::sanitize(*slug) : std::string("global")) + ", " +
                std::to_string(servers->size()) + " server(s)");
  return server_list(*servers, slug ? "project" : "global");
}

Response install_template(AppContext& app, const RequestContext& request,
                          const std::optional<std::string>& slug, std::string_view target) {
  // A target without the verb is 404. The name is what comes before the verb.
  if (!target.ends_with(kInstallVerb)) return responses::not_found();
  const std::string name(target.substr(0, target.size() - kInstallVerb.size()));
  auto scope = scope_of(app, slug);
  if (!scope) return std::move(scope).error();
  auto body = responses::parse_json_body(request.request());
  if (!body) return std::move(body).error();
  if (!body->is_object()) return unprocessable("request body must be a JSON object");
  const auto template_name = body->value("template_name", json());
  if (!template_name.is_string() || template_name.get_ref<const std::string&>().empty()) {
    return unprocessable("template_name required");
  }
  // install_as is optional. When it is given, it must equal the name from the path.
  if (const auto as = body->value("install_as", json()); !as.is_null() && as != name) {
    return unprocessable("install_as must be the name in the path (" + name + ")");
  }
  if (!mcp::valid_server_name(name)) {
    return unprocessable("server name \"" + name +
                         "\" must be 1 to 64 letters, digits, '-', '_' or '.'");
  }
  const auto* chosen = mcp::find_template(template_name.get<std::string>());
  if (!chosen) {
    return responses::error(http::status::not_found,
                            "no MCP template named \"" + template_name.get<std::string>() + "\"");
  }
  // An installed template is always checked on PATH. Unlike a full write, there is no exemption
  // for an entry already stored.
  auto server = mcp::install(*chosen, name);
  if (!launch::find_on_path(server.command)) {
    return unprocessable("server \"" + name + "\": command \"" + server.command +
                         "\" was not found on PATH");
  }
  // The new entry replaces one with the same name in place, keeping its position, or is appended
  // when no entry matches.
  auto installed = app.mcp_servers->update(*scope, [&](std::vector<mcp::ServerConfig>& servers) {
    const auto same = std::find_if(servers.begin(), servers.end(),
                                   [&](const mcp::ServerConfig& kept) { return kept.name == name; });
    if (same == servers.end()) {
      servers.push_back(server);
    } else {
      *same = server;
    }
  });
  if (!installed) return settings_unavailable(installed.error());
  logging::info("kestrova-backend MCP template " + chosen->name + " installed as " + name);
  return responses::ok({{"ok", true}, {"name", name}, {"template_name", chosen->name}});
}

server::Reply diagnose(AppContext& app, const RequestContext& request) {
  json body = json::object();
  // An empty body means no project: diagnose the default folder with the global settings.
  if (!request.body().empty()) {
    auto parsed = responses::parse_json_body(request.request());
    if (!parsed) return std::move(parsed).error();
    body = std::move(parsed.value());
  }
  if (!body.is_object()) return unprocessable("request body must be a JSON object");
  std::optional<std::string> slug;
  std::filesystem::path folder = mcp::default_folder();
  // project_root names a project by slug. Its registered local_path becomes the folder the servers
  // are run in.
  if (const auto root = body.value("project_root", json()); !root.is_null()) {
    if (!root.is_string()) return unprocessable("project_root must be a project slug");
    slug = root.get<std::string>();
    auto project = kestrova::projects::find(app.db, *slug);
    if (!project) {
      return responses::error(http::status::internal_server_error, "project registry unavailable");
    }
    if (!*project) return responses::error(http::status::not_found, "project not found");
    folder = (*project)->local_path;
  }
  // merged combines the settings for the slug, or the global ones when there is no slug. Only each
  // entry's config is kept for diagnostics.
  auto servers = app.mcp_servers->merged(slug);
  if (!servers) return settings_unavailable(servers.error());
  std::vector<mcp::ServerConfig> configs;
  for (auto& server : *servers) configs.push_back(std::move(server.config));
  // The reply is deferred. The lambda captures the task runner, the secret store and the limit as
  // values, plus its own copies of the configs and folder. The work runs on app.tasks and answers
  // through finish.
  return DeferredReply{[tasks = app.tasks, secrets = app.secret_store, limit = app.mcp_limits.start,
                        configs = std::move(configs), folder](auto finish) {
    tasks->run([tasks, secrets, limit, configs, folder, finish] {
      // Secrets are looked up by name only while diagnostics run, so they never pass through the
      // request.
      const mcp::SecretLookup lookup = [secrets](std::string_view name) {
        return secrets->get(name);
      };
      // A backend that is stopping does not wait for slow servers.
      const auto results = mcp::diagnose(configs, folder, lookup, limit,
                                         [&stopping = tasks->stopping()] { return stopping.load(); });
      finish(responses::ok(mcp::to_json(results)));
    });
  }};
}

}  // namespace

void register_mcp_routes(server::Router& router, AppContext& app) {
  router.get("/api/connections/mcp/templates", [](const RequestContext&) -> server::Reply {
    auto list = json::array();
    for (const auto& entry : mcp::templates()) {
      list.push_back({{"name", entry.name},
                      {"description", entry.description},
                      {"required_env_vars", entry.required_env_vars}});
    }
    return responses::ok({{"templates", std::move(list)}});
  });
  router.get("/api/connections/mcp/global",
             [&app](const RequestContext&) -> server::Reply { return list(app, std::nullopt); });
  router.put("/api/connections/mcp/global", [&app](const RequestContext& request) -> server::Reply {
    return write(app, request, std::nullopt);
  });
  router.post("/api/connections/mcp/global/{target}",
              [&app](const RequestContext& request) -> server::Reply {
                return install_template(app, request, std::nullopt, request.path_param("target"));
              });
  router.get("/api/connections/mcp/project/{slug}",
             [&app](const RequestContext& request) -> server::Reply {
               return list(app, std::string(request.path_param("slug")));
             });
  router.put("/api/connections/mcp/project/{slug}",
             [&app](const RequestContext& request) -> server::Reply {
               return write(app, request, std::string(request.path_param("slug")));
             });
  router.post("/api/connections/mcp/project/{slug}/{target}",
              [&app](const RequestContext& request) -> server::Reply {
                return install_template(app, request, std::string(request.path_param("slug")),
                                        request.path_param("target"));
              });
  router.post("/api/connections/mcp/diagnose",
              [&app](const RequestContext& request) { return diagnose(app, request); });
}

}  // namespace kestrova::api::connections
