#include "agent/scripted_provider.hpp"

#include <charconv>
#include <deque>

#include "agent/scripted_documents.hpp"
#include "agent/scripted_texts.hpp"
#include "api/projects/prd_import.hpp"
#include "util/text.hpp"

namespace kestrova::agent {
namespace {

using nlohmann::json;
using scripted::say;

constexpr std::size_t kMaxWords = 50000;
constexpr auto kSlowTokenDelay = std::chrono::milliseconds(150);

class ScriptedTurn final : public Turn {
 public:
  explicit ScriptedTurn(std::deque<Step> steps) : steps_(std::move(steps)) {}
  std::optional<Step> next(const ToolOutcome*) override {
    if (steps_.empty()) return std::nullopt;
    auto step = std::move(steps_.front());
    steps_.pop_front();
    return step;
  }

 private:
  std::deque<Step> steps_;
};

std::string string_field(const json& object, const char* key) {
  if (!object.is_object()) return "";
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

std::string required_role_for(const std::string& phase) {
  return phase == "business_signoff" || phase == "deploy_production" ? "business" : "architect";
}

json approval(const std::string& phase, const std::string& summary,
              const std::vector<std::string>& artifacts) {
  const auto role = required_role_for(phase);
  return {{"kind", "approval"},    {"phase", phase},        {"summary", summary},
          {"required_role", role}, {"assignee_role", role}, {"artifact_paths", artifacts}};
}

// A phase of the pipeline that produces a document.
struct DocPhase {
  const char* phase;
  const char* path;
  const char* doc_key;
  std::string (*write)(const scripted::Brief&);
};

const DocPhase kDocPhases[] = {
    // The PRD is the one file that PRD imports write too.
    {"prd", projects::kPrdPath, "doc_prd", scripted::prd_document},
    {"architecture", "_bmad-output/planning-artifacts/architecture.md", "doc_architecture",
     scripted::architecture_document},
    {"epics_and_stories", "_bmad-output/planning-artifacts/stories.md", "doc_stories",
     scripted::stories_document},
};

const DocPhase* doc_phase(const std::string& phase) {
  for (const auto& entry : kDocPhases) {
    if (phase == entry.phase) return &entry;
  }
  return nullptr;
}

constexpr const char* kStarterPath = "docs/getting-started.md";
constexpr const char* kPipelineCommand = "git status --short";
constexpr const char* kTourPath = "_bmad-output/tour.md";

json security_verdict() {
  const json none = {{"total", 0}, {"critical", 0}, {"high", 0}, {"medium", 0}, {"low", 0}};
  return {{"blocked", false},
          {"findings", none},
          {"risk_score", 0},
          {"items", json::array()},
          {"reason", "no_blocking_findings"},
          {"severity_floor", "high"}};
}

class Script {
 public:
  Script(const TurnContext& context) : context_(context), lang_(context.language) {}

  std::deque<Step> steps() {
    if (const auto* user = std::get_if<UserText>(&context_.input)) return on_message(user->text);
    return on_decision(std::get<Decision>(context_.input));
  }

 private:
  void text(std::string words, std::optional<std::chrono::milliseconds> delay = std::nullopt) {
    // Two sayings in a row land in one message: keep them apart as paragraphs.
    if (!steps_.empty() && std::holds_alternative<Say>(steps_.back())) words = "\n\n" + words;
    steps_.push_back(Say{std::move(words), delay});
  }

  std::deque<Step> on_message(const std::string& message) {
    if (message.rfind('/', 0) == 0 && command(message)) return std::move(steps_);
    pipeline_message(message);
    return std::move(steps_);
  }

  // The scenarios. False for an unknown command, which then counts as a plain message.
  bool command(const std::string& message) {
    const auto end = message.find_first_of(" \t\n");
    const auto name = message.substr(0, end);
    // One separator goes; the rest is the argument exactly as typed.
    const std::string rest = end == std::string::npos ? "" : message.substr(end + 1);
    const std::string arg(text::trim(rest));
    if (name == "/help") {
      text(say(lang_, "help"));
    } else if (name == "/echo") {
      if (!rest.empty()) text(rest);
    } else if (name == "/write") {
      write_command(rest);
    } else if (name == "/read") {
      if (arg.empty()) return usage(name, "PATH");
      steps_.push_back(UseTool{"read_file", {{"path", arg}}});
    } else if (name == "/shell") {
      if (arg.empty()) return usage(name, "COMMAND");
      text(say(lang_, "shell_intro", {{"command", arg}}));
      steps_.push_back(UseTool{"run_shell", {{"command", arg}}, {{"flow", "shell"}}});
    } else if (name == "/ask") {
      if (arg.empty()) return usage(name, "QUESTION");
      steps_.push_back(Pause{{{"kind", "question"},
                              {"phase", "discovery"},
                              {"question", arg},
                              {"placeholder", say(lang_, "answer_placeholder")}},
                             {{"flow", "ask"}}});
    } else if (name == "/approve") {
      if (arg.empty()) return usage(name, "PHASE");
      const auto summary = "### Approval needed: " + arg + "\n\nPlease sign off the **" + arg +
                           "** phase.\n\n- Approve to go on\n- Or request changes with a note\n";
      steps_.push_back(Pause{approval(arg, summary, {}), {{"flow", "approve"}}});
    } else if (name == "/slow" || name == "/long") {
      const auto count = parse_count(arg);
      if (!count) {
        text(say(lang_, "usage_number", {{"command", name}, {"max", std::to_string(kMaxWords)}}));
        return true;
      }
      if (name == "/slow") {
        std::string words;
        for (std::size_t i = 1; i <= *count; ++i) {
          words += "word" + std::to_string(i) + (i < *count ? " " : "");
        }
        text(words, kSlowTokenDelay);
      } else {
        text(scripted::long_reply(*count), std::chrono::milliseconds(0));
      }
    } else if (name == "/error") {
      steps_.push_back(Fail{arg.empty() ? "Something went wrong." : arg});
      text(say(lang_, "after_error"));
    } else if (name == "/tour") {
      tour();
    } else {
      return false;
    }
    return true;
  }

  bool usage(const std::string& name, const char* hint) {
    text(say(lang_, "usage_argument", {{"command", name}, {"hint", hint}}));
    return true;
  }

  static std::optional<std::size_t> parse_count(const std::string& arg) {
    std::size_t value = 0;
    const auto* end = arg.data() + arg.size();
    const auto [ptr, ec] = std::from_chars(arg.data(), end, value);
    if (ec != std::errc() || ptr != end || value == 0 || value > kMaxWords) return std::nullopt;
    return value;
  }

  void write_command(const std::string& rest) {
    const auto line_end = rest.find('\n');
    const std::string path(text::trim(rest.substr(0, line_end)));
    if (path.empty()) {
      usage("/write", "PATH");
      return;
    }
    const auto content =
        line_end == std::string::npos ? scripted::generated_file(path) : rest.substr(line_end + 1);
    steps_.push_back(UseTool{"write_file", {{"path", path}, {"content", content}}});
  }

  void tour() {
    text(say(lang_, "tour_intro"));
    steps_.push_back(
        UseTool{"write_file", {{"path", kTourPath}, {"content", scripted::tour_file(false)}}});
    steps_.push_back(UseTool{"read_file", {{"path", kTourPath}}});
    steps_.push_back(
        UseTool{"write_file", {{"path", kTourPath}, {"content", scripted::tour_file(true)}}});
    text(say(lang_, "tour_middle"));
    steps_.push_back(UseTool{"run_shell", {{"command", "ls"}}, {{"flow", "tour"}}});
  }

  std::deque<Step> on_decision(const Decision& decision) {
    const auto flow = string_field(decision.context, "flow");
    const auto phase = string_field(decision.interrupt, "phase");
    if (flow == "ask") {
      text(say(lang_, "you_answered", {{"text", string_field(decision.value, "text")}}));
    } else if (flow == "approve") {
      if (approved(decision)) {
        text(say(lang_, "phase_approved", {{"phase", phase}}));
      } else {
        text(say(lang_, "phase_rejected",
                 {{"phase", phase}, {"feedback", string_field(decision.value, "feedback")}}));
      }
    } else if (flow == "shell") {
      shell_closing(decision);
    } else if (flow == "tour") {
      shell_closing(decision);
      text(say(lang_, "tour_done"));
    } else if (flow == "pipeline") {
      pipeline_decision(decision, phase);
    }
    return std::move(steps_);
  }

  static bool approved(const Decision& decision) {
    const auto it = decision.value.find("approved");
    return it != decision.value.end() && it->is_boolean() && it->get<bool>();
  }

  void shell_closing(const Decision& decision) {
    if (!decision.tool || decision.tool->denied) {
      text(say(lang_, "shell_denied"));
    } else if (decision.tool->exit_code == 0) {
      text(say(lang_, "shell_ok"));
    } else {
      text(say(lang_, "shell_failed",
               {{"code", std::to_string(decision.tool->exit_code.value_or(-1))}}));
    }
  }

  // --- the pipeline ---

  json& state() { return context_.state; }

  scripted::Brief brief(const std::string& phase) {
    scripted::Brief brief{string_field(state(), "idea"), string_field(state(), "answer"), {}};
    const auto feedback = state().value("feedback", json::object());
    if (feedback.is_object() && feedback.contains(phase) && feedback[phase].is_array()) {
      for (const auto& item : feedback[phase]) {
        if (item.is_string()) brief.feedback.push_back(item.get<std::string>());
      }
    }
    return brief;
  }

  void pipeline_message(const std::string& message) {
    if (!context_.has_project) {
      text(say(lang_, "no_project"));
      return;
    }
    if (!state().contains("phase")) {
      state() = {{"phase", "prd"}, {"step", "question"}, {"idea", message}};
      text(say(lang_, "greeting"));
      steps_.push_back(Pause{{{"kind", "question"},
                              {"phase", "prd"},
                              {"question", say(lang_, "prd_question")},
                              {"placeholder", say(lang_, "prd_placeholder")}},
                             {{"flow", "pipeline"}}});
      return;
    }
    const auto step = string_field(state(), "step");
    if (step == "question") {
      text(say(lang_, "question_hint"));
    } else if (step == "shell") {
      text(say(lang_, "shell_hint"));
    } else if (step == "done") {
      text(say(lang_, "all_done"));
    } else {
      text(say(lang_, "phase_hint", {{"phase", string_field(state(), "phase")}}));
    }
  }

  void write_document(const DocPhase& doc) {
    steps_.push_back(
        UseTool{"write_file", {{"path", doc.path}, {"content", doc.write(brief(doc.phase))}}});
    text(say(lang_, "ready", {{"doc", say(lang_, doc.doc_key)}}));
    const auto summary = "### " + say("en", doc.doc_key) + ": " +
                         scripted::title_of(string_field(state(), "idea")) + "\n\nWritten to `" +
                         doc.path +
                         "`.\n\n- Approve to move to the next phase\n"
                         "- Or request changes: I'll revise the document with your note\n";
    steps_.push_back(Pause{approval(doc.phase, summary, {doc.path}), {{"flow", "pipeline"}}});
    state()["phase"] = doc.phase;
    state()["step"] = "review";
  }

  void security_gate() {
    text(say(lang_, "security"));
    auto interrupt = approval(
        "security",
        "### Security gate\n\nNo findings: the scan recorded nothing at or above the **high** "
        "floor.\n\n| Severity | Findings |\n|---|---|\n| Critical | 0 |\n| High | 0 |\n"
        "| Medium | 0 |\n| Low | 0 |\n",
        {});
    interrupt["verdict"] = security_verdict();
    steps_.push_back(Pause{std::move(interrupt), {{"flow", "pipeline"}}});
    state()["phase"] = "security";
    state()["step"] = "review";
  }

  void pipeline_decision(const Decision& decision, const std::string& phase) {
    if (decision.value.contains("text")) {  // the PRD question
      state()["answer"] = string_field(decision.value, "text");
      text(say(lang_, "drafting", {{"doc", say(lang_, "doc_prd")}}));
      write_document(kDocPhases[0]);
      return;
    }
    if (decision.value.contains("type")) {  // the proposed command of the code phase
      shell_closing(decision);
      security_gate();
      return;
    }
    if (!approved(decision)) {
      const auto feedback = string_field(decision.value, "feedback");
      if (phase == "security") {
        text(say(lang_, "security_again", {{"feedback", feedback}}));
        security_gate();
        return;
      }
      const auto* doc = doc_phase(phase);
      if (!doc) return;
      state()["feedback"][phase].push_back(feedback);
      text(say(lang_, "revising", {{"doc", say(lang_, doc->doc_key)}}));
      write_document(*doc);
      return;
    }
    if (phase == "prd" || phase == "architecture") {
      const auto& next = phase == "prd" ? kDocPhases[1] : kDocPhases[2];
      text(say(lang_, "approved_next", {{"doc", say(lang_, next.doc_key)}}));
      write_document(next);
    } else if (phase == "epics_and_stories") {
      text(say(lang_, "coding"));
      steps_.push_back(
          UseTool{"write_file",
                  {{"path", kStarterPath}, {"content", scripted::starter_file(brief("code"))}}});
      steps_.push_back(
          UseTool{"run_shell", {{"command", kPipelineCommand}}, {{"flow", "pipeline"}}});
      state()["phase"] = "code";
      state()["step"] = "shell";
    } else if (phase == "security") {
      text(say(lang_, "pipeline_done"));
      state()["phase"] = "done";
      state()["step"] = "done";
    }
  }

  const TurnContext& context_;
  std::string lang_;
  std::deque<Step> steps_;
};

class ScriptedProvider final : public Provider {
 public:
  std::string_view id() const override { return "scripted"; }
  std::string_view model() const override { return "scripted"; }
  std::unique_ptr<Turn> begin(const TurnContext& context) override {
    return std::make_unique<ScriptedTurn>(Script(context).steps());
  }
};

}  // namespace

std::unique_ptr<Provider> make_scripted_provider() {
  return std::make_unique<ScriptedProvider>();
}

}  // namespace kestrova::agent
