#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// Everything the backend keeps of one conversation thread.
namespace kestrova::agent {

// A thread is known by its id within its project ("" for threads without a project): the first
// thread of every project is named after the project, so the id alone is not enough.
struct ThreadKey {
  std::string project;  // slug, or "" without a project
  std::string thread_id;
  auto operator<=>(const ThreadKey&) const = default;
};

struct Message {
  std::string role;  // "user" | "assistant"
  std::string id;
  std::string content;
};

// Counters of a thread, summed over its turns.
struct TurnBudget {
  std::int64_t input_tokens = 0;
  std::int64_t output_tokens = 0;
  std::int64_t cache_read_tokens = 0;
  std::int64_t cache_creation_tokens = 0;
  double cost_usd = 0;
  std::int64_t last_turn_input_tokens = 0;

  nlohmann::json to_json() const;
  static TurnBudget from_json(const nlohmann::json& value);
};

// An interrupt waiting for a decision: what the client sees, plus the provider's context.
struct OpenInterrupt {
  nlohmann::json interrupt;
  nlohmann::json context;
};

struct EventRecord {
  std::int64_t ts = 0;  // seconds since the epoch
  std::string event;
};

// An approval request row to write with the thread (created or decided in this run).
struct ApprovalChange {
  std::string id;
  std::string status;        // "pending" on creation, then "approved" | "changes_requested"
  nlohmann::json interrupt;  // for a new row
  std::optional<std::string> feedback;
};

struct ThreadState {
  ThreadKey key;
  std::vector<Message> messages;
  TurnBudget budget;
  std::vector<OpenInterrupt> interrupts;  // oldest first
  nlohmann::json provider_state = nlohmann::json::object();
  std::vector<EventRecord> recent;  // newest last, bounded
  std::int64_t turns = 0;
  // How many of `messages` went out with an earlier turn: the cached part of the next one.
  std::int64_t sent_messages = 0;
};

}  // namespace kestrova::agent
