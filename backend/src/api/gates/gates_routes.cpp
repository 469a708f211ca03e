/*
 * Registers the HTTP routes for the pipeline's gates and the security gate, and shapes the domain
 * records into JSON answers. Most handlers check the gate name from the path first, pass the work
 * to the gates domain with app.db, and turn any DecisionError into an answer logged under the
 * "gates" family. The approve route parses the body with parse_decision, builds an Ask and runs
 * decide inside one database write. The scan route answers later from a task. The settings PUT
 * merges the body into the current settings inside change_security_settings.
 */
#include "api/gates/gates_routes.hpp"

#include "api/gates/gate_decision.hpp"
#include "gates/decision_service.hpp"
#include "gates/gate_records.hpp"
#include "http/deferred.hpp"
#include "http/responses.hpp"
#include "logging/log.hpp"
#include "security/gate_scan.hpp"
#include "security/gate_store.hpp"
#include "security/verdict.hpp"
#include "util/json.hpp"

namespace kestrova::api::gates {
namespace {

using kestrova::gates::DecisionError;
using nlohmann::json;
namespace store = security::gate_store;

// Fixes the log family to "gates", so a storage failure on any of these routes is logged the same
// way.
Response answer(const DecisionError& error) {
  return gates::answer(error, "gates");
}

json decision_json(const store::RecordedDecision& decision) {
  return {{"id", decision.id},
          {"gate", decision.gate},
          {"decision", decision.decision},
          {"role", decision.role},
          {"user_id", decision.user_id},
          {"user_email", decision.user_email},
          {"notes", or_null(decision.notes)},
          {"scan_id", or_null(decision.scan_id)},
          {"decided_at", decision.decided_at},
          {"approval_id", or_null(decision.approval_id)}};
}

// Keeps the store's order: each entry is appended as the list is walked.
json decisions_json(const std::vector<store::RecordedDecision>& decisions) {
  auto list = json::array();
  for (const auto& decision : decisions) list.push_back(decision_json(decision));
  return list;
}

// The decision as the gate route answers it: the gate's record, and the verdict it passed.
json decision_answer(const std::string& slug, const std::string& gate,
                     const kestrova::gates::Outcome& outcome) {
  // The status is "approved" even for an override; the override shows up only in the "decision"
  // field, and only when the outcome carries the gate record.
  json answer = {{"ok", true},
                 {"slug", slug},
                 {"gate", gate},
                 {"status", "approved"},
                 {"approval_id", or_null(outcome.approval_id)},
                 {"already_decided", outcome.already}};
  // The decision fields are added only when the outcome has the gate's record, and "verdict" only
  // when one is set, so a client must allow for these keys to be missing.
  if (const auto& record = outcome.gate_decision) {
    answer["decision"] = record->decision;
    answer["role"] = record->role;
    answer["decided_by"] = {{"user_id", record->user_id}, {"email", record->user_email}};
    answer["decided_at"] = record->decided_at;
    answer["notes"] = or_null(record->notes);
    answer["audit_id"] = record->id;
  }
  if (outcome.verdict) answer["verdict"] = *outcome.verdict;
  // No tracker integration yet, so there is never a tracker_push to report.
  return answer;
}

json record_answer(const std::string& slug, const std::string& gate,
                   const kestrova::gates::GateRecord& record) {
  const auto& list = record.decisions;
  json answer = {{"slug", slug},
                 {"gate", gate},
                 {"status", record.status},
                 {"last_decision", list.empty() ? json(nullptr) : decision_json(list.front())},
                 {"decisions", list.size()}};
  // The enabled, severity, verdict and scanned_at keys appear only when the record has a security
  // part. A missing verdict is written as null.
  if (record.security) {
    answer["enabled"] = record.security->enabled;
    answer["severity"] = record.security->severity;
    answer["verdict"] = record.security->verdict.value_or(json(nullptr));
    answer["scanned_at"] = or_null(record.security->scanned_at);
  }
  return answer;
}

// The settings with what changed them last.
json settings_answer(const kestrova::gates::SettingsRecord& record) {
  auto answer = store::to_json(record.settings);
  const auto& change = record.last_change;
  // When the record has no last change, both changed_by and changed_at are null.
  answer["changed_by"] = change ? json{{"user_id", change->changed_by.user_id},
                                       {"email", change->changed_by.email}}
                                : json(nullptr);
  answer["changed_at"] = change ? json(change->changed_at) : json(nullptr);
  return answer;
}

Result<security::GateSettings, DecisionError> merge_settings(security::GateSettings settings,
                                                             const json& change) {
  if (!change.is_object()) return kestrova::gates::malformed("body must be a JSON object");
  // For enabled and for code_scan, an absent or null value keeps the current setting and a
  // non-boolean refuses the whole change. {"enabled": false} turns only enabled off.
  for (const char* flag : {"enabled", "code_scan"}) {
    const auto it = change.find(flag);
    if (it == change.end() || it->is_null()) continue;
    if (!it->is_boolean()) {
      return kestrova::gates::malformed(std::string(flag) + " must be a boolean");
    }
    (std::string_view(flag) == "enabled" ? settings.enabled : settings.code_scan) = it->get<bool>();
  }
  // An empty severity resets the field to "high". Any other value must pass is_floor or the change
  // is refused. Members other than these three are ignored rather than refused.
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

// A badly formed gate name is answered with 400 and code "invalid" directly, not through
// DecisionError, before the database is touched.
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
                // The name's form is checked before the phase. A malformed name gets 400, and a
                // well-formed name that is not a gated phase gets 404.
                if (!kestrova::gates::is_gate_name(gate)) return bad_gate();
                if (!kestrova::gates::is_gated_phase(gate)) {
                  return answer(kestrova::gates::not_found("no gate " + gate + " in the pipeline"));
                }
                // The body is parsed only after both path checks pass.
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
                // "override" in the body becomes Verdict::override_block; an absent decision or
                // "approve" becomes Verdict::approve.
                ask.verdict = body.override ? kestrova::gates::Verdict::override_block
                                            : kestrova::gates::Verdict::approve;
                ask.notes = body.notes;
                // decide runs inside app.db.write with the request's Ask captured by reference,
                // and the write returns decide's Result to the handler.
                auto decided = app.db.write(
                    [&](storage::Connection& c) { return kestrova::gates::decide(c, ask); });
                if (!decided) return answer(decided.error());
                // Logged only when a new decision was recorded, so a repeat of a decided gate is
                // not logged again. The slug and role come from the request and are sanitized.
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
               const std::string slug(request.path_param("slug"));
               // Here only the form of the name is checked; whether the gate exists is left to
               // gate_record's refusal.
               auto record = kestrova::gates::gate_record(app.db, slug, gate);
               if (!record) return answer(record.error());
               return responses::ok(record_answer(slug, gate, record.value()));
             });

  // Who decided what: e-mail addresses of the team, for signed-in eyes only.
  router.get("/api/orchestrator/projects/{slug}/gates/{gate}/audit",
             [&app](const RequestContext& request) -> server::Reply {
               const std::string slug(request.path_param("slug"));
               const std::string gate(request.path_param("gate"));
               if (!kestrova::gates::is_gate_name(gate)) return bad_gate();
               // As on the record route, only the form of the name is checked; gate_audit refuses
               // what it cannot find.
               auto listed = kestrova::gates::gate_audit(app.db, slug, gate);
               if (!listed) return answer(listed.error());
               return responses::ok(
                   {{"slug", slug}, {"gate", gate}, {"decisions", decisions_json(listed.value())}});
             });

  // Runs the dependency scan now; the agent runs the same one at the security phase.
  router.post("/api/orchestrator/projects/{slug}/security-scan",
              [&app](const RequestContext& request) -> server::Reply {
                const std::string slug(request.path_param("slug"));
                // The project's folder is resolved before deferring, so an unknown project is
                // refused at once with a normal answer.
                auto folder = kestrova::gates::scan_folder(app.db, slug);
                if (!folder) return answer(folder.error());
                // slug and root are captured by value because they must outlive this handler. The
                // reply is sent only when the task calls finish.
                return DeferredReply{[&app, slug, root = std::move(folder).value()](
                                         std::function<void(Response)> finish) {
                  app.tasks->run([&app, slug, root, finish = std::move(finish)] {
                    // The scan options are read from the environment inside the task, so each scan
                    // sees the environment as it is when it runs.
                    const auto options = security::scan_options_from_environment();
                    // Whatever scan_and_record returns is sent as the verdict with 200; this route
                    // has no error answer after the folder check.
                    finish(responses::ok(
                        {{"verdict", security::scan_and_record(app.db, slug, root, options)}}));
                  });
                }};
              });

  router.get("/api/orchestrator/security-gate", [&app](const RequestContext&) -> server::Reply {
    auto settings = kestrova::gates::security_settings(app.db);
    if (!settings) return answer(settings.error());
    return responses::ok(settings_answer(settings.value()));
  });

  // The gate decides who can ship: only an architect or an admin changes it, and every change
  // is kept.
  router.put("/api/orchestrator/security-gate",
             [&app](const RequestContext& request) -> server::Reply {
               // A parse failure is reported from inside the callback, so it comes up only if
               // change_security_settings calls the callback.
               auto body = responses::parse_json_text(request.body());
               auto saved = kestrova::gates::change_security_settings(
                   app.db,
                   [&body](security::GateSettings current)
                       -> Result<security::GateSettings, DecisionError> {
                     if (!body) return kestrova::gates::malformed("body must be a JSON object");
                     // The merge starts from the current settings, so a partial body changes only
                     // the fields it names. {"code_scan": true} keeps enabled and severity as they
                     // were.
                     return merge_settings(std::move(current), *body);
                   });
               if (!saved) return answer(saved.error());
               // The log line does not carry the new values.
               logging::info("kestrova-backend security gate settings changed");
               return responses::ok(settings_answer(saved.value()));
             });
}

}  // namespace kestrova::api::gates
