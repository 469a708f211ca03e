#include "agent/runtime.hpp"

#include <charconv>
#include <cstdlib>

#include "agent/interrupts.hpp"
#include "agent/provider_choice.hpp"
#include "agent/runner.hpp"
#include "agent/thread_store.hpp"
#include "gates/decision_service.hpp"
#include "logging/log.hpp"
#include "util/text.hpp"

namespace kestrova::agent {

namespace {

using nlohmann::json;

RuntimeError unavailable() {
  return {Refusal::unavailable, "conversation storage unavailable", "storage"};
}

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::string waiting_refusal(std::optional<interrupts::Kind> kind) {
  switch (kind.value_or(interrupts::Kind::approval)) {
    case interrupts::Kind::shell:
      return "a proposed command is waiting for your decision: run, edit or deny it before "
             "sending a new message";
    case interrupts::Kind::question:
      return "a question is waiting for your answer: answer it before sending a new message";
    case interrupts::Kind::approval:
      break;
  }
  return "an approval is waiting for your decision: approve it or request changes before "
         "sending a new message";
}

}  // namespace

RuntimeOptions options_from_environment() {
  RuntimeOptions options;
  if (const auto delay = env("KESTROVA_SCRIPTED_TOKEN_DELAY_MS")) {
    int value = 0;
    const auto* end = delay->data() + delay->size();
    const auto [ptr, ec] = std::from_chars(delay->data(), end, value);
    if (ec == std::errc() && ptr == end && value >= 0 && value <= 10000) {
      options.token_delay = std::chrono::milliseconds(value);
    } else {
      logging::info("kestrova-backend ignores KESTROVA_SCRIPTED_TOKEN_DELAY_MS: not 0..10000");
    }
  }
  return options;
}

AgentRuntime::AgentRuntime(storage::Database& db, std::unique_ptr<Provider> provider,
                           RuntimeOptions options)
    : AgentRuntime(
          db,
          [provider = std::shared_ptr<Provider>(std::move(provider))](const std::string&) {
            return provider;
          },
          std::move(options)) {}

AgentRuntime::AgentRuntime(storage::Database& db, ProviderSource providers, RuntimeOptions options)
    : db_(db), providers_(std::move(providers)), options_(std::move(options)) {}

AgentRuntime::~AgentRuntime() {
  {
    std::lock_guard lock(mutex_);
    for (auto& [key, control] : active_) control->cancel = true;
  }
  tasks_.reset();  // joins the runs, which stop at their next step
}

void AgentRuntime::release(const ThreadKey& key, const std::shared_ptr<Control>& control) {
  std::lock_guard lock(mutex_);
  const auto it = active_.find(key);
  if (it != active_.end() && it->second == control) active_.erase(it);
}

Result<std::shared_ptr<PendingRun>, RuntimeError> AgentRuntime::prepare(RunRequest request) {
  std::optional<interrupts::Kind> resuming;
  std::string interrupt_id;
  if (const auto* value = std::get_if<json>(&request.input)) {
    auto kind = interrupts::classify_resume(*value);
    if (!kind) return RuntimeError{Refusal::invalid, kind.error().message, "invalid"};
    resuming = *kind;
    const auto id = value->find("interrupt_id");
    if (id == value->end() || !id->is_string() || id->get_ref<const std::string&>().empty()) {
      return RuntimeError{Refusal::unprocessable, "resume_value.interrupt_id required", "invalid"};
    }
    interrupt_id = id->get<std::string>();
  }
  auto control = std::make_shared<Control>();
  {
    std::lock_guard lock(mutex_);
    if (active_.contains(request.key)) {
      return RuntimeError{Refusal::conflict, "a run is already in progress on this thread", "busy"};
    }
    active_.emplace(request.key, control);
  }
  // From here the reservation is owned by the pending run (or released below).
  auto refuse = [&](RuntimeError error) -> Result<std::shared_ptr<PendingRun>, RuntimeError> {
    release(request.key, control);
    return error;
  };
  auto state = thread_store::load(db_, request.key);
  if (!state) return refuse(unavailable());
  // One decision at a time: a new message while a question, approval or proposed command
  // waits could open a second one, and a decision must only ever answer what it was shown for.
  if (!resuming) {
    if (!state->interrupts.empty()) {
      const auto& open = state->interrupts.back().interrupt;
      return refuse({Refusal::conflict,
                     interrupts::is_mcp_call(open)
                         ? "a proposed MCP tool call is waiting for your decision: allow or deny "
                           "it before sending a new message"
                         : waiting_refusal(interrupts::kind_of(open)),
                     "waiting"});
    }
    return std::make_shared<PendingRun>(*this, std::move(request), std::move(state.value()),
                                        std::move(control), std::nullopt);
  }
  auto answering = take_answered(*state, std::get<json>(request.input), *resuming, interrupt_id);
  if (!answering) return refuse(std::move(answering).error());
  auto decided = record_decision(request, *state, *answering, *control);
  if (!decided) return refuse(std::move(decided).error());
  return std::make_shared<PendingRun>(*this, std::move(request), std::move(state.value()),
                                      std::move(control), std::move(answering).value());
}

Result<OpenInterrupt, RuntimeError> AgentRuntime::take_answered(ThreadState& state,
                                                                const json& value,
                                                                interrupts::Kind kind,
                                                                const std::string& interrupt_id) {
  if (state.interrupts.empty()) {
    return RuntimeError{Refusal::conflict, "nothing to resume: nothing waits on this thread now",
                        "superseded", json{{"open_interrupt_id", nullptr}}};
  }
  const auto& open = state.interrupts.back().interrupt;
  const auto open_id = open.value("interrupt_id", std::string());
  const auto superseded = [&] {
    return RuntimeError{
        Refusal::conflict,
        "this decision is for a request that is no longer open: " + interrupts::waiting_words(open),
        "superseded", json{{"open_interrupt_id", open_id}}};
  };
  if (open_id != interrupt_id) return superseded();
  if (const auto approval = value.find("approval_id");
      approval != value.end() && !approval->is_null() &&
      *approval != open.value("approval_id", json())) {
    return superseded();
  }
  if (interrupts::kind_of(open) != kind) {
    return RuntimeError{Refusal::unprocessable,
                        "this is an answer to a " + std::string(interrupts::name(kind)) + ", but " +
                            interrupts::waiting_words(open),
                        "invalid"};
  }
  // The call runs as it was shown or not at all.
  if (interrupts::is_mcp_call(open) && value.value("type", std::string()) == "edit") {
    return RuntimeError{Refusal::unprocessable,
                        "an MCP tool call cannot be edited: allow it or deny it", "invalid"};
  }
  auto taken = std::move(state.interrupts.back());
  state.interrupts.pop_back();
  return taken;
}

Result<Done, RuntimeError> AgentRuntime::record_decision(const RunRequest& request,
                                                         const ThreadState& state,
                                                         const OpenInterrupt& answered,
                                                         Control& control) {
  const auto& value = std::get<json>(request.input);
  const auto& interrupt = answered.interrupt;
  const bool approval = interrupts::kind_of(interrupt) == interrupts::Kind::approval;
  // Held while the thread is written, so that a reset in between wins.
  std::lock_guard lock(control.save_mutex);
  if (control.discarded) {
    return RuntimeError{Refusal::conflict, "the conversation was reset", "superseded",
                        json{{"open_interrupt_id", nullptr}}};
  }
  auto written = db_.write([&](storage::Connection& c) -> Result<Done, gates::DecisionError> {
    auto decider = gates::signed_in_decider(c);
    if (!decider) return std::move(decider).error();
    if (!approval) return Done{};  // a question or a command: taken off when the run saves
    const auto approval_id = interrupt.value("approval_id", std::string());
    if (!approval_id.empty()) {
      gates::Ask ask;
      ask.road = gates::Road::conversation;
      if (!request.key.project.empty()) ask.project = request.key.project;
      ask.gate = interrupt.value("phase", std::string());
      ask.approval_id = approval_id;
      if (const auto role = value.find("role"); role != value.end() && role->is_string()) {
        ask.role = role->get<std::string>();
      }
      const bool approved = value.value("approved", false);
      ask.verdict = approved ? gates::Verdict::approve : gates::Verdict::send_back;
      if (const auto feedback = value.find("feedback");
          !approved && feedback != value.end() && feedback->is_string()) {
        const auto trimmed = text::trim(feedback->get_ref<const std::string&>());
        if (!trimmed.empty()) ask.notes = std::string(trimmed);
      }
      auto decided = gates::decide(c, ask);
      if (!decided) return std::move(decided).error();
    }
    auto saved = thread_store::write(c, state, {});
    if (!saved) return gates::DecisionError(std::move(saved).error());
    return Done{};
  });
  if (!written) {
    const auto& error = written.error();
    static constexpr std::pair<gates::Refused, Refusal> kKinds[] = {
        {gates::Refused::not_signed_in, Refusal::not_signed_in},
        {gates::Refused::forbidden, Refusal::forbidden},
        {gates::Refused::not_found, Refusal::not_found},
        {gates::Refused::conflict, Refusal::conflict},
        {gates::Refused::malformed, Refusal::invalid},
        {gates::Refused::invalid, Refusal::unprocessable},
    };
    for (const auto& [from, to] : kKinds) {
      if (error.kind == from) return RuntimeError{to, error.detail, error.code};
    }
    logging::info("kestrova-backend cannot record a decision: " + logging::sanitize(error.detail));
    return unavailable();
  }
  return Done{};
}

void AgentRuntime::start(std::shared_ptr<PendingRun> run, std::shared_ptr<EventSink> events) {
  tasks_->run([run = std::move(run), sink = std::move(events)] {
    try {
      Runner::run(*run, *sink);
    } catch (const std::exception&) {
      // The text may quote outside input; the log gets none of it.
      logging::info("kestrova-backend agent run failed");
    }
    sink->close();
  });
}

Result<json, RuntimeError> AgentRuntime::history(const ThreadKey& key) {
  auto state = thread_store::load(db_, key);
  if (!state) return unavailable();
  auto messages = json::array();
  for (const auto& message : state->messages) {
    messages.push_back({{"role", message.role}, {"id", message.id}, {"content", message.content}});
  }
  auto open = json::array();
  for (const auto& interrupt : state->interrupts) open.push_back(interrupt.interrupt);
  const auto provider = providers_(key.project);
  return json{{"messages", std::move(messages)},
              {"budget", state->budget.to_json()},
              {"interrupts", std::move(open)},
              {"provider", {{"provider", provider->id()}, {"model", provider->model()}}}};
}

Result<json, RuntimeError> AgentRuntime::status(const ThreadKey& key, std::size_t tail) {
  auto state = thread_store::load(db_, key);
  if (!state) return unavailable();
  const auto& budget = state->budget;
  const auto provider = providers_(key.project);
  json answer{
      {"thread_id", key.thread_id},
      {"provider", {{"provider", provider->id()}, {"model", provider->model()}}},
      {"tokens",
       {{"in", budget.input_tokens},
        {"out", budget.output_tokens},
        {"total", budget.input_tokens + budget.output_tokens},
        {"cache_read", budget.cache_read_tokens},
        {"cache_creation", budget.cache_creation_tokens}}},
      {"cost_usd", budget.cost_usd},
      {"turns", state->turns},
  };
  {
    std::lock_guard lock(mutex_);
    answer["running"] = active_.contains(key);
  }
  if (!state->recent.empty()) answer["last_event"] = state->recent.back().event;
  auto blocked = json::array();
  for (const auto& open : state->interrupts) {
    const auto& interrupt = open.interrupt;
    const auto kind = interrupts::kind_of(interrupt);
    if (kind == interrupts::Kind::approval && !answer.contains("gate")) {
      answer["gate"] = {{"kind", "approval"},
                        {"phase", interrupt.value("phase", json())},
                        {"summary", interrupt.value("summary", json())}};
    } else if (kind == interrupts::Kind::shell) {
      blocked.push_back({{"tool", interrupt.value("tool", std::string("run_shell"))},
                         {"tool_id", interrupt.value("tool_call_id", json())},
                         {"preview", interrupt.value("command", json(""))}});
    }
  }
  answer["blocked"] = std::move(blocked);
  auto recent = json::array();
  const auto& events = state->recent;
  for (auto i = events.size() - std::min(tail, events.size()); i < events.size(); ++i) {
    recent.push_back({{"ts", events[i].ts}, {"event", events[i].event}});
  }
  answer["recent"] = std::move(recent);
  return answer;
}

Result<Done, RuntimeError> AgentRuntime::reset(const ThreadKey& key) {
  std::shared_ptr<Control> running;
  {
    std::lock_guard lock(mutex_);
    if (const auto it = active_.find(key); it != active_.end()) {
      running = it->second;
      // The thread is free at once; the stopped run can no longer save anything.
      active_.erase(it);
    }
  }
  if (running) {
    std::lock_guard lock(running->save_mutex);
    running->discarded = true;
    running->cancel = true;
  }
  if (!thread_store::clear(db_, key)) return unavailable();
  return Done{};
}

}  // namespace kestrova::agent

namespace kestrova::agent {

std::shared_ptr<AgentRuntime> make_runtime_from_environment(
    storage::Database& db, std::shared_ptr<secrets::SecretStore> secret_store,
    std::shared_ptr<mcp::ClientPool> mcp_servers) {
  auto chooser = std::make_shared<ProviderChooser>(db, std::move(secret_store));
  auto runtime = std::make_shared<AgentRuntime>(
      db, [chooser](const std::string& project) { return chooser->choose(project); },
      options_from_environment());
  runtime->use_mcp(std::move(mcp_servers));
  return runtime;
}

}  // namespace kestrova::agent
