#pragma once

#include <optional>
#include <vector>

#include "agent/thread_state.hpp"
#include "kestrova/result.hpp"
#include "storage/database.hpp"

// Threads in the database. A thread is written whole, in one transaction, so a reader (or the
// next start of the backend) always finds a state the run loop actually reached.
namespace kestrova::agent::thread_store {

// The thread, or an empty state for `key` when it has never been written.
Result<ThreadState> load(storage::Database& db, const ThreadKey& key);

// Writes the thread and the approval rows it created or decided since the last save.
Status save(storage::Database& db, const ThreadState& state,
            const std::vector<ApprovalChange>& approvals);

// Forgets the thread: messages, budget, interrupts, provider memory, events.
Status clear(storage::Database& db, const ThreadKey& key);

struct ApprovalRow {
  std::string id;
  std::optional<std::string> project_slug;
  std::string thread_id;
  std::string phase;
  std::string status;
  std::optional<std::string> feedback;
  std::string created_at;
  std::optional<std::string> decided_at;
};

Result<std::optional<ApprovalRow>> find_approval(storage::Database& db, const std::string& id);

}  // namespace kestrova::agent::thread_store
