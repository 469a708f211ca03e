#include "agent/runner.hpp"

#include <algorithm>
#include <functional>
#include <thread>

#include "agent/interrupts.hpp"
#include "agent/thread_store.hpp"
#include "agent/tokens.hpp"
#include "agent/tools/mcp_call.hpp"
#include "agent/tools/run_shell.hpp"
#include "agent/tools/schemas.hpp"
#include "agent/tools/tool.hpp"
#include "agent/usage_meter.hpp"
#include "logging/log.hpp"
#include "security/gate_store.hpp"
#include "util/clock.hpp"
#include "util/json.hpp"
#include "util/random.hpp"

namespace kestrova::agent {
namespace {

using nlohmann::json;

constexpr std::size_t kArgumentChunk = 24;
constexpr const char* kNeedsProject =
    "This needs a project: open or create one so that I can read, write and run commands in "
    "its folder.";

constexpr const char* kNotSaved =
    "This conversation could not be saved (is the disk full?): this reply will be missing from "
    "its history.";

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(SystemClock::now().time_since_epoch())
      .count();
}

// The arguments as a model writes them: what the call is about (path, command) first, so that a
// client can show it before the rest (a file's content) has arrived.
std::string arguments_text(const json& args) {
  nlohmann::ordered_json ordered = nlohmann::ordered_json::object();
  for (const char* key : {"path", "command"}) {
    if (args.contains(key)) ordered[key] = args[key];
  }
  for (const auto& [key, value] : args.items()) {
    if (!ordered.contains(key)) ordered[key] = value;
  }
  return dump_json(ordered);
}

// The state of one run in flight.
class Run {
 public:
  Run(std::function<void()> release, EventSink& sink, Provider& provider,
      const RuntimeOptions& options, storage::Database& db, RunRequest& request, ThreadState& state,
      AgentRuntime::Control& control, std::optional<OpenInterrupt>& answering,
      std::shared_ptr<mcp::ClientPool> mcp)
      : release_(std::move(release)),
        sink_(sink),
        provider_(provider),
        options_(options),
        db_(db),
        request_(request),
        state_(state),
        control_(control),
        answering_(answering),
        mcp_(std::move(mcp)),
        usage_(state, provider) {}

  void execute() {
    std::optional<TurnInput> input = take_input();
    if (!input) return finish();
    TurnContext context{*input,
                        request_.language,
                        request_.project_root.has_value(),
                        request_.project,
                        !state_.interrupts.empty(),
                        state_.messages,
                        state_.provider_state};
    context.stream_text = [this](std::string_view text) { stream_live(text); };
    context.stopped = [this] { return stopped(); };
    context.code_scan = code_scan_on();
    if (request_.project_root) context.project_root = *request_.project_root;
    context.mcp_offers = [this]() -> const std::vector<McpOffer>& { return mcp_offers(); };
    auto turn = provider_.begin(context);
    const ToolOutcome* last = nullptr;
    ToolOutcome outcome;
    while (!stopped()) {
      auto step = turn->next(last);
      if (!step) break;
      last = nullptr;
      if (auto* say = std::get_if<Say>(&*step)) {
        stream_text(*say);
      } else if (auto* fail = std::get_if<Fail>(&*step)) {
        close_stretch();
        emit("error", {{"message", fail->message}}, "error");
      } else if (auto* spend = std::get_if<Spend>(&*step)) {
        usage_.count_spend(*spend);
        emit("budget", state_.budget.to_json(), "budget");
      } else if (auto* progress = std::get_if<Progress>(&*step)) {
        if (request_.record_phase) request_.record_phase(progress->phase, progress->status);
      } else if (auto* pause = std::get_if<Pause>(&*step)) {
        open_interrupt(pause->interrupt, pause->context);
        break;
      } else if (auto* use = std::get_if<UseTool>(&*step)) {
        if (!use_tool(*use, outcome)) break;  // waits for a decision
        last = &outcome;
      }
    }
    finish();
  }

 private:
  // --- input ---

  std::optional<TurnInput> take_input() {
    const auto input_bytes = std::visit(
        [](const auto& input) -> std::size_t {
          if constexpr (std::is_same_v<std::decay_t<decltype(input)>, std::string>) {
            return input.size();
          } else {
            return dump_json(input).size();
          }
        },
        request_.input);
    usage_.count_input(input_bytes);
    state_.turns += 1;
    if (const auto* text = std::get_if<std::string>(&request_.input)) {
      if (!text->empty()) {
        state_.messages.push_back(Message{"user", random::token(9), *text});
        state_.sent_messages = static_cast<std::int64_t>(state_.messages.size());
      }
      note("message");
      save();
      return TurnInput{UserText{*text}};
    }
    const auto& value = std::get<json>(request_.input);
    // Taken off the thread when the run was prepared; an approval's decision is recorded.
    auto open = std::move(*answering_);
    const auto kind = interrupts::kind_of(open.interrupt);
    note(std::string("resume ") + (kind ? interrupts::name(*kind) : "interrupt"));
    Decision decision{open.interrupt, open.context, value, std::nullopt};
    save();
    if (kind == interrupts::Kind::shell) {
      decision.tool = interrupts::is_mcp_call(open.interrupt)
                          ? decide_mcp(open.interrupt, open.context, value)
                          : decide_shell(open.interrupt, value);
      save();
      if (stopped()) return std::nullopt;
    }
    return TurnInput{std::move(decision)};
  }

  // --- events ---

  bool stopped() {
    if (!stopped_ && (control_.cancel.load() || !sink_.is_open())) stopped_ = true;
    return stopped_;
  }

  // Keeps a short log for the status view; a burst of the same event is one entry.
  void note(const std::string& event) {
    auto& recent = state_.recent;
    if (!recent.empty() && recent.back().event == event) {
      recent.back().ts = now_seconds();
      return;
    }
    recent.push_back({now_seconds(), event});
    const auto limit = options_.recent_events;
    if (recent.size() > limit) {
      recent.erase(recent.begin(), recent.begin() + static_cast<long>(recent.size() - limit));
    }
  }

  bool emit(std::string_view event, const json& data, const std::string& record) {
    if (stopped()) return false;
    note(record);
    if (!sink_.emit(event, data)) {
      stopped_ = true;
      return false;
    }
    return true;
  }

  // --- text ---

  void close_stretch() { stretch_.reset(); }

  void stream_text(const Say& say) {
    const auto delay = say.token_delay.value_or(options_.token_delay);
    for (const auto& word : tokens::words(say.text)) {
      if (!emit("token", {{"text", word}, {"node", "agent"}}, "token")) return;
      usage_.count_output(1);
      if (!stretch_) {
        state_.messages.push_back(Message{"assistant", random::token(9), ""});
        stretch_ = state_.messages.size() - 1;
      }
      state_.messages[*stretch_].content += word;
      if (delay.count() > 0) std::this_thread::sleep_for(delay);
    }
  }

  // A model's text as it streams in: shown as it comes, kept in the thread's message.
  void stream_live(std::string_view text) {
    if (text.empty() || !emit("token", {{"text", text}, {"node", "agent"}}, "token")) return;
    if (!stretch_) {
      state_.messages.push_back(Message{"assistant", random::token(9), ""});
      stretch_ = state_.messages.size() - 1;
    }
    state_.messages[*stretch_].content += text;
  }

  // --- tools ---

  bool stream_call(const std::string& tool, const std::string& tool_id, const json& args) {
    const auto text = arguments_text(args);
    // Short arguments still come in a few pieces, as a model streams them.
    const auto size = std::clamp<std::size_t>(text.size() / 3, 4, kArgumentChunk);
    for (const auto& delta : tokens::chunks(text, size)) {
      if (!emit("tool_call", {{"tool", tool}, {"tool_id", tool_id}, {"args_delta", delta}},
                "tool_call " + tool)) {
        return false;
      }
      usage_.count_output(1);
    }
    return true;
  }

  // False when the run must stop here: the call waits for a decision, or the client left.
  bool use_tool(const UseTool& use, ToolOutcome& outcome) {
    close_stretch();
    outcome = ToolOutcome{use.tool, false, "", std::nullopt, false};
    if (!request_.project_root) {
      outcome.preview = kNeedsProject;
      return emit("error", {{"message", kNeedsProject}}, "error");
    }
    const auto tool_id = "call_" + random::token(12);
    if (!stream_call(use.tool, tool_id, use.args)) return false;
    if (use.mcp) return propose_mcp(use, tool_id, outcome);
    const tools::ToolCall call{tool_id, use.args};
    const auto* tool = tools::find_tool(use.tool);
    if (tool == nullptr) {
      outcome.preview = "Error: unknown tool " + use.tool;
      return show_result({outcome}, tool_id);
    }
    if (auto proposal = tool->proposal(call)) {
      open_interrupt(std::move(*proposal), use.context);
      return false;
    }
    const auto result = tool->run(call, tool_env(use.tool, tool_id));
    outcome = result.outcome;
    return show_result(result, tool_id);
  }

  tools::ToolEnv tool_env(const std::string& tool, const std::string& tool_id) {
    return {*request_.project_root,
            request_.key.project,
            db_,
            options_.shell,
            control_.cancel,
            [this, tool, tool_id](const std::string& line) {
              return emit("tool_log", {{"tool", tool}, {"tool_id", tool_id}, {"text", line}},
                          "tool_log " + tool);
            },
            [this] { return stopped(); },
            request_.record_change,
            request_.language,
            provider_.text_model(),
            [this](const Spend& spend) { usage_.count_spend(spend); }};
  }

  bool code_scan_on() {
    const auto settings = security::gate_store::settings(db_);
    return settings && settings.value().code_scan;
  }

  bool show_result(const tools::ToolResult& result, const std::string& tool_id) {
    const auto& tool = result.outcome.tool;
    json shown{{"tool", tool}, {"tool_id", tool_id}};
    shown.update(result.shown);
    if (!shown.contains("preview")) shown["preview"] = result.outcome.preview;
    const bool sent = emit("tool_result", shown, "tool_result " + tool);
    save();
    return sent;
  }

  // Carries out the user's decision on a proposed command.
  ToolOutcome decide_shell(const json& interrupt, const json& value) {
    const auto tool_id = interrupt.value("tool_call_id", std::string());
    const auto command = tools::approved_command(interrupt, value);
    if (!command) {
      const auto denied = tools::denied_command(interrupt);
      show_result(denied, tool_id);
      return denied.outcome;
    }
    if (!request_.project_root) {  // a shell interrupt only opens in a project
      emit("error", {{"message", kNeedsProject}}, "error");
      return ToolOutcome{tools::kRunShell, false, kNeedsProject, std::nullopt, false};
    }
    const auto& shell = tools::run_shell_tool();
    const auto result =
        shell.run({tool_id, {{"command", *command}}}, tool_env(tools::kRunShell, tool_id));
    show_result(result, tool_id);
    return result.outcome;
  }

  // --- MCP servers' tools ---

  mcp::Place place() const { return {request_.key.project, *request_.project_root}; }

  // Started on the first ask of the run: a turn that never offers tools starts no server.
  const std::vector<McpOffer>& mcp_offers() {
    if (!offers_) {
      offers_.emplace();
      if (mcp_ && request_.project_root) {
        *offers_ = tools::mcp_offers(mcp_->tools(place(), [this] { return stopped(); }));
      }
    }
    return *offers_;
  }

  Result<mcp::ServerConfig> mcp_server(const std::string& name) {
    if (!mcp_) return Error{"MCP servers are not available here"};
    return mcp_->enabled_server(request_.key.project, name);
  }

  // Nothing is called yet: the user sees the server, the tool and the arguments, and decides.
  bool propose_mcp(const UseTool& use, const std::string& tool_id, ToolOutcome& outcome) {
    auto server = mcp_server(use.mcp->server);
    if (!server || !use.args.is_object()) {
      outcome.preview = "Error: " + (server ? std::string("the arguments must be a JSON object")
                                            : server.error().message);
      return show_result(tools::ToolResult{outcome}, tool_id);
    }
    auto context = use.context;
    context["mcp_server"] = tools::server_fingerprint(*server);
    open_interrupt(tools::mcp_proposal(tool_id, use.tool, *use.mcp, use.args, *server),
                   std::move(context));
    return false;
  }

  // Carries out the user's decision on a proposed call: exactly the call shown, to the server
  // as it was configured then, or nothing.
  ToolOutcome decide_mcp(const json& interrupt, const json& context, const json& value) {
    const auto tool_id = interrupt.value("tool_call_id", std::string());
    if (value.value("type", std::string()) == "ignore") {
      const auto denied = tools::mcp_denied(interrupt);
      show_result(denied, tool_id);
      return denied.outcome;
    }
    if (!request_.project_root) {  // an MCP call only opens in a project
      emit("error", {{"message", kNeedsProject}}, "error");
      return ToolOutcome{string_field(interrupt, "tool"), false, kNeedsProject, std::nullopt, false};
    }
    const auto& call = interrupt["mcp"];
    const auto server_name = string_field(call, "server");
    const auto tool = string_field(call, "tool");
    const auto called = [&]() -> Result<mcp::CallResult> {
      auto server = mcp_server(server_name);
      if (!server) return std::move(server).error();
      if (tools::server_fingerprint(*server) != string_field(context, "mcp_server")) {
        return Error{"the MCP server \"" + server_name +
                     "\" was changed after this call was proposed, so it was not made"};
      }
      emit("tool_log",
           {{"tool", string_field(interrupt, "tool")},
            {"tool_id", tool_id},
            {"text", "Calling " + tool + " on " + server_name + "…"}},
           "tool_log mcp");
      logging::info("kestrova-backend agent calls MCP tool " + logging::sanitize(tool) +
                    " of server " + logging::sanitize(server_name) + " in project " +
                    logging::sanitize(request_.key.project));
      return mcp_->call(place(), *server, tool, call.value("arguments", json::object()),
                        [this] { return stopped(); });
    }();
    const auto result = tools::mcp_answer(interrupt, called);
    show_result(result, tool_id);
    return result.outcome;
  }

  // --- interrupts ---

  void open_interrupt(json interrupt, json context) {
    close_stretch();
    // Its own identity, so that a client keeps two questions of one phase apart.
    interrupt["interrupt_id"] = random::uuid_v4();
    std::string record = "interrupt";
    if (interrupts::kind_of(interrupt) == interrupts::Kind::approval) {
      const auto id = random::uuid_v4();
      interrupt["approval_id"] = id;
      approvals_.push_back({id, "pending", interrupt, std::nullopt});
      record += " approval " + interrupt.value("phase", std::string());
    } else if (interrupts::kind_of(interrupt) == interrupts::Kind::question) {
      record += " question";
    } else {
      record += " run_shell";
    }
    state_.interrupts.push_back({interrupt, std::move(context)});
    // Saved before it is shown: an answer may come as soon as the client sees it.
    save();
    emit("interrupt", interrupt, record);
  }

  // --- the end ---

  void finish() {
    close_stretch();
    if (stopped()) {
      save();
      release_();
      return;
    }
    note("budget");
    note("done");
    // Saved and released before "done": a client may ask for the history, or send its next
    // message, as soon as it sees it.
    const bool saved = save();
    release_();
    if (!sink_.emit("budget", state_.budget.to_json())) return;
    // A reply that is not in the history must not look finished: the client shows the error
    // instead, and the stream ends without "done".
    if (!saved) {
      sink_.emit("error", {{"message", kNotSaved}});
      return;
    }
    sink_.emit("done", json::object());
  }

  // False when the thread could not be written (a full disk). Each save writes the whole thread,
  // so the last one decides whether the reply is in the history; `finish` reports it if not.
  bool save() {
    std::lock_guard lock(control_.save_mutex);
    if (control_.discarded) return true;
    auto saved = thread_store::save(db_, state_, approvals_);
    if (saved) {
      approvals_.clear();
      return true;
    }
    logging::info("kestrova-backend cannot save an agent thread: " + saved.error().message);
    return false;
  }

  std::function<void()> release_;
  EventSink& sink_;
  Provider& provider_;
  const RuntimeOptions& options_;
  storage::Database& db_;
  RunRequest& request_;
  ThreadState& state_;
  AgentRuntime::Control& control_;
  std::optional<OpenInterrupt>& answering_;
  std::shared_ptr<mcp::ClientPool> mcp_;
  std::optional<std::vector<McpOffer>> offers_;
  UsageMeter usage_;
  std::vector<ApprovalChange> approvals_;
  std::optional<std::size_t> stretch_;  // the assistant message the text goes to
  bool stopped_ = false;
};

}  // namespace

void Runner::run(PendingRun& pending, EventSink& sink) {
  auto& runtime = pending.runtime_;
  // Chosen once per run: a key pasted or a model picked in the settings counts from the next.
  const auto provider = runtime.provider_for_run(pending.request_.key.project);
  Run run([&pending] { pending.runtime_.release(pending.request_.key, pending.control_); }, sink,
          *provider, runtime.options_, runtime.db_, pending.request_, pending.state_,
          *pending.control_, pending.answering_, runtime.mcp_);
  run.execute();
}

}  // namespace kestrova::agent
