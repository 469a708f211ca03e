#include "agent/model/model_turn.hpp"

#include <algorithm>

#include "agent/model/context_window.hpp"
#include "agent/model/phase_prompts.hpp"
#include "agent/providers/model_client.hpp"
#include "agent/tokens.hpp"
#include "agent/tools/mcp_call.hpp"
#include "agent/tools/schemas.hpp"
#include "gates/decision_rules.hpp"
#include "util/json.hpp"
#include "util/random.hpp"

namespace kestrova::agent::model {
namespace {

using nlohmann::json;
using tools::check_arguments;
using tools::kAskQuestion;
using tools::kRequestApproval;
using tools::kRunCodeScan;
using tools::kRunCveScan;
using tools::kRunShell;
using tools::tool_definitions;

constexpr const char* kInterrupted =
    "Not carried out: the turn was stopped before this call finished. Check the project's state "
    "before relying on it.";

constexpr const char* kSummaryInstructions =
    "You summarise the earlier part of a software project conversation between a user and an "
    "AI agent so that the agent can go on without it. Keep every decision, requirement, file "
    "written or changed, command run and its outcome, approval given or refused, and open "
    "question. Be concise and factual; write in the language of the conversation. Answer with "
    "the summary only.";
// The room kept under the trim budget for the summary that takes the dropped turns' place.
constexpr std::int64_t kSummaryTokens = 1024;

// The model for summaries: the settings' summary model when the main model's provider serves
// it ("model" or "provider:model"), else the main model.
std::string summary_model_for(const providers::Endpoint& endpoint, const std::string& chosen) {
  if (chosen.empty()) return endpoint.model;
  const auto colon = chosen.find(':');
  if (colon == std::string::npos) return chosen;
  if (chosen.substr(0, colon) != endpoint.provider) return endpoint.model;
  const auto model = chosen.substr(colon + 1);
  return model.empty() ? endpoint.model : model;
}

// Anthropic refuses a request that asks a model it does not compact for to compact.
bool compaction_refused(const std::string& failure) {
  return failure.find("(400)") != std::string::npos &&
         (failure.find("context_management") != std::string::npos ||
          failure.find("compact") != std::string::npos);
}

}  // namespace

ModelTurn::ModelTurn(const providers::Endpoint& endpoint, const ModelOptions& options,
                     std::optional<prices::Price> price, const TurnContext& context)
    : endpoint_(endpoint),
      options_(options),
      price_(price),
      input_(context.input),
      language_(context.language),
      has_project_(context.has_project),
      project_(context.project),
      state_(context.state),
      stream_text_(context.stream_text),
      stopped_(context.stopped),
      mcp_offers_(context.mcp_offers),
      code_scan_(context.code_scan) {}

json& ModelTurn::memory() {
  if (!state_.is_object()) state_ = json::object();
  auto& memory = state_["model"];
  if (!memory.is_object()) memory = json::object();
  if (!memory["conversation"].is_array()) memory["conversation"] = json::array();
  if (!memory["pending"].is_array()) memory["pending"] = json::array();
  return memory;
}

std::optional<Step> ModelTurn::next(const ToolOutcome* last) {
  if (!started_) {
    started_ = true;
    start();
  }
  if (running_ && last) {
    // The run loop's preview is what the model reads: a file's lines, a listing, a verdict.
    const bool scan = last->tool == kRunCveScan || last->tool == kRunCodeScan;
    if (scan) memory()["last_scan"] = json::parse(last->preview, nullptr, false);
    if (last->tool == kRunCveScan && last->ok && code_scan_ && !reviewing_) {
      // With the AI code scan on, the code review follows every dependency scan; the model
      // hears the verdict of both as the answer to its call.
      reviewing_ = true;
      return UseTool{kRunCodeScan, json::object()};
    }
    reviewing_ = false;
    answer(*running_, last->preview, !last->ok);
    running_.reset();
  }
  while (true) {
    if (!queued_.empty()) {
      auto step = std::move(queued_.front());
      queued_.pop_front();
      return step;
    }
    if (finished_ || stopped_()) return std::nullopt;
    if (!pending().empty()) {
      const json call = pending().front();  // answering it takes it off the list
      if (auto step = dispatch(call)) return step;
      continue;
    }
    // Every call is answered: the model speaks next, unless its last answer ended the turn.
    const auto& said = conversation();
    if (!said.empty() && string_field(said.back(), "role") == "assistant") return std::nullopt;
    if (auto step = ask_model()) return step;
  }
}

void ModelTurn::start() {
  memory();
  if (const auto* user = std::get_if<UserText>(&input_)) {
    close_leftovers();
    const auto text =
        user->text.empty() ? std::string("(The user sent files without a message.)") : user->text;
    conversation().push_back({{"role", "user"}, {"text", text}});
    if (has_project_ && !memory().contains("phase")) {
      memory()["phase"] = kFirstPhase;
      queued_.push_back(Progress{"intake", "approved"});
      queued_.push_back(Progress{"intake_brief", "approved"});
      queued_.push_back(Progress{kFirstPhase, "in_progress"});
    }
    return;
  }
  take_decision(std::get<Decision>(input_));
}

// Calls of an earlier turn that never got their answer (it was stopped half-way): each needs
// a result before the model may speak again.
void ModelTurn::close_leftovers() {
  while (!pending().empty()) answer(string_field(pending().front(), "id"), kInterrupted, true);
}

void ModelTurn::take_decision(const Decision& decision) {
  const auto id = string_field(decision.context, "tool_call_id");
  const auto tool = string_field(decision.context, "tool");
  const bool ours =
      !id.empty() && !pending().empty() && string_field(pending().front(), "id") == id;
  if (!ours) {
    // A decision on something this agent did not ask (the offline agent's card, before a model
    // was set up): the model hears it as words from the user.
    close_leftovers();
    conversation().push_back({{"role", "user"}, {"text", decision.value.dump()}});
    return;
  }
  const auto& value = decision.value;
  if (tools::is_mcp_tool(tool)) {
    const auto& ran = decision.tool;
    if (!ran || ran->denied) {
      answer(id, "The user denied this call; nothing was sent to the MCP server.", true);
    } else {
      answer(id, ran->preview, !ran->ok);
    }
  } else if (tool == kRunShell) {
    const auto& ran = decision.tool;
    if (!ran || ran->denied) {
      answer(id, "The user denied this command; it did not run.", true);
    } else if (ran->exit_code) {
      answer(id, "Exit code " + std::to_string(*ran->exit_code) + ".\n" + ran->preview,
             *ran->exit_code != 0);
    } else {
      answer(id, ran->preview, true);
    }
  } else if (tool == kAskQuestion) {
    answer(id, "The user answered: " + string_field(value, "text"), false);
  } else if (tool == kRequestApproval) {
    const auto phase = string_field(decision.interrupt, "phase");
    if (value.value("approved", false)) {
      const auto before = this->phase();
      approved(phase);
      std::string text = "Approved: the \"" + phase + "\" phase is done.";
      if (before == phase) {
        text += this->phase() == kDone ? " The pipeline is complete."
                                       : " The pipeline moved on to \"" + this->phase() + "\".";
      }
      answer(id, text, false);
    } else {
      queued_.push_back(Progress{phase, "in_progress"});
      const auto feedback = string_field(value, "feedback");
      answer(id,
             "The user requested changes" + (feedback.empty() ? "." : ": " + feedback) +
                 "\nRevise accordingly, then call request_approval again.",
             false);
    }
  } else {
    answer(id, "Error: no decision was expected for this call.", true);
  }
}

void ModelTurn::approved(const std::string& phase) {
  queued_.push_back(Progress{phase, "approved"});
  if (phase != this->phase()) return;  // an earlier phase approved again moves nothing
  const auto next = next_phase(phase);
  memory()["phase"] = next;
  if (next != kDone) queued_.push_back(Progress{next, "in_progress"});
}

void ModelTurn::answer(const std::string& id, std::string content, bool error) {
  auto& calls = pending();
  if (!calls.empty() && string_field(calls.front(), "id") == id) calls.erase(calls.begin());
  conversation().push_back({{"role", "tool"},
                            {"tool_call_id", id},
                            {"content", std::move(content)},
                            {"is_error", error}});
}

std::optional<Step> ModelTurn::dispatch_mcp(const McpOffer& offer, const json& call) {
  const auto id = string_field(call, "id");
  const auto text = string_field(call, "arguments");
  auto args = json::parse(text.empty() ? std::string("{}") : text, nullptr, false);
  if (!args.is_object()) {
    answer(id,
           "Error: the arguments of " + offer.name +
               " are not a JSON object. Call it again with one JSON object that fits its schema.",
           true);
    return std::nullopt;
  }
  // Like a command, it waits for the user; the decision brings the answer in the next run.
  return UseTool{offer.name, std::move(args), {{"tool_call_id", id}, {"tool", offer.name}},
                 offer.target};
}

std::optional<Step> ModelTurn::dispatch(const json& call) {
  const auto id = string_field(call, "id");
  const auto name = string_field(call, "name");
  if (tools::is_mcp_tool(name)) {
    const auto& offers = mcp_offers_();
    const auto offer = std::find_if(offers.begin(), offers.end(),
                                    [&](const McpOffer& candidate) { return candidate.name == name; });
    if (offer != offers.end()) return dispatch_mcp(*offer, call);
  }
  auto args = check_arguments(name, string_field(call, "arguments"));
  if (!args) {
    // The model hears what was wrong and the turn goes on.
    answer(id, "Error: " + args.error().message, true);
    return std::nullopt;
  }
  const json context{{"tool_call_id", id}, {"tool", name}};
  if (name == kRunShell) return UseTool{name, std::move(args.value()), context};
  if (name == kAskQuestion) {
    auto placeholder = string_field(*args, "placeholder");
    if (placeholder.empty()) {
      placeholder = language_ == "es" ? "Escribe tu respuesta…" : "Type your answer…";
    }
    return Pause{{{"kind", "question"},
                  {"phase", phase().empty() ? "discovery" : phase()},
                  {"question", string_field(*args, "question")},
                  {"placeholder", placeholder}},
                 context};
  }
  if (name == kRequestApproval) {
    const auto gate = string_field(*args, "phase");
    const std::string role(gates::default_role(gate));
    json interrupt{{"kind", "approval"},
                   {"phase", gate},
                   {"summary", string_field(*args, "summary")},
                   {"required_role", role},
                   {"assignee_role", role},
                   {"artifact_paths", args->value("artifact_paths", json::array())}};
    // The security card shows the verdict of the scan it is about.
    if (const auto scan = memory().find("last_scan");
        gate == "security" && scan != memory().end() && scan->is_object()) {
      interrupt["verdict"] = *scan;
    }
    queued_.push_back(Pause{std::move(interrupt), context});
    return Progress{gate, "in_review"};
  }
  running_ = id;
  return UseTool{name, std::move(args.value())};
}

std::optional<Step> ModelTurn::ask_model() {
  if (calls_ >= options_.max_calls_per_turn) {
    finished_ = true;
    return Fail{"The agent paused after " + std::to_string(calls_) +
                " model calls in one turn. Send a message to let it go on."};
  }
  ++calls_;
  providers::ModelRequest request;
  request.system = system_prompt({phase(), language_, has_project_, project_});
  if (has_project_) {
    request.tools = tool_definitions();
    for (const auto& offer : mcp_offers_()) request.tools.push_back(offer.definition);
  }
  // Anthropic compacts on its side, for the models it does that for; every other model, and one
  // that refused, gets the conversation trimmed here.
  const bool server_compacts = endpoint_.protocol == providers::Protocol::anthropic &&
                               memory().value("uncompacted_model", "") != endpoint_.model;
  if (server_compacts) {
    request.compaction_trigger = options_.context.compaction_trigger;
  } else {
    fit_context(request);
  }
  request.conversation = conversation();
  auto sent_entries = conversation().size();
  providers::ReplyListener listener;
  listener.on_text = [this](std::string_view text) {
    if (stream_text_) stream_text_(text);
  };
  auto reply = providers::ask_model(endpoint_, request, listener, stopped_, options_.client);
  if (!reply && server_compacts && compaction_refused(reply.error().message)) {
    memory()["uncompacted_model"] = endpoint_.model;
    request.compaction_trigger = 0;
    fit_context(request);
    request.conversation = conversation();
    sent_entries = conversation().size();
    reply = providers::ask_model(endpoint_, request, listener, stopped_, options_.client);
  }
  if (!reply) {
    finished_ = true;
    if (reply.error().stopped) return std::nullopt;
    return Fail{reply.error().message};
  }
  // Kept only once whole: a cut answer leaves the conversation as it was.
  auto calls = json::array();
  for (const auto& call : reply->tool_calls) {
    // Some compatible servers send calls without ids; the answers need one to refer to.
    calls.push_back({{"id", call.id.empty() ? "call_" + random::token(12) : call.id},
                     {"name", call.name},
                     {"arguments", call.arguments}});
  }
  json said{{"role", "assistant"}, {"text", reply->text}, {"tool_calls", calls}};
  if (reply->compaction) {
    take_compaction(*reply->compaction, said);
  } else {
    memory()["context"] = {{"reported", reply->usage.input_tokens + reply->usage.cache_read_tokens +
                                            reply->usage.cache_write_tokens},
                           {"entries", sent_entries}};
  }
  conversation().push_back(std::move(said));
  pending() = calls;
  Spend spend{reply->usage.input_tokens, reply->usage.output_tokens, reply->usage.cache_read_tokens,
              reply->usage.cache_write_tokens, 0};
  if (price_) spend.cost_usd = prices::cost_of(spend, *price_);
  return spend;
}

// What the prompt weighs: the provider's count for what it was last sent, plus an estimate of
// what was added since; the estimate of everything when there is no count (or it is stale).
std::int64_t ModelTurn::measure(const providers::ModelRequest& request) {
  const auto& said = conversation();
  std::int64_t estimated =
      tokens::estimate(request.system.size() + dump_json(request.tools).size());
  for (const auto& entry : said) estimated += estimate_tokens(entry);
  const auto& last = memory().value("context", json::object());
  const auto reported = last.value("reported", std::int64_t{0});
  const auto entries = last.value("entries", std::size_t{0});
  if (reported <= 0 || entries > said.size()) return estimated;
  auto measured = reported;
  for (auto i = entries; i < said.size(); ++i) measured += estimate_tokens(said[i]);
  return std::max(measured, estimated);
}

void ModelTurn::fit_context(const providers::ModelRequest& request) {
  const auto budget = options_.context.trim_max;
  const auto measured = measure(request);
  if (measured <= budget) return;
  const auto target = budget - std::min(kSummaryTokens, budget / 8);
  const auto cut = trim_point(conversation(), measured, target);
  if (cut == 0) return;
  auto& said = conversation();
  const json dropped(said.begin(), said.begin() + static_cast<std::ptrdiff_t>(cut));
  const auto summary = summarise(dropped);
  if (stopped_()) return;  // the run ends here: the turns stay for the next one to summarise
  const auto text =
      summary ? "Summary of the earlier conversation (shortened to fit the model's context):\n" +
                    *summary
              : "(" + std::to_string(cut) +
                    " earlier messages of this conversation were left out to fit the model's "
                    "context.)";
  said.erase(said.begin(), said.begin() + static_cast<std::ptrdiff_t>(cut));
  said.insert(said.begin(), json{{"role", "user"}, {"text", text}});
  memory().erase("context");
}

std::optional<std::string> ModelTurn::summarise(const json& entries) {
  auto endpoint = endpoint_;
  endpoint.model = summary_model_for(endpoint_, options_.summary_model);
  providers::ModelRequest request;
  request.system = kSummaryInstructions;
  request.conversation = json::array({{{"role", "user"}, {"text", transcript(entries)}}});
  request.max_tokens = static_cast<int>(kSummaryTokens);
  auto reply = providers::ask_model(endpoint, request, {}, stopped_, options_.client);
  // Without a summary the turns are left out all the same: the request must fit.
  if (!reply || reply->text.empty()) return std::nullopt;
  Spend spend{reply->usage.input_tokens, reply->usage.output_tokens, reply->usage.cache_read_tokens,
              reply->usage.cache_write_tokens, 0};
  if (const auto price = prices::price_of(endpoint.provider, endpoint.model)) {
    spend.cost_usd = prices::cost_of(spend, *price);
  }
  queued_.push_back(spend);
  return reply->text;
}

// The server summarised everything before this answer and reads nothing before the summary
// again: only the summary is kept, so that what is stored and sent stops growing.
void ModelTurn::take_compaction(const std::string& summary, json& answer) {
  answer["compaction"] = summary;
  // A request starts with the user; the server skips this line as it does all before the summary.
  conversation() =
      json::array({{{"role", "user"}, {"text", "(The conversation so far is summarised below.)"}}});
  memory().erase("context");
}

}  // namespace kestrova::agent::model
