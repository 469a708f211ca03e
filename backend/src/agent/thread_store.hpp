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

// Writes the thread and the approval rows it created since the last save.
Status save(storage::Database& db, const ThreadState& state,
            const std::vector<ApprovalChange>& approvals);

// The same inside the caller's write transaction.
Status write(storage::Connection& connection, const ThreadState& state,
             const std::vector<ApprovalChange>& approvals);

// Forgets the thread: messages, budget, interrupts, provider memory, events. Its approval
// requests still waiting leave the inbox (dismissed): nothing would act on their decision.
Status clear(storage::Database& db, const ThreadKey& key);

}  // namespace kestrova::agent::thread_store
