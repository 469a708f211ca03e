#include "api/gates/gates_routes.hpp"

#include "api/gates/gate_decision.hpp"
#include "projects/project_store.hpp"
#include "gates/decision_service.hpp"
#include "http/deferred.hpp"
#include "http/responses.hpp"
#include "logging/log.hpp"
#include "security/gate_scan.hpp"
#include "security/gate_store.hpp"
#include "security/verdict.hpp"

namespace kestrova::api {
namespace {

using kestrova::gates::DecisionError;
using nlohmann::json;
using storage::Connection;
namespace store = security::gate_store;

Response answer(const DecisionError& error) {
  return gates::answer(error, "gates");
}

Result<std::int64_t, DecisionError> project_of(Connection& c, const std::string& slug) {
  auto id = store::project_id(c, slug);
  if (!id) return DecisionError(std::move(id).error());
  if (!id.value()) return kestrova::gates::not_found("project not found");
  return *id.value();
}

// The decision as the gate route answers it: the gate's record, and the verdict it passed.
json decision_answer(const std::string& slug, const std::string& gate,
                     const kestrova::gates::Outcome& outcome) {
  const auto& record = outcome.gate_decision;
  json answer = {{"ok", true},
                 {"slug", slug},
                 {"gate", gate},
                 {"status", "approved"},
                 {"approval_id", outcome.approval_id ? json(*outcome.approval_id) : json(nullptr)},
                 {"already_decided", outcome.already}};
  if (record.is_object()) {
    answer["decision"] = record["decision"];
    answer["role"] = record["role"];
    answer["decided_by"] = {{"user_id", record["user_id"]}, {"email", record["user_email"]}};
    answer["decided_at"] = record["decided_at"];
    answer["notes"] = record["notes"];
    answer["audit_id"] = record["id"];
  }
  if (outcome.verdict) answer["verdict"] = *outcome.verdict;
  // No tracker integration yet, so there is never a tracker_push to report.
  return answer;
}

Result<json, DecisionError> gate_record(AppContext& app, const std::string& slug,
                                        const std::string& gate) {
  return app.db.read([&](Connection& c) -> Result<json, DecisionError> {
    auto project = project_of(c, slug);
    if (!project) return std::move(project).error();
    auto decisions = store::decisions(c, project.value(), gate);
    if (!decisions) return DecisionError(std::move(decisions).error());
    auto status =
        c.query_one("SELECT status FROM project_phases WHERE project_id = ?1 AND phase = ?2",
                    storage::first_text, project.value(), gate);
    if (!status) return DecisionError(std::move(status).error());
    const auto& list = decisions.value();
    json record = {{"slug", slug},
                   {"gate", gate},
                   {"status", status.value().value_or(list.empty() ? "pending" : "approved")},
                   {"last_decision", list.empty() ? json(nullptr) : list.front()},
                   {"decisions", list.size()}};
    if (gate == "security") {
      auto settings = store::settings(c);
      if (!settings) return DecisionError(std::move(settings).error());
      auto scan = store::latest_scan(c, project.value());
      if (!scan) return DecisionError(std::move(scan).error());
      record["enabled"] = settings->enabled;
      record["severity"] = settings->severity;
      record["verdict"] = scan.value() ? scan.value()->verdict : json(nullptr);
      record["scanned_at"] = scan.value() ? json(scan.value()->scanned_at) : json(nullptr);
    }
    return record;
  });
}

// The settings with what changed them last.
Result<json, DecisionError> settings_answer(Connection& c) {
  auto settings = store::settings(c);
  if (!settings) return DecisionError(std::move(settings).error());
  auto change = store::last_change(c);
  if (!change) return DecisionError(std::move(change).error());
  auto answer = store::to_json(settings.value());
  answer.update(change.value());
  return answer;
}

Result<security::GateSettings, DecisionError> merge_settings(security::GateSettings settings,
                                                             const json& change) {
  if (!change.is_object()) return kestrova::gates::malformed("body must be a JSON object");
  for (const char* flag : {"enabled", "code_scan"}) {
    const auto it = change.find(flag);
    if (it == change.end() || it->is_null()) continue;
    if (!it->is_boolean()) {
      return kestrova::gates::malformed(std::string(flag) + " must be a boolean");
    }
    (std::string_view(flag) == "enabled" ? settings.enabled : settings.code_scan) = it->get<bool>();
  }
  if (const auto it = change.find("severity"); it != change.end() && !it->is_null()) {
    if (!it->is_string()) return kestrova::gates::malformed("severity must be a string");
    const auto severity = it->get<std::string>();
    // The settings screen treats an empty severity as the default.
    if (!severity.empty() && !security::is_floor(severity)) {
      return kestrova::gates::malformed("severity must be critical, high, medium, low or any");
    }
    settings.severity = severity.empty() ? "high" : severity;
  }
  return settings;
}

// 401 unless somebody is signed in.
Result<kestrova::gates::Decider, DecisionError> signed_in(AppContext& app) {
  return app.db.read([](Connection& c) { return kestrova::gates::signed_in_decider(c); });
}

server::Reply bad_gate() {
  return responses::json(http::status::bad_request,
                         {{"detail", "gate must be lower-case letters, digits, \"_\" or \"-\""},
                          {"code", "invalid"}});
}

}  // namespace

void register_gate_routes(server::Router& router, AppContext& app) {
  router.post("/api/orchestrator/projects/{slug}/gates/{gate}/approve",
              [&app](const RequestContext& request) -> server::Reply {
                const std::string slug(request.path_param("slug"));
                const std::string gate(request.path_param("gate"));
                if (!kestrova::gates::is_gate_name(gate)) return bad_gate();
                if (!kestrova::gates::is_gated_phase(gate)) {
                  return answer(kestrova::gates::not_found("no gate " + gate + " in the pipeline"));
                }
                auto parsed = gates::parse_decision(request.body());
                if (!parsed) return answer(parsed.error());
                const auto& body = parsed.value();
                kestrova::gates::Ask ask;
                ask.road = kestrova::gates::Road::gate_route;
                ask.project = slug;
                ask.gate = gate;
                ask.approval_id = body.approval_id;
                ask.interrupt_id = body.interrupt_id;
                ask.role = body.role;
                ask.verdict = body.override ? kestrova::gates::Verdict::override_block
                                            : kestrova::gates::Verdict::approve;
                ask.notes = body.notes;
                auto decided = app.db.write(
                    [&](Connection& c) { return kestrova::gates::decide(c, ask); });
                if (!decided) return answer(decided.error());
                if (!decided->already) {
                  logging::info("kestrova-backend gate " + gate + " of " +
                                logging::sanitize(slug) + ": " +
                                (body.override ? "override" : "approved") + " as " +
                                logging::sanitize(body.role));
                }
                return responses::ok(decision_answer(slug, gate, decided.value()));
              });

  router.get("/api/orchestrator/projects/{slug}/gates/{gate}",
             [&app](const RequestContext& request) -> server::Reply {
               const std::string gate(request.path_param("gate"));
               if (!kestrova::gates::is_gate_name(gate)) return bad_gate();
               auto record = gate_record(app, std::string(request.path_param("slug")), gate);
               if (!record) return answer(record.error());
               return responses::ok(record.value());
             });

  // Who decided what: e-mail addresses of the team, for signed-in eyes only.
  router.get("/api/orchestrator/projects/{slug}/gates/{gate}/audit",
             [&app](const RequestContext& request) -> server::Reply {
               const std::string slug(request.path_param("slug"));
               const std::string gate(request.path_param("gate"));
               if (!kestrova::gates::is_gate_name(gate)) return bad_gate();
               auto listed = app.db.read([&](Connection& c) -> Result<json, DecisionError> {
                 auto who = kestrova::gates::signed_in_decider(c);
                 if (!who) return std::move(who).error();
                 auto project = project_of(c, slug);
                 if (!project) return std::move(project).error();
                 auto decisions = store::decisions(c, project.value(), gate);
                 if (!decisions) return DecisionError(std::move(decisions).error());
                 return json{{"slug", slug}, {"gate", gate}, {"decisions", decisions.value()}};
               });
               if (!listed) return answer(listed.error());
               return responses::ok(listed.value());
             });

  // Runs the dependency scan now; the agent runs the same one at the security phase.
  router.post("/api/orchestrator/projects/{slug}/security-scan",
              [&app](const RequestContext& request) -> server::Reply {
                const std::string slug(request.path_param("slug"));
                if (auto who = signed_in(app); !who) return answer(who.error());
                auto project = kestrova::projects::find(app.db, slug);
                if (!project) return answer(DecisionError(project.error()));
                if (!project.value()) return answer(kestrova::gates::not_found("project not found"));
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
    auto settings = app.db.read([](Connection& c) { return settings_answer(c); });
    if (!settings) return answer(settings.error());
    return responses::ok(settings.value());
  });

  // The gate decides who can ship: only an architect or an admin changes it, and every change
  // is kept.
  router.put("/api/orchestrator/security-gate",
             [&app](const RequestContext& request) -> server::Reply {
               auto body = responses::parse_json_text(request.body());
               auto saved = app.db.write([&](Connection& c) -> Result<json, DecisionError> {
                 auto changer = kestrova::gates::settings_changer(c);
                 if (!changer) return std::move(changer).error();
                 if (!body) return kestrova::gates::malformed("body must be a JSON object");
                 auto current = store::settings(c);
                 if (!current) return DecisionError(std::move(current).error());
                 auto merged = merge_settings(current.value(), *body);
                 if (!merged) return std::move(merged).error();
                 auto written = store::save_settings(
                     c, current.value(), merged.value(),
                     store::Changer{changer->member.user_id, changer->email});
                 if (!written) return DecisionError(std::move(written).error());
                 return settings_answer(c);
               });
               if (!saved) return answer(saved.error());
               logging::info("kestrova-backend security gate settings changed");
               return responses::ok(saved.value());
             });
}

}  // namespace kestrova::api
