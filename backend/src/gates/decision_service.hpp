#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "gates/decision_error.hpp"
#include "gates/decision_rules.hpp"
#include "kestrova/result.hpp"
#include "security/gate_store.hpp"
#include "security/verdict.hpp"
#include "storage/sqlite.hpp"

// The one place a person's decision on a gate or an approval request is checked and recorded.
// Every road to a decision comes here: the conversation's resume, the gate route and the inbox.
// It runs inside the caller's write transaction, so that the record and whatever the decision
// lets go on (the agent's thread) commit together or not at all.
namespace kestrova::gates {

enum class Road { conversation, gate_route, inbox };

enum class Verdict {
  approve,
  override_block,  // approve a blocked security gate, with a justification
  send_back,       // the conversation asks for changes
  reject,          // the inbox refuses
  dismiss,         // off the inbox; the conversation still waits
};

// The signed-in member, as the rules see them.
struct Decider {
  Member member;
  std::string email;
};

// 401 when nobody is signed in.
Result<Decider, DecisionError> signed_in_decider(storage::Connection& connection);

struct Ask {
  Road road = Road::gate_route;
  std::optional<std::string> project;  // slug; none for a thread without a project
  std::string gate;                    // the phase
  // The approval request it answers. On the gate route without one, the gate's pending
  // request in the project, if any.
  std::optional<std::string> approval_id;
  // The open interrupt it answers (gate route): it must still be the one its thread waits on.
  std::optional<std::string> interrupt_id;
  std::optional<std::string> role;  // none: the role the request waits for, if held
  Verdict verdict = Verdict::approve;
  std::optional<std::string> notes;
};

struct Outcome {
  std::optional<std::string> approval_id;  // the request decided
  // The gate's record; none when the phase is not gated or nothing new was decided.
  std::optional<security::gate_store::RecordedDecision> gate_decision;
  std::optional<nlohmann::json> verdict;   // the security gate's latest verdict
  bool already = false;                    // decided so before: nothing new was written
};

Result<Outcome, DecisionError> decide(storage::Connection& connection, const Ask& ask);

// Whether the signed-in user may change the security gate's settings: architects and admins.
Result<Decider, DecisionError> settings_changer(storage::Connection& connection);

}  // namespace kestrova::gates
