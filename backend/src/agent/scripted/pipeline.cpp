#include "agent/scripted/pipeline.hpp"

#include <filesystem>

#include "agent/scripted/documents.hpp"
#include "agent/scripted/texts.hpp"
#include "agent/tools/confined_files.hpp"
#include "agent/tools/run_shell.hpp"
#include "projects/prd_import.hpp"
#include "util/json.hpp"
#include "util/random.hpp"
#include "util/text.hpp"

namespace kestrova::agent::scripted {

struct DocPhase {
  const char* phase;
  const char* path;
  const char* doc_key;
  std::string (*write)(const Brief&);
};

namespace {

using nlohmann::json;

// Marks the security approval whose verdict comes from the scan run just before it.
constexpr const char* kFromScan = "verdict_from_scan";

constexpr const char* kStarterPath = "docs/getting-started.md";

const DocPhase kDocPhases[] = {
    // The PRD is the one file that PRD imports write too.
    {"prd", kestrova::projects::kPrdPath, "doc_prd", prd_document},
    {"ux_design", "_bmad-output/planning-artifacts/ux-design.md", "doc_ux", ux_document},
    {"architecture", "_bmad-output/planning-artifacts/architecture.md", "doc_architecture",
     architecture_document},
    {"epics_and_stories", "_bmad-output/planning-artifacts/stories.md", "doc_stories",
     stories_document},
    // The code phase closes with QA: the check the user allowed, written down for review.
    {"story_development", "_bmad-output/implementation-artifacts/qa-report.md", "doc_qa",
     qa_report},
};

enum DocIndex { kPrd, kUx, kArchitecture, kStories, kQa };

const DocPhase* doc_phase(const std::string& phase) {
  for (const auto& entry : kDocPhases) {
    if (phase == entry.phase) return &entry;
  }
  return nullptr;
}

Brief brief(const json& state, const std::string& phase) {
  Brief brief{string_field(state, "idea"),
              string_field(state, "answer"),
              {},
              string_field(state, "checks")};
  const auto feedback = state.value("feedback", json::object());
  if (feedback.is_object() && feedback.contains(phase) && feedback[phase].is_array()) {
    for (const auto& item : feedback[phase]) {
      if (item.is_string()) brief.feedback.push_back(item.get<std::string>());
    }
  }
  return brief;
}

std::string review_summary(const Plan& plan, const DocPhase& doc, const json& state) {
  const auto doc_name = plan.say(doc.doc_key);
  const auto title = title_of(string_field(state, "idea"));
  const bool kept = string_field(state, "kept") == doc.phase;
  return plan.say(kept ? "review_summary_kept" : "review_summary",
                  {{"doc", doc_name}, {"path", doc.path}, {"title", title}});
}

// An answer that adds nothing ("nothing", "none", "nada", …): the document goes up as it is.
bool adds_nothing(const std::string& answer) {
  std::string word(text::trim(answer));
  while (!word.empty() && (word.back() == '.' || word.back() == '!')) word.pop_back();
  for (auto& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const char* const kNothing[] = {"",     "-",   "no",   "none",    "nothing",
                                         "nope", "n/a", "nada", "ninguno", "ninguna"};
  for (const char* nothing : kNothing) {
    if (word == nothing) return true;
  }
  return false;
}

// The QA check to propose: the project's own tests when it names them, else what changed in
// the working tree (or the folder's contents outside a repository).
std::string qa_command(const std::filesystem::path& root) {
  namespace confined = tools::confined;
  if (!root.empty()) {
    if (auto manifest = confined::read_text(root, "package.json"); manifest && *manifest) {
      const auto parsed = json::parse(**manifest, nullptr, false);
      if (parsed.is_object() && parsed.value("scripts", json::object()).is_object() &&
          parsed["scripts"].contains("test")) {
        return "npm test";
      }
    }
    if (auto makefile = confined::read_text(root, "Makefile"); makefile && *makefile) {
      if (makefile->value().starts_with("test:") ||
          makefile->value().find("\ntest:") != std::string::npos) {
        return "make test";
      }
    }
    std::error_code error;
    if (!std::filesystem::exists(root / ".git", error)) return "ls -la";
  }
  return "git status --short";
}

// What the check did, as the QA report lists it.
std::string check_line(const std::string& command, const Decision& decision) {
  std::string outcome;
  if (!decision.tool || decision.tool->denied) {
    outcome = "not run (denied)";
  } else if (decision.tool->exit_code == 0) {
    outcome = "passed (exit code 0)";
  } else {
    outcome = "failed (exit code " + std::to_string(decision.tool->exit_code.value_or(-1)) + ")";
  }
  return "- `" + command + "`: " + outcome;
}

}  // namespace

// The text of the phase's document when someone other than this agent wrote it (imported, put
// there by hand, or edited since our last write); nothing when it is missing or ours.
std::optional<std::string> Pipeline::users_document(const char* path) {
  if (context_.project_root.empty()) return std::nullopt;
  auto text = tools::confined::read_text(context_.project_root, path);
  if (!text || !*text) return std::nullopt;
  const auto written = state().value("written", json::object());
  if (written.is_object() && written.value(path, std::string()) == random::sha256_hex(**text)) {
    return std::nullopt;
  }
  return std::move(**text);
}

// Writes the phase's document; what the write completes (`done`) is recorded only once it
// succeeded, then the document goes up for review. A document the user wrote is built on:
// kept whole, with the conversation's notes after it, or left untouched when there are none.
void Pipeline::write_document(const DocPhase& doc, std::vector<Progress> done) {
  const auto brief_of_phase = brief(state(), doc.phase);
  state().erase("kept");
  if (auto theirs = users_document(doc.path)) {
    std::vector<std::string> notes;
    if (std::string(doc.phase) == "prd" && !adds_nothing(brief_of_phase.answer)) {
      notes.push_back(brief_of_phase.answer);
    }
    for (const auto& item : brief_of_phase.feedback) notes.push_back(item);
    if (notes.empty()) {
      plan_.text(plan_.say("document_kept", {{"doc", plan_.say(doc.doc_key)}, {"path", doc.path}}));
      state()["kept"] = doc.phase;
    } else {
      plan_.text(
          plan_.say("document_built_on", {{"doc", plan_.say(doc.doc_key)}, {"path", doc.path}}));
      const auto content = with_conversation_notes(*theirs, notes);
      state()["written"][doc.path] = random::sha256_hex(content);
      plan_.push(UseTool{"write_file", {{"path", doc.path}, {"content", content}}});
    }
  } else {
    const auto content = doc.write(brief_of_phase);
    state()["written"][doc.path] = random::sha256_hex(content);
    plan_.push(UseTool{"write_file", {{"path", doc.path}, {"content", content}}});
  }
  for (auto& step : done) plan_.push(std::move(step));
  plan_.push(Progress{doc.phase, "in_review"});
  plan_.text(plan_.say("ready", {{"doc", plan_.say(doc.doc_key)}}));
  plan_.push(Pause{approval(doc.phase, review_summary(plan_, doc, state()), {doc.path}),
                   {{"flow", "pipeline"}}});
  state()["phase"] = doc.phase;
  state()["step"] = "review";
}

void Pipeline::on_message(const std::string& message) {
  if (!context_.has_project) {
    plan_.text(plan_.say("no_project"));
    return;
  }
  if (!state().contains("phase")) {
    start(message);
    return;
  }
  const auto step = string_field(state(), "step");
  const bool card_open = context_.open_interrupt;
  if (step == "question") {
    // Without its card (a write after the answer failed), this message is the answer.
    if (card_open) {
      plan_.text(plan_.say("question_hint"));
    } else {
      answer_question(message);
    }
  } else if (step == "review" && !card_open) {
    reopen_review();
  } else if (step == "shell") {
    plan_.text(plan_.say("shell_hint"));
  } else if (step == "done") {
    plan_.text(plan_.say("all_done"));
  } else {
    plan_.text(plan_.say("phase_hint", {{"phase", string_field(state(), "phase")}}));
  }
}

// The first message of a project's thread. A new project's brief is the description typed at
// creation (else this message); a taken-over one is read before anything is asked.
void Pipeline::start(const std::string& message) {
  const auto& project = context_.project;
  const auto& description = project.description;
  plan_.push(Progress{"intake", "approved"});
  plan_.push(Progress{"intake_brief", "approved"});
  plan_.push(Progress{"prd", "in_progress"});
  if (auto prd = users_document(kDocPhases[kPrd].path)) {
    build_on_prd(*prd);
    return;
  }
  if (project.taken_over) {
    state() = {{"phase", "prd"}, {"step", "question"}, {"idea", description}};
    plan_.text(plan_.say("takeover_intro"));
    plan_.push(UseTool{"list_files", {{"path", "."}}});
    survey_ = true;
    ask_question(plan_.say("takeover_question"));
    return;
  }
  const auto idea = description.empty() ? message : description;
  state() = {{"phase", "prd"}, {"step", "question"}, {"idea", idea}};
  plan_.text(description.empty() ? plan_.say("greeting")
                                 : plan_.say("greeting_brief", {{"idea", description}}));
  ask_question(plan_.say("prd_question"));
}

// A PRD is already there (imported or written by hand): read it, say what it holds, and ask only
// what it leaves open.
void Pipeline::build_on_prd(const std::string& prd) {
  const auto& project = context_.project;
  const auto outline = outline_of(prd);
  const auto idea = !outline.title.empty()         ? outline.title
                    : !project.description.empty() ? project.description
                                                   : project.name;
  state() = {{"phase", "prd"}, {"step", "question"}, {"idea", idea}};
  plan_.text(plan_.say("prd_found_intro", {{"path", kDocPhases[kPrd].path}}));
  plan_.push(UseTool{"read_file", {{"path", kDocPhases[kPrd].path}}});
  std::string sections;
  for (std::size_t i = 0; i < outline.sections.size() && i < 8; ++i) {
    sections += (i == 0 ? "" : ", ") + outline.sections[i];
  }
  if (outline.sections.size() > 8) sections += ", …";
  plan_.text(plan_.say(sections.empty() ? "prd_found_outline_flat" : "prd_found_outline",
                       {{"words", std::to_string(outline.words)},
                        {"sections", sections},
                        {"title", title_of(idea)}}));
  ask_question(plan_.say("prd_found_question"));
}

void Pipeline::ask_question(const std::string& question) {
  plan_.push(Pause{{{"kind", "question"},
                    {"phase", "prd"},
                    {"question", question},
                    {"placeholder", plan_.say("prd_placeholder")}},
                   {{"flow", "pipeline"}}});
}

void Pipeline::answer_question(const std::string& answer) {
  state()["answer"] = answer;
  // A taken-over project without a description or README title goes by its name.
  if (string_field(state(), "idea").empty()) state()["idea"] = context_.project.name;
  plan_.text(plan_.say("drafting", {{"doc", plan_.say("doc_prd")}}));
  write_document(kDocPhases[kPrd]);
}

// The review card of the current phase again: its answer was lost with a failed step.
void Pipeline::reopen_review() {
  const auto phase = string_field(state(), "phase");
  if (const auto* doc = doc_phase(phase)) {
    plan_.push(Pause{approval(doc->phase, review_summary(plan_, *doc, state()), {doc->path}),
                     {{"flow", "pipeline"}}});
  } else if (phase == "security") {
    security_gate();
  } else {
    plan_.text(plan_.say("phase_hint", {{"phase", phase}}));
  }
}

// Scans the project's dependencies, then asks for the security approval with the verdict.
void Pipeline::security_gate() {
  plan_.text(plan_.say("security"));
  plan_.push(UseTool{"run_cve_scan", json::object()});
  // Reviewing code takes a model; the offline agent says so instead of passing it silently.
  if (context_.code_scan) plan_.text(plan_.say("code_scan_needs_model"));
  auto interrupt = approval("security", "", {});
  interrupt[kFromScan] = true;
  plan_.push(Pause{std::move(interrupt), {{"flow", "pipeline"}}});
  state()["phase"] = "security";
  state()["step"] = "review";
}

void Pipeline::on_decision(const Decision& decision) {
  const auto phase = string_field(decision.interrupt, "phase");
  if (decision.value.contains("text")) {  // the PRD question
    answer_question(string_field(decision.value, "text"));
    return;
  }
  if (decision.value.contains("type")) {  // the QA check of the code phase
    plan_.shell_closing(decision);
    const auto ran = tools::approved_command(decision.interrupt, decision.value);
    state()["checks"] =
        check_line(ran.value_or(string_field(decision.interrupt, "command")), decision);
    plan_.text(plan_.say("qa_writing"));
    write_document(kDocPhases[kQa]);
    return;
  }
  if (!approved(decision)) {
    const auto feedback = string_field(decision.value, "feedback");
    if (phase == "security") {
      // Sent back (Fix & re-scan, or a note): remediate what can be raised, scan again.
      plan_.text(plan_.say("security_fixing"));
      plan_.push(UseTool{"run_audit_fix", json::object()});
      security_gate();
      return;
    }
    const auto* doc = doc_phase(phase);
    if (!doc) return;
    state()["feedback"][phase].push_back(feedback);
    plan_.text(plan_.say("revising", {{"doc", plan_.say(doc->doc_key)}}));
    write_document(*doc);
    return;
  }
  if (phase == "prd") {
    next_document(kDocPhases[kUx], {{"prd", "approved"}});
  } else if (phase == "ux_design") {
    next_document(kDocPhases[kArchitecture], {{"ux_design", "approved"}});
  } else if (phase == "architecture") {
    next_document(kDocPhases[kStories], {{"architecture", "approved"}});
  } else if (phase == "epics_and_stories") {
    const auto command = qa_command(context_.project_root);
    plan_.text(plan_.say("coding"));
    plan_.push(UseTool{
        "write_file", {{"path", kStarterPath}, {"content", starter_file(brief(state(), "code"))}}});
    plan_.push(Progress{"epics_and_stories", "approved"});
    plan_.push(Progress{"story_development", "in_progress"});
    plan_.push(UseTool{"run_shell", {{"command", command}}, {{"flow", "pipeline"}}});
    state()["phase"] = "code";
    state()["step"] = "shell";
  } else if (phase == "story_development") {
    plan_.push(Progress{"story_development", "approved"});
    security_gate();
  } else if (phase == "security") {
    plan_.text(plan_.say("pipeline_done"));
    state()["phase"] = "done";
    state()["step"] = "done";
  }
}

void Pipeline::next_document(const DocPhase& doc, std::vector<Progress> done) {
  plan_.text(plan_.say("approved_next", {{"doc", plan_.say(doc.doc_key)}}));
  write_document(doc, std::move(done));
}

bool awaits_verdict(const json& interrupt) {
  return interrupt.contains(kFromScan);
}

// The security approval's summary, written from the scan's verdict.
void with_verdict(json& interrupt, const json& scanned, const std::string& language) {
  interrupt.erase(kFromScan);
  const auto verdict = scanned.is_object() ? scanned : json::object();
  const auto counts = verdict.value("findings", json::object());
  const auto count = [&](const char* key) { return std::to_string(counts.value(key, 0)); };
  const auto floor = verdict.value("severity_floor", std::string("high"));
  const auto say = [&](std::string_view key) {
    return scripted::say(language, key, {{"floor", floor}});
  };
  std::string summary = say("security_summary_title") + "\n\n";
  if (verdict.value("blocked", false)) {
    summary += say("security_summary_blocked");
  } else if (counts.value("total", 0) == 0) {
    summary += say("security_summary_clean");
  } else if (verdict.value("reason", std::string()) == "gate_disabled") {
    summary += say("security_summary_gate_off");
  } else {
    summary += say("security_summary_below_floor");
  }
  summary += "\n\n" + scripted::say(language, "security_summary_table",
                                    {{"critical", count("critical")},
                                     {"high", count("high")},
                                     {"medium", count("medium")},
                                     {"low", count("low")}});
  for (const auto& note : verdict.value("notes", json::array())) {
    if (note.is_string()) summary += "\n> " + note.get<std::string>() + "\n";
  }
  interrupt["summary"] = summary;
  if (verdict.contains("blocked")) interrupt["verdict"] = verdict;
}

}  // namespace kestrova::agent::scripted
