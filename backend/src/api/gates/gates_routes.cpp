#include "api/gates/gates_routes.hpp"

#include "api/auth/session_store.hpp"
#include "api/auth/team_store.hpp"
#include "api/gates/gate_decision.hpp"
#include "api/projects/project_store.hpp"
#include "http/deferred.hpp"
#include "http/responses.hpp"
#include "logging/log.hpp"
#include "security/gate_scan.hpp"
#include "security/gate_store.hpp"
#include "security/verdict.hpp"
#include "util/clock.hpp"

namespace kestrova::api {
namespace {

using nlohmann::json;
using storage::Connection;
namespace store = security::gate_store;
using gates::Refusal;

Response answer(const Refusal& refusal) {
  if (refusal.status == http::status::internal_server_error) {
    logging::info("kestrova-backend gates failed: " + logging::sanitize(refusal.detail));
    return responses::error(refusal.status, "Internal Server Error");
  }
  return responses::error(refusal.status, refusal.detail);
}

Result<std::int64_t, Refusal> project_of(Connection& c, const std::string& slug) {
  auto id = store::project_id(c, slug);
  if (!id) return Refusal{std::move(id).error()};
  if (!id.value()) return Refusal{http::status::not_found, "project not found"};
  return *id.value();
}

struct Approver {
  std::string user_id;
  std::string email;
  std::vector<std::string> roles;
};

Result<Approver, Refusal> signed_in_approver(Connection& c) {
  auto user = auth::signed_in_user(c);
  if (!user) return Refusal{std::move(user).error()};
  if (!user.value()) return Refusal{http::status::unauthorized, "not signed in"};
  Approver approver{*user.value(), "", {}};
  auto email =
      c.query_one("SELECT email FROM users WHERE id = ?1", storage::first_text, approver.user_id);
  if (!email) return Refusal{std::move(email).error()};
  if (*email) approver.email = std::move(**email);
  auto roles = auth::roles_of(c, approver.user_id);
  if (!roles) return Refusal{std::move(roles).error()};
  approver.roles = std::move(roles).value();
  return approver;
}

Result<std::optional<std::string>, Refusal> phase_status(Connection& c, std::int64_t project,
                                                         const std::string& phase) {
  auto status =
      c.query_one("SELECT status FROM project_phases WHERE project_id = ?1 AND phase = ?2",
                  storage::first_text, project, phase);
  if (!status) return Refusal{std::move(status).error()};
  return std::move(status).value();
}

// One transaction: the checks, the record and the phase's new status.
Result<json, Refusal> decide(AppContext& app, const std::string& slug, const std::string& gate,
                             const gates::DecisionRequest& request,
                             const security::GateSettings& settings) {
  return app.db.write([&](Connection& c) -> Result<json, Refusal> {
    auto project = project_of(c, slug);
    if (!project) return std::move(project).error();
    auto approver = signed_in_approver(c);
    if (!approver) return std::move(approver).error();
    if (auto refusal = gates::refuse(request, gate, approver->roles)) return *refusal;

    std::optional<json> verdict;
    if (gate == "security") {
      auto scan = store::latest_scan(c, project.value());
      if (!scan) return Refusal{std::move(scan).error()};
      if (scan.value()) verdict = scan.value()->verdict;
    }
    const bool blocked = verdict && verdict->value("blocked", false);
    if (blocked && settings.enabled && !request.override) {
      const auto reason = verdict->value("reason", std::string("blocking findings"));
      return Refusal{http::status::conflict, "security gate blocked: " + reason};
    }

    const store::Decision decision{gate, request.override ? "override" : "approved",
                                   request.role, approver->user_id, approver->email,
                                   request.notes};
    auto recorded = store::record(c, project.value(), decision);
    if (!recorded) return Refusal{std::move(recorded).error()};
    auto phase =
        c.run("UPDATE project_phases SET status = 'approved' WHERE project_id = ?1 AND phase = ?2",
              project.value(), gate);
    if (!phase) return Refusal{std::move(phase).error()};
    auto touch = c.run("UPDATE projects SET updated_at = ?1 WHERE id = ?2", recorded->decided_at,
                       project.value());
    if (!touch) return Refusal{std::move(touch).error()};

    json answer = {{"ok", true},
                   {"slug", slug},
                   {"gate", gate},
                   {"status", "approved"},
                   {"decision", decision.decision},
                   {"role", decision.role},
                   {"decided_by", {{"user_id", decision.user_id}, {"email", decision.user_email}}},
                   {"decided_at", recorded->decided_at},
                   {"notes", decision.notes ? json(*decision.notes) : json(nullptr)},
                   {"audit_id", recorded->id}};
    if (verdict) {
      answer["verdict"] = request.override && blocked ? security::overridden(*verdict) : *verdict;
    }
    // No tracker integration yet, so there is never a tracker_push to report.
    return answer;
  });
}

Result<json, Refusal> gate_record(AppContext& app, const std::string& slug,
                                  const std::string& gate, const security::GateSettings& settings) {
  return app.db.read([&](Connection& c) -> Result<json, Refusal> {
    auto project = project_of(c, slug);
    if (!project) return std::move(project).error();
    auto decisions = store::decisions(c, project.value(), gate);
    if (!decisions) return Refusal{std::move(decisions).error()};
    auto status = phase_status(c, project.value(), gate);
    if (!status) return std::move(status).error();
    const auto& list = decisions.value();
    json record = {{"slug", slug},
                   {"gate", gate},
                   {"status", status.value().value_or(list.empty() ? "pending" : "approved")},
                   {"last_decision", list.empty() ? json(nullptr) : list.front()},
                   {"decisions", list.size()}};
    if (gate == "security") {
      auto scan = store::latest_scan(c, project.value());
      if (!scan) return Refusal{std::move(scan).error()};
      record["enabled"] = settings.enabled;
      record["severity"] = settings.severity;
      record["verdict"] = scan.value() ? scan.value()->verdict : json(nullptr);
      record["scanned_at"] = scan.value() ? json(scan.value()->scanned_at) : json(nullptr);
    }
    return record;
  });
}

json settings_json(const security::GateSettings& settings) {
  return {{"enabled", settings.enabled},
          {"severity", settings.severity},
          {"code_scan", settings.code_scan}};
}

Result<security::GateSettings, Refusal> merge_settings(security::GateSettings settings,
                                                       std::string_view body) {
  const auto change = json::parse(body, nullptr, false);
  if (change.is_discarded() || !change.is_object()) {
    return Refusal{http::status::bad_request, "body must be a JSON object"};
  }
  for (const char* flag : {"enabled", "code_scan"}) {
    const auto it = change.find(flag);
    if (it == change.end() || it->is_null()) continue;
    if (!it->is_boolean()) return Refusal{http::status::bad_request, std::string(flag) + " must be a boolean"};
    (std::string_view(flag) == "enabled" ? settings.enabled : settings.code_scan) = it->get<bool>();
  }
  if (const auto it = change.find("severity"); it != change.end() && !it->is_null()) {
    if (!it->is_string()) return Refusal{http::status::bad_request, "severity must be a string"};
    const auto severity = it->get<std::string>();
    // The settings screen treats an empty severity as the default.
    if (!severity.empty() && !security::is_floor(severity)) {
      return Refusal{http::status::bad_request,
                     "severity must be critical, high, medium, low or any"};
    }
    settings.severity = severity.empty() ? "high" : severity;
  }
  return settings;
}

server::Reply bad_gate() {
  return responses::error(http::status::bad_request,
                          "gate must be lower-case letters, digits, \"_\" or \"-\"");
}

}  // namespace

void register_gate_routes(server::Router& router, AppContext& app) {
  router.post("/api/orchestrator/projects/{slug}/gates/{gate}/approve",
              [&app](const RequestContext& request) -> server::Reply {
                const std::string slug(request.path_param("slug"));
                const std::string gate(request.path_param("gate"));
                if (!gates::is_gate_name(gate)) return bad_gate();
                auto decision = gates::parse_decision(request.body());
                if (!decision) return answer(decision.error());
                auto settings = store::settings(app.db);
                if (!settings) return answer(Refusal{settings.error()});
                auto decided = decide(app, slug, gate, decision.value(), settings.value());
                if (!decided) return answer(decided.error());
                logging::info("kestrova-backend gate " + gate + " of " + logging::sanitize(slug) +
                              ": " + decided.value()["decision"].get<std::string>() + " as " +
                              decision->role);
                return responses::ok(decided.value());
              });

  router.get("/api/orchestrator/projects/{slug}/gates/{gate}",
             [&app](const RequestContext& request) -> server::Reply {
               const std::string gate(request.path_param("gate"));
               if (!gates::is_gate_name(gate)) return bad_gate();
               auto settings = store::settings(app.db);
               if (!settings) return answer(Refusal{settings.error()});
               auto record =
                   gate_record(app, std::string(request.path_param("slug")), gate, settings.value());
               if (!record) return answer(record.error());
               return responses::ok(record.value());
             });

  router.get("/api/orchestrator/projects/{slug}/gates/{gate}/audit",
             [&app](const RequestContext& request) -> server::Reply {
               const std::string slug(request.path_param("slug"));
               const std::string gate(request.path_param("gate"));
               if (!gates::is_gate_name(gate)) return bad_gate();
               auto listed = app.db.read([&](Connection& c) -> Result<json, Refusal> {
                 auto project = project_of(c, slug);
                 if (!project) return std::move(project).error();
                 auto decisions = store::decisions(c, project.value(), gate);
                 if (!decisions) return Refusal{std::move(decisions).error()};
                 return json{{"slug", slug}, {"gate", gate}, {"decisions", decisions.value()}};
               });
               if (!listed) return answer(listed.error());
               return responses::ok(listed.value());
             });

  // Runs the dependency scan now; the agent runs the same one at the security phase.
  router.post("/api/orchestrator/projects/{slug}/security-scan",
              [&app](const RequestContext& request) -> server::Reply {
                const std::string slug(request.path_param("slug"));
                auto project = projects::find(app.db, slug);
                if (!project) return answer(Refusal{project.error()});
                if (!project.value()) return responses::error(http::status::not_found, "project not found");
                const std::filesystem::path root = project.value()->local_path;
                return DeferredReply{[&app, slug, root](std::function<void(Response)> finish) {
                  app.tasks->run([&app, slug, root, finish = std::move(finish)] {
                    const auto options = security::scan_options_from_environment();
                    finish(responses::ok(
                        {{"verdict", security::scan_and_record(app.db, slug, root, options)}}));
                  });
                }};
              });

  router.get("/api/orchestrator/security-gate", [&app](const RequestContext&) -> server::Reply {
    auto settings = store::settings(app.db);
    if (!settings) return answer(Refusal{settings.error()});
    return responses::ok(settings_json(settings.value()));
  });

  router.put("/api/orchestrator/security-gate",
             [&app](const RequestContext& request) -> server::Reply {
               auto current = store::settings(app.db);
               if (!current) return answer(Refusal{current.error()});
               auto merged = merge_settings(current.value(), request.body());
               if (!merged) return answer(merged.error());
               auto saved = store::save_settings(app.db, merged.value());
               if (!saved) return answer(Refusal{saved.error()});
               return responses::ok(settings_json(saved.value()));
             });
}

}  // namespace kestrova::api
