#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/thread_state.hpp"
#include "kestrova/result.hpp"

// What the run loop asks of a model provider. A provider only decides what to say and which
// tools to use; the run loop streams, runs tools, keeps the thread and talks to the client: the
// scripted provider, and the model-backed one that asks a model over its API.
namespace kestrova::agent {

// Text streamed to the user, word by word.
struct Say {
  std::string text;
  // Overrides the runtime's pause between tokens (the Stop scenario needs a slow one).
  std::optional<std::chrono::milliseconds> token_delay;
};

// A tool of an MCP server: the server's name and the tool's own name there.
struct McpTarget {
  std::string server;
  std::string tool;
};

// A tool call. `context` is kept with the interrupt when the tool needs a human decision first
// (run_shell, MCP tools), and handed back to the provider with that decision. A call of an MCP
// server's tool names it in `mcp`; `args` are then the tool's own arguments.
struct UseTool {
  std::string tool;
  nlohmann::json args;
  nlohmann::json context = nlohmann::json::object();
  std::optional<McpTarget> mcp = std::nullopt;
};

// An MCP server's tool as a model is offered it: its model-facing name, where it goes, and its
// definition {"name", "description", "parameters"}.
struct McpOffer {
  std::string name;
  McpTarget target;
  nlohmann::json definition;
};

// A pause for a human: a question or an approval (`interrupt` as the client sees it, without
// `approval_id`, which the run loop assigns). `context` comes back with the answer.
struct Pause {
  nlohmann::json interrupt;
  nlohmann::json context = nlohmann::json::object();
};

// An error shown to the user; the turn goes on.
struct Fail {
  std::string message;
};

// The project moved in its pipeline: `phase` now has `status` ("in_progress", "in_review",
// "approved", "skipped"), as the project list shows it.
struct Progress {
  std::string phase;
  std::string status;
};

// What a model call cost, as its provider counted it.
struct Spend {
  std::int64_t input_tokens = 0;  // not from the prompt cache
  std::int64_t output_tokens = 0;
  std::int64_t cache_read_tokens = 0;
  std::int64_t cache_write_tokens = 0;
  double cost_usd = 0;
};

using Step = std::variant<Say, UseTool, Pause, Fail, Progress, Spend>;

// How a tool call ended, as the provider hears of it.
struct ToolOutcome {
  std::string tool;
  bool ok = false;
  std::string preview;
  std::optional<int> exit_code;  // run_shell
  bool denied = false;           // run_shell refused by the user
};

// A new message from the user.
struct UserText {
  std::string text;
};

// A human decision on an open interrupt. For a shell command the run loop has already acted on
// it (ran, ran edited, or refused) and `tool` says how that went.
struct Decision {
  nlohmann::json interrupt;
  nlohmann::json context;
  nlohmann::json value;
  std::optional<ToolOutcome> tool;
};

using TurnInput = std::variant<UserText, Decision>;

// What the registry knows of the thread's project that shapes the agent's start.
struct ProjectBrief {
  std::string name;
  std::string description;  // typed at creation; may be empty
  bool taken_over = false;  // an existing code base (cloned or adopted), not a new folder
};

struct TurnContext {
  const TurnInput& input;
  std::string language;  // "en", "es", ... as the client asked
  bool has_project = false;
  ProjectBrief project;         // empty without a project
  bool open_interrupt = false;  // a question or approval of the thread still waits for the user
  const std::vector<Message>& messages;  // the thread so far, the new user text included
  // The provider's own memory of the thread (where it is in its pipeline), persisted with it.
  nlohmann::json& state;
  // Text that is shown the moment it arrives (a model's answer as it streams), rather than
  // handed back as a Say step.
  std::function<void(std::string_view text)> stream_text = {};
  // Whether the run was stopped (Stop, a reset, the client gone): a provider waiting on the
  // network gives up at once.
  std::function<bool()> stopped = [] { return false; };
  // The security gate's AI code scan is on: the security phase reviews the code after the
  // dependency scan.
  bool code_scan = false;
  // The project's folder (empty without a project), for a provider that reads before it plans.
  std::filesystem::path project_root = {};
  // The tools of the project's MCP servers, which are started the first time this is asked.
  std::function<const std::vector<McpOffer>&()> mcp_offers =
      []() -> const std::vector<McpOffer>& {
    static const std::vector<McpOffer> none;
    return none;
  };
};

// A model's whole answer to one question without tools, and what it cost.
struct TextAnswer {
  std::string text;
  Spend spend;
};
using AskText =
    std::function<Result<TextAnswer>(const std::string& instructions, const std::string& prompt,
                                     const std::function<bool()>& stopped)>;

// One reply in the making. The run loop calls next() until it returns nullopt, a Pause comes,
// or a run_shell call needs a decision.
class Turn {
 public:
  virtual ~Turn() = default;
  // `last` is the outcome of the previous step when it was a tool call.
  virtual std::optional<Step> next(const ToolOutcome* last) = 0;
};

class Provider {
 public:
  virtual ~Provider() = default;
  virtual std::string_view id() const = 0;
  virtual std::string_view model() const = 0;
  // The price of a token in US dollars (input, output); zero for offline providers.
  virtual double input_token_price() const { return 0; }
  virtual double output_token_price() const { return 0; }
  // Whether the provider reports what each turn cost (Spend steps); otherwise the run loop
  // estimates it from the text.
  virtual bool counts_usage() const { return false; }
  virtual std::unique_ptr<Turn> begin(const TurnContext& context) = 0;
  // The provider's model for one-off questions (the code review); empty without a model.
  virtual AskText text_model() const { return {}; }
};

}  // namespace kestrova::agent
