/*
 * Carries out one decision on a gate or an approval request for the signed-in member, on the
 * connection it is given. decide loads the decider from the open session, resolves the project and
 * the approval row (by id, or for the gate route the newest pending request of that phase), and
 * checks that the row is still open on the road the decision came by. It then checks the deciding
 * role, the override rules and the security block, records a gate decision for an approved gated
 * phase, and moves the request to its new status. Each refusal is a DecisionError, and a storage
 * failure at any step returns early.
 */
#include "gates/decision_service.hpp"

#include "agent/interrupts.hpp"
#include "approvals/approval_request.hpp"
#include "identity/team_store.hpp"
#include "security/gate_store.hpp"
#include "util/clock.hpp"

namespace kestrova::gates {
namespace {

using nlohmann::json;
using storage::Connection;
using storage::Statement;
namespace store = security::gate_store;

using approvals::ApprovalRequest;
using approvals::kSelectRequest;
using approvals::read_request;

// override_block counts as approval for the request, so an overridden security request reads
// "approved".
std::string status_of(Verdict verdict) {
  switch (verdict) {
    case Verdict::approve:
    case Verdict::override_block:
      return "approved";
    case Verdict::send_back:
      return "changes_requested";
    case Verdict::reject:
      return "rejected";
    case Verdict::dismiss:
      return "dismissed";
  }
  return "dismissed";
}

bool approves(Verdict verdict) {
  return verdict == Verdict::approve || verdict == Verdict::override_block;
}

// A dismissed request is only off the inbox: the conversation and the gate may still decide it.
bool open_on(const ApprovalRequest& row, Road road) {
  return row.status == "pending" || (row.status == "dismissed" && road != Road::inbox);
}

// The interrupt the thread waits on now, if any.
Result<std::optional<json>> open_interrupt(Connection& c, const std::string& project,
                                           const std::string& thread_id) {
  // The interrupt with the highest position is the one the thread waits on; no row means nothing
  // waits.
  auto text = c.query_one(
      "SELECT interrupt FROM agent_interrupts WHERE project_slug = ?1 AND thread_id = ?2"
      " ORDER BY position DESC LIMIT 1",
      storage::first_text, project, thread_id);
  if (!text) return std::move(text).error();
  if (!text.value()) return std::optional<json>();
  auto value = json::parse(*text.value(), nullptr, false);
  // Stored text that does not parse becomes an empty object instead of an error, so it is checked
  // like an interrupt without an interrupt_id.
  if (value.is_discarded()) value = json::object();
  return std::optional<json>(std::move(value));
}

// Why a decision for `row`, which is no longer open, comes too late.
DecisionError too_late(Connection& c, const ApprovalRequest& row) {
  // A pending request for the same thread and phase raised after this one (a higher rowid) means a
  // revised request replaced it. Example: a decision on row 7 while row 9 is pending for that
  // phase is "superseded", not "already_decided". coalesce matches a NULL slug to ''.
  auto newer = c.query_one(std::string(kSelectRequest) +
                               "WHERE coalesce(r.project_slug, '') = ?1 AND r.thread_id = ?2 AND"
                               " r.phase = ?3 AND r.status = 'pending' AND r.rowid > ?4"
                               " ORDER BY r.rowid DESC",
                           read_request, row.project_slug.value_or(""), row.thread_id,
                           row.facts.phase, row.rowid);
  if (!newer) return DecisionError(std::move(newer).error());
  if (newer.value()) {
    return conflict("superseded", "this approval request was " + row.status +
                                      "; the revised " + row.facts.phase +
                                      " approval waits now");
  }
  return conflict("already_decided", "approval request already " + row.status);
}

// The agent asked for it, the pipeline got there, or (security) a scan ran.
Result<bool> reached(Connection& c, std::int64_t project, const std::string& slug,
                     const std::string& gate) {
  // Any request ever raised for this phase counts, whatever its status.
  auto asked = c.query_one(
      "SELECT id FROM approval_requests WHERE project_slug = ?1 AND phase = ?2 LIMIT 1",
      storage::first_text, slug, gate);
  if (!asked) return std::move(asked).error();
  if (asked.value()) return true;
  auto status = c.query_one(
      "SELECT status FROM project_phases WHERE project_id = ?1 AND phase = ?2",
      storage::first_text, project, gate);
  if (!status) return std::move(status).error();
  // A missing phase row, or one still pending, does not count; any other status does.
  if (status.value() && *status.value() != "pending") return true;
  if (gate != "security") return false;
  auto scan = store::latest_scan(c, project);
  if (!scan) return std::move(scan).error();
  return scan.value().has_value();
}

Result<Decider, DecisionError> load_decider(Connection& c) {
  // With no open session the member is not signed in; a session whose user has no users row still
  // loads, with an empty email, through the LEFT JOIN.
  auto user = c.query_one(
      "SELECT s.user_id, coalesce(u.email, '') FROM sessions s LEFT JOIN users u ON u.id ="
      " s.user_id WHERE s.ended_at IS NULL",
      [](const Statement& row) { return std::pair(row.text(0), row.text(1)); });
  if (!user) return DecisionError(std::move(user).error());
  if (!user.value()) return not_signed_in();
  Decider decider{{user.value()->first, {}, false}, user.value()->second};
  auto roles = identity::roles_of(c, decider.member.user_id);
  if (!roles) return DecisionError(std::move(roles).error());
  decider.member.roles = std::move(roles).value();
  auto self = c.query_one(
      "SELECT self_approve_allowed FROM team_members WHERE user_id = ?1",
      [](const Statement& row) { return row.integer(0) == 1; }, decider.member.user_id);
  if (!self) return DecisionError(std::move(self).error());
  // No team_members row means self-approval is off; only a stored 1 turns it on.
  decider.member.self_approve_allowed = self.value().value_or(false);
  return decider;
}

}  // namespace

Result<Decider, DecisionError> signed_in_decider(Connection& c) {
  return load_decider(c);
}

Result<Decider, DecisionError> settings_changer(Connection& c) {
  auto decider = load_decider(c);
  if (!decider) return decider;
  const auto& roles = decider->member.roles;
  // may_decide_as lets an admin through as architect, which is why the refusal names both roles.
  if (!may_decide_as("architect", roles)) {
    return forbidden("only an architect or an admin may change the security gate");
  }
  return decider;
}

Result<Outcome, DecisionError> decide(Connection& c, const Ask& ask) {
  auto decider = load_decider(c);
  if (!decider) return std::move(decider).error();
  const auto& member = decider->member;

  std::optional<std::int64_t> project;
  // An unknown slug is refused before any row is read; without a project the slug is '', which
  // matches requests stored with a NULL slug below.
  if (ask.project) {
    auto id = store::project_id(c, *ask.project);
    if (!id) return DecisionError(std::move(id).error());
    if (!id.value()) return not_found("project not found");
    project = *id.value();
  }
  const std::string slug = ask.project.value_or("");

  std::optional<ApprovalRequest> row;
  if (ask.approval_id) {
    auto found =
        c.query_one(std::string(kSelectRequest) + "WHERE r.id = ?1", read_request, *ask.approval_id);
    if (!found) return DecisionError(std::move(found).error());
    if (!found.value()) return not_found("approval request not found");
    row = std::move(*found.value());
    // A row of another project or phase is refused, so an approval id cannot carry a decision to a
    // different gate.
    if (row->project_slug.value_or("") != slug || row->facts.phase != ask.gate) {
      return conflict("superseded", "approval request " + row->id + " is not for the " +
                                        ask.gate + " gate of this project");
    }
  } else if (ask.road == Road::gate_route && project) {
    auto found = c.query_one(std::string(kSelectRequest) +
                                 "WHERE r.project_slug = ?1 AND r.phase = ?2 AND"
                                 " r.status = 'pending' ORDER BY r.rowid DESC LIMIT 1",
                             read_request, slug, ask.gate);
    if (!found) return DecisionError(std::move(found).error());
    row = std::move(found).value();
  }

  // Only when the caller names the interrupt its card showed: the thread's open interrupt must
  // carry the same interrupt_id, else the card is stale.
  if (row && ask.interrupt_id) {
    auto open = open_interrupt(c, row->project_slug.value_or(""), row->thread_id);
    if (!open) return DecisionError(std::move(open).error());
    const auto& now = open.value();
    if (!now || now->value("interrupt_id", std::string()) != *ask.interrupt_id) {
      return conflict("superseded", "this card is no longer the open one: " +
                                        (now ? agent::interrupts::waiting_words(*now) : std::string("nothing waits now")));
    }
  }

  Outcome outcome;
  if (row) outcome.approval_id = row->id;

  // Decided before: the conversation or the gate goes on by that decision, which was checked
  // when it was made.
  if (row && row->status == "approved" && approves(ask.verdict) && ask.road != Road::inbox) {
    // The decision recorded for this request is returned as it stands; nothing is written again.
    auto recorded = store::decision_for(c, row->id);
    if (!recorded) return DecisionError(std::move(recorded).error());
    outcome.gate_decision = std::move(recorded).value();
    outcome.already = true;
    return outcome;
  }
  // Past this check a row is pending, or dismissed and decided on a road other than the inbox.
  if (row && !open_on(*row, ask.road)) {
    // Changes asked in the conversation after the inbox decided: the inbox's decision stands,
    // and the agent revises all the same.
    if (ask.verdict == Verdict::send_back && ask.road == Road::conversation) {
      outcome.already = true;
      return outcome;
    }
    return too_late(c, *row);
  }

  // Anyone signed in may ask the agent for changes in the conversation; everything else needs
  // a role that decides this request.
  const RequestFacts facts = row ? row->facts : RequestFacts{ask.gate, {}, {}, {}};
  // Without a row, the gate's phase alone sets the facts, so role_needed falls back to the phase's
  // default role for a gated phase. role stays empty for a send_back in the conversation, which
  // never reaches the gate record, since send_back is not an approving verdict.
  std::string role;
  if (!(ask.verdict == Verdict::send_back && ask.road == Road::conversation)) {
    const auto chosen = deciding_role(facts, member, ask.role);
    // With no role asked, chosen is nullopt exactly when the two-argument why_not refuses, which
    // is what lets its reason be dereferenced.
    if (!chosen) return forbidden(*why_not(facts, member));
    // An asked role is validated here: it must be an approver role the member holds, or covers as
    // admin, that this request waits for.
    if (auto reason = why_not(facts, member, *chosen)) return forbidden(*reason);
    role = *chosen;
  }

  // Needs a known project, a gated phase and an approving verdict; an approval of a request
  // without a project only updates the request's own row.
  const bool gated = project && is_gated_phase(ask.gate) && approves(ask.verdict);
  if (ask.verdict == Verdict::override_block) {
    if (ask.gate != "security") return malformed("only the security gate can be overridden");
    // This checks the deciding role, not the roles held: an admin acting as "business" is refused
    // here.
    if (role != "architect" && role != "admin") {
      return forbidden("an override needs the architect or admin role");
    }
    if (!ask.notes) return invalid("an override needs a justification in notes");
  }
  if (gated) {
    auto got_there = reached(c, *project, slug, ask.gate);
    if (!got_there) return DecisionError(std::move(got_there).error());
    if (!got_there.value()) {
      return conflict("phase_not_reached",
                      "the " + ask.gate + " phase has not been reached yet: nothing to approve");
    }
  }
  bool blocked = false;
  if (gated && ask.gate == "security") {
    auto settings = store::settings(c);
    if (!settings) return DecisionError(std::move(settings).error());
    auto scan = store::latest_scan(c, *project);
    if (!scan) return DecisionError(std::move(scan).error());
    if (scan.value()) outcome.verdict = scan.value()->verdict;
    // Blocks only when the gate is enabled and the latest scan's verdict says blocked; with no
    // scan there is no verdict and nothing blocks.
    blocked = settings->enabled && outcome.verdict && outcome.verdict->value("blocked", false);
    if (blocked && ask.verdict != Verdict::override_block) {
      const auto reason = outcome.verdict->value("reason", std::string("blocking findings"));
      return conflict("security_blocked", "security gate blocked: " + reason);
    }
  }

  const auto now = now_iso8601();
  if (gated) {
    // Records "override" or "approved" with the deciding role and the decider's email; approval_id
    // links the record to the request when there is one.
    const store::Decision decision{ask.gate,
                                   ask.verdict == Verdict::override_block ? "override" : "approved",
                                   role,
                                   member.user_id,
                                   decider->email,
                                   ask.notes,
                                   outcome.approval_id};
    auto recorded = store::record(c, *project, decision);
    if (!recorded) return DecisionError(std::move(recorded).error());
    // The phase and the project take the recorded decision's time, while the request below takes
    // now, read earlier, so the two times may differ.
    auto phase = c.run(
        "UPDATE project_phases SET status = 'approved', updated_at = ?3 WHERE project_id = ?1 AND"
        " phase = ?2",
        *project, ask.gate, recorded->decided_at);
    if (!phase) return DecisionError(std::move(phase).error());
    auto touch = c.run("UPDATE projects SET updated_at = ?1 WHERE id = ?2", recorded->decided_at,
                       *project);
    if (!touch) return DecisionError(std::move(touch).error());
    auto list = store::decisions(c, *project, ask.gate);
    if (!list) return DecisionError(std::move(list).error());
    if (!list.value().empty()) outcome.gate_decision = std::move(list.value().front());
    if (blocked && outcome.verdict) outcome.verdict = security::overridden(*outcome.verdict);
  }
  if (row) {
    // The inbox may only move a pending row; other roads may also decide a dismissed one, as
    // open_on allows.
    const auto statuses = ask.road == Road::inbox ? "('pending')" : "('pending', 'dismissed')";
    auto update = c.run(
        std::string("UPDATE approval_requests SET status = ?2, decision_note = ?3, decided_by = "
                    "?4, decided_at = ?5 WHERE id = ?1 AND status IN ") +
            statuses,
        row->id, status_of(ask.verdict),
        ask.verdict == Verdict::dismiss ? std::optional<std::string>() : ask.notes,
        member.user_id, now);
    if (!update) return DecisionError(std::move(update).error());
    // If the row's status changed after it was read, the guarded update touches nothing and the
    // decision is refused as already decided.
    if (c.changes() != 1) return conflict("already_decided", "approval request already decided");
  }
  return outcome;
}

}  // namespace kestrova::gates
