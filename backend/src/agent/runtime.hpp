#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "agent/event_sink.hpp"
#include "agent/interrupts.hpp"
#include "agent/provider.hpp"
#include "agent/thread_state.hpp"
#include "agent/tools/shell_command.hpp"
#include "kestrova/result.hpp"
#include "mcp/client_pool.hpp"
#include "secrets/secret_store.hpp"
#include "storage/database.hpp"
#include "util/task_group.hpp"

// The agent runtime: one run at a time per thread, each on a thread of its own, streaming
// its events while the provider decides and the tools work in the project folder.
namespace kestrova::agent {

struct RuntimeOptions {
  std::chrono::milliseconds token_delay{12};
  tools::shell::Limits shell;
  std::size_t recent_events = 200;  // kept per thread for the status view
};

// The options from the environment: KESTROVA_SCRIPTED_TOKEN_DELAY_MS (0..10000).
RuntimeOptions options_from_environment();

// Picks the provider that answers a run in a project (slug, or "" without one): the settings,
// keys and environment may change between two runs.
using ProviderSource = std::function<std::shared_ptr<Provider>(const std::string& project)>;

enum class Refusal {
  invalid,        // the request cannot be read
  unprocessable,  // readable, but it does not fit what waits
  not_signed_in,
  forbidden,
  not_found,
  conflict,
  unavailable,
};

struct RuntimeError {
  Refusal kind;
  std::string message;
  std::string code = "";  // the client's key for it: "superseded", "security_blocked", ...
  // More for the client: which interrupt waits now, when a decision came for another.
  nlohmann::json extra = nlohmann::json::object();
};

struct RunRequest {
  ThreadKey key;
  std::optional<std::filesystem::path> project_root;  // none: the agent talks but has no tools
  std::string language = "en";
  // A chat message (text) or a resume value for the thread's open interrupt.
  std::variant<std::string, nlohmann::json> input;
  ProjectBrief project;
  // Keep the project registry in step with the run (phase statuses, last change); unset
  // without a project. Called on the run's thread; their failures are the registry's to log.
  std::function<void(const std::string& phase, const std::string& status)> record_phase;
  std::function<void()> record_change;
};

class PendingRun;

class AgentRuntime {
 public:
  AgentRuntime(storage::Database& db, std::unique_ptr<Provider> provider, RuntimeOptions options);
  AgentRuntime(storage::Database& db, ProviderSource providers, RuntimeOptions options);
  // Stops every run (their shell commands are killed) and waits for them.
  ~AgentRuntime();
  AgentRuntime(const AgentRuntime&) = delete;
  AgentRuntime& operator=(const AgentRuntime&) = delete;

  // Checks the request and reserves its thread, before any byte of the answer is sent: a
  // thread with a run in flight, or a resume with nothing open to answer, is refused here. A
  // resume must name the interrupt it answers, which must be the one the thread waits on, and
  // come from a signed-in user; a decision on an approval is checked and recorded here, in the
  // transaction that takes the interrupt off the thread, so that a refused decision leaves it
  // waiting. The reservation ends when the pending run is started and finishes, or is dropped
  // unstarted.
  Result<std::shared_ptr<PendingRun>, RuntimeError> prepare(RunRequest request);

  // Runs it on a thread of the runtime, emitting its events to `events`, then closes them.
  void start(std::shared_ptr<PendingRun> run, std::shared_ptr<EventSink> events);

  Result<nlohmann::json, RuntimeError> history(const ThreadKey& key);
  Result<nlohmann::json, RuntimeError> status(const ThreadKey& key, std::size_t tail);

  // Forgets the thread and stops its run, if any; what that run would still save is dropped.
  Result<Done, RuntimeError> reset(const ThreadKey& key);

  std::shared_ptr<Provider> provider_for_run(const std::string& project) const {
    return providers_(project);
  }

  // The MCP servers the runs call; without them a call of an MCP tool fails with a reason.
  void use_mcp(std::shared_ptr<mcp::ClientPool> pool) { mcp_ = std::move(pool); }

  // One run's switches, shared by the run and whoever may stop it.
  struct Control {
    std::atomic<bool> cancel{false};
    std::mutex save_mutex;
    bool discarded = false;  // under save_mutex: the thread was reset, save nothing more
  };

 private:
  friend class PendingRun;
  friend class Runner;
  void release(const ThreadKey& key, const std::shared_ptr<Control>& control);
  // The open interrupt `value` answers, taken off `state`; refused unless it is the newest.
  static Result<OpenInterrupt, RuntimeError> take_answered(ThreadState& state,
                                                           const nlohmann::json& value,
                                                           interrupts::Kind kind,
                                                           const std::string& interrupt_id);
  // Needs a signed-in user; an approval's decision goes through the decision service and is
  // recorded with the thread that no longer waits for it.
  Result<Done, RuntimeError> record_decision(const RunRequest& request, const ThreadState& state,
                                             const OpenInterrupt& answered, Control& control);

  storage::Database& db_;
  ProviderSource providers_;
  RuntimeOptions options_;
  std::mutex mutex_;
  std::map<ThreadKey, std::shared_ptr<Control>> active_;
  std::shared_ptr<mcp::ClientPool> mcp_;
  std::unique_ptr<TaskGroup> tasks_ = std::make_unique<TaskGroup>();
};

// A reserved run waiting for its stream to open.
class PendingRun {
 public:
  PendingRun(AgentRuntime& runtime, RunRequest request, ThreadState state,
             std::shared_ptr<AgentRuntime::Control> control,
             std::optional<OpenInterrupt> answering)
      : runtime_(runtime),
        request_(std::move(request)),
        state_(std::move(state)),
        control_(std::move(control)),
        answering_(std::move(answering)) {}
  ~PendingRun() { runtime_.release(request_.key, control_); }
  PendingRun(const PendingRun&) = delete;
  PendingRun& operator=(const PendingRun&) = delete;

 private:
  friend class AgentRuntime;
  friend class Runner;
  AgentRuntime& runtime_;
  RunRequest request_;
  ThreadState state_;
  std::shared_ptr<AgentRuntime::Control> control_;
  // The interrupt a resume answers, already taken off `state_` (and, for an approval, off the
  // stored thread, with the decision recorded).
  std::optional<OpenInterrupt> answering_;
};

}  // namespace kestrova::agent

namespace kestrova::agent {

// The runtime the backend runs with: the options from the environment, and for each run the
// provider the settings (the project's own model setting first), the stored keys and the
// environment choose.
std::shared_ptr<AgentRuntime> make_runtime_from_environment(
    storage::Database& db, std::shared_ptr<secrets::SecretStore> secret_store,
    std::shared_ptr<mcp::ClientPool> mcp_servers = nullptr);

}  // namespace kestrova::agent
