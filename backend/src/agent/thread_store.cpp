/*
 * Stores a conversation thread across four tables: one agent_threads row holding provider state,
 * budget and counters, plus ordered child rows of messages, open interrupts and recent events, all
 * keyed by project slug and thread id. load reads the parent row first and the children only when
 * it exists; write upserts the parent, deletes every child row and reinserts them from the
 * in-memory vectors with positions counted from 0, then records approval rows. clear removes the
 * children, dismisses the thread's approvals and deletes the parent inside one write call.
 */
#include "agent/thread_store.hpp"

#include "approvals/approval_store.hpp"
#include "util/clock.hpp"
#include "util/json.hpp"

namespace kestrova::agent {

nlohmann::json TurnBudget::to_json() const {
  return {{"input_tokens", input_tokens},
          {"output_tokens", output_tokens},
          {"cache_read_tokens", cache_read_tokens},
          {"cache_creation_tokens", cache_creation_tokens},
          {"cost_usd", cost_usd},
          {"last_turn_input_tokens", last_turn_input_tokens}};
}

// Tolerant reading: a missing or non-integer counter reads as 0, cost_usd accepts any JSON number,
// integers included, and a non-object gives an all-zero budget.
TurnBudget TurnBudget::from_json(const nlohmann::json& value) {
  TurnBudget budget;
  if (!value.is_object()) return budget;
  auto integer = [&value](const char* key) -> std::int64_t {
    const auto it = value.find(key);
    return it != value.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
  };
  budget.input_tokens = integer("input_tokens");
  budget.output_tokens = integer("output_tokens");
  budget.cache_read_tokens = integer("cache_read_tokens");
  budget.cache_creation_tokens = integer("cache_creation_tokens");
  budget.last_turn_input_tokens = integer("last_turn_input_tokens");
  if (const auto it = value.find("cost_usd"); it != value.end() && it->is_number()) {
    budget.cost_usd = it->get<double>();
  }
  return budget;
}

namespace thread_store {
namespace {

using storage::Connection;
using storage::Statement;

// Stored JSON is our own; a value that does not parse (a hand-edited database) reads as `fallback`.
nlohmann::json parse_or(const std::string& text, nlohmann::json fallback) {
  // Parsing without exceptions yields a discarded value instead of throwing, which selects the
  // fallback.
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  return parsed.is_discarded() ? fallback : parsed;
}

std::string dump(const nlohmann::json& value) {
  return dump_json(value);
}

Status load_messages(Connection& c, ThreadState& state) {
  auto query = c.prepare(
      "SELECT message_id, role, content FROM agent_messages WHERE project_slug = ?1 AND "
      "thread_id = ?2 ORDER BY position",
      state.key.project, state.key.thread_id);
  if (!query) return std::move(query).error();
  return query->each_row([&state](const Statement& row) {
    // Columns come as id, role, content while Message is ordered role, id, content, hence the
    // indices 1, 0, 2.
    state.messages.push_back(Message{row.text(1), row.text(0), row.text(2)});
  });
}

Status load_interrupts(Connection& c, ThreadState& state) {
  auto query = c.prepare(
      "SELECT interrupt, context FROM agent_interrupts WHERE project_slug = ?1 AND thread_id = ?2 "
      "ORDER BY position",
      state.key.project, state.key.thread_id);
  if (!query) return std::move(query).error();
  return query->each_row([&state](const Statement& row) {
    // Either column that fails to parse reads as an empty object.
    state.interrupts.push_back(OpenInterrupt{parse_or(row.text(0), nlohmann::json::object()),
                                             parse_or(row.text(1), nlohmann::json::object())});
  });
}

Status load_events(Connection& c, ThreadState& state) {
  auto query = c.prepare(
      "SELECT ts, event FROM agent_events WHERE project_slug = ?1 AND thread_id = ?2 "
      "ORDER BY position",
      state.key.project, state.key.thread_id);
  if (!query) return std::move(query).error();
  return query->each_row([&state](const Statement& row) {
    state.recent.push_back(EventRecord{row.integer(0), row.text(1)});
  });
}

// Used before rewriting a thread and when clearing it; stops at the first failing statement and
// returns that failure.
Status delete_children(Connection& c, const ThreadKey& key) {
  for (const char* sql : {"DELETE FROM agent_messages WHERE project_slug = ?1 AND thread_id = ?2",
                          "DELETE FROM agent_interrupts WHERE project_slug = ?1 AND thread_id = ?2",
                          "DELETE FROM agent_events WHERE project_slug = ?1 AND thread_id = ?2"}) {
    if (auto done = c.run(sql, key.project, key.thread_id); !done) return done;
  }
  return Done{};
}

Status write_approval(Connection& c, const ThreadKey& key, const ApprovalChange& change,
                      const std::string& now) {
  // Passes the change's id and interrupt with the thread key and the save's timestamp.
  return kestrova::approvals::create(c, change.id, key.project, key.thread_id, change.interrupt,
                                     now);
}

}  // namespace

Result<ThreadState> load(storage::Database& db, const ThreadKey& key) {
  return db.read([&key](Connection& c) -> Result<ThreadState> {
    ThreadState state;
    state.key = key;
    // The callback fills state from the matching row; the found value tells whether a row existed.
    auto found = c.query_one(
        "SELECT provider_state, budget, turns, sent_messages FROM agent_threads "
        "WHERE project_slug = ?1 AND thread_id = ?2",
        [&state](const storage::Statement& row) {
          state.provider_state = parse_or(row.text(0), nlohmann::json::object());
          // A stored value that parses but is not an object, such as an array, is replaced too, so
          // provider_state is always an object after load.
          if (!state.provider_state.is_object()) state.provider_state = nlohmann::json::object();
          state.budget = TurnBudget::from_json(parse_or(row.text(1), nlohmann::json::object()));
          state.turns = row.integer(2);
          state.sent_messages = row.integer(3);
          return true;
        },
        key.project, key.thread_id);
    if (!found) return std::move(found).error();
    // Never written: state holds only the key and zero counters, and no child table is read.
    if (!found.value()) return state;
    if (auto done = load_messages(c, state); !done) return std::move(done).error();
    if (auto done = load_interrupts(c, state); !done) return std::move(done).error();
    if (auto done = load_events(c, state); !done) return std::move(done).error();
    return state;
  });
}

Status save(storage::Database& db, const ThreadState& state,
            const std::vector<ApprovalChange>& approvals) {
  // write runs on the connection of db.write, so approvals go in the same call as the thread.
  return db.write([&](Connection& c) -> Status { return write(c, state, approvals); });
}

Status write(Connection& c, const ThreadState& state,
             const std::vector<ApprovalChange>& approvals) {
  // One timestamp serves the parent's updated_at and every approval row of this write.
  const auto now = now_iso8601();
  {
    const auto& key = state.key;
    if (!key.project.empty()) {
      // A run can outlive its project's deletion by a step: nothing of it is kept then.
      auto project = c.query_one("SELECT slug FROM projects WHERE slug = ?1", storage::first_text,
                                 key.project);
      if (!project) return std::move(project).error();
      // The project is gone: Done with nothing written, so the caller sees success.
      if (!*project) return Done{};
    }
    auto upsert = c.run(
        "INSERT INTO agent_threads (project_slug, thread_id, provider_state, budget, turns, "
        "sent_messages, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
        "ON CONFLICT (project_slug, thread_id) DO UPDATE SET provider_state = excluded."
        "provider_state, budget = excluded.budget, turns = excluded.turns, sent_messages = "
        "excluded.sent_messages, updated_at = excluded.updated_at",
        key.project, key.thread_id, dump(state.provider_state), dump(state.budget.to_json()),
        state.turns, state.sent_messages, now);
    if (!upsert) return upsert;
    // Children are replaced wholesale, not diffed: afterwards the tables hold exactly the current
    // vectors, and positions 0..n-1 restore their order on load. A message dropped from
    // state.messages disappears from the database too.
    if (auto done = delete_children(c, key); !done) return done;
    std::int64_t position = 0;
    for (const auto& message : state.messages) {
      auto insert = c.run(
          "INSERT INTO agent_messages (project_slug, thread_id, position, message_id, role, "
          "content) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
          key.project, key.thread_id, position++, message.id, message.role, message.content);
      if (!insert) return insert;
    }
    position = 0;
    for (const auto& open : state.interrupts) {
      auto insert = c.run(
          "INSERT INTO agent_interrupts (project_slug, thread_id, position, interrupt, context) "
          "VALUES (?1, ?2, ?3, ?4, ?5)",
          key.project, key.thread_id, position++, dump(open.interrupt), dump(open.context));
      if (!insert) return insert;
    }
    position = 0;
    for (const auto& event : state.recent) {
      auto insert = c.run(
          "INSERT INTO agent_events (project_slug, thread_id, position, ts, event) "
          "VALUES (?1, ?2, ?3, ?4, ?5)",
          key.project, key.thread_id, position++, event.ts, event.event);
      if (!insert) return insert;
    }
    // Approval rows are written after the thread's own rows, and the first failure stops the rest.
    for (const auto& change : approvals) {
      if (auto done = write_approval(c, key, change, now); !done) return done;
    }
    return Done{};
  }
}

Status clear(storage::Database& db, const ThreadKey& key) {
  // Children go first and the parent row last, with the approvals dismissed in between under a
  // fresh timestamp; for a thread never saved the DELETE statements simply match no rows.
  return db.write([&key](Connection& c) -> Status {
    if (auto done = delete_children(c, key); !done) return done;
    const auto now = now_iso8601();
    if (auto done = kestrova::approvals::dismiss_thread(c, key.project, key.thread_id, now);
        !done) {
      return done;
    }
    return c.run("DELETE FROM agent_threads WHERE project_slug = ?1 AND thread_id = ?2",
                 key.project, key.thread_id);
  });
}

}  // namespace thread_store
}  // namespace kestrova::agent
