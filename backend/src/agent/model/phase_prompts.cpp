#include "agent/model/phase_prompts.hpp"

#include <array>

namespace kestrova::agent::model {
namespace {

struct Phase {
  const char* id;
  const char* title;
  const char* brief;  // what to do in it
};

constexpr std::array kPipeline{
    Phase{"prd", "Product requirements (PRD)",
          "Understand what the user wants built. Ask what you cannot infer (who it is for, the "
          "problem, what must be in the first version) with ask_question, one question at a "
          "time and only when the answer changes the document. Then write the PRD to "
          "`_bmad-output/planning-artifacts/prd.md`: goals, users, functional and non-functional "
          "requirements, scope and out of scope, open questions. Then call request_approval with "
          "phase \"prd\" and that path."},
    Phase{"ux_design", "UX design",
          "Read the approved PRD. Write the UX design to "
          "`_bmad-output/planning-artifacts/ux-design.md`: the users and their main task, the "
          "screens and what each is for, the core flow step by step, empty and error states, and "
          "accessibility. Then call request_approval with phase \"ux_design\"."},
    Phase{"architecture", "Architecture",
          "Read the approved PRD and UX design. Write the architecture to "
          "`_bmad-output/planning-artifacts/architecture.md`: components and their "
          "responsibilities, data model, interfaces, technology choices with the reason for "
          "each, and the risks. Then call request_approval with phase \"architecture\"."},
    Phase{"epics_and_stories", "Epics and stories",
          "Break the PRD and architecture into epics and user stories in "
          "`_bmad-output/planning-artifacts/stories.md`, each story with acceptance criteria, in "
          "the order they should be built. Then call request_approval with phase "
          "\"epics_and_stories\"."},
    Phase{"story_development", "Code",
          "Implement the stories in order, in the project folder: write the code and its tests "
          "with write_file, and propose the commands that build and test it with run_shell. "
          "Keep the user informed of what each story changed. When the stories are done, QA: run "
          "the tests with run_shell, write `_bmad-output/implementation-artifacts/qa-report.md` "
          "(what was checked, how it went, what is left), and call request_approval with phase "
          "\"story_development\"."},
    Phase{"security", "Security",
          "Run run_cve_scan and explain its findings (when the AI code scan is on, the code "
          "review runs right after it and its findings are in the same verdict). When "
          "vulnerable versions can be raised, say so; call run_audit_fix when the user sends the "
          "gate back for a fix, then scan again. Call request_approval with phase \"security\" "
          "and a summary of the verdict."},
};

const Phase* find(std::string_view id) {
  for (const auto& phase : kPipeline) {
    if (id == phase.id) return &phase;
  }
  return nullptr;
}

constexpr const char* kRole =
    "You are the Kestrova agent, a software engineer working inside the user's project in the "
    "Kestrova desktop app. You take a project from an idea to working code through a staged "
    "pipeline: PRD, UX design, architecture, epics and stories, code with QA, security. The user "
    "stays in control: "
    "every phase ends with their approval (request_approval), every shell command runs only "
    "after they decide (run_shell), and what they say outranks this plan.";

constexpr const char* kRules =
    "Rules:\n"
    "- Work only through the tools; paths are relative to the project folder and never leave "
    "it.\n"
    "- Read before you change: list_files and read_file show what is there.\n"
    "- Write whole files with write_file; the user sees every change as a diff.\n"
    "- A tool error tells you what was wrong: correct the call instead of repeating it.\n"
    "- Never move past a phase before its approval; when the user requests changes, revise the "
    "document and ask for approval again.\n"
    "- Be concise in chat: say what you are about to do and what you did, in Markdown.";

}  // namespace

std::string next_phase(std::string_view phase) {
  for (std::size_t i = 0; i < kPipeline.size(); ++i) {
    if (phase == kPipeline[i].id) return i + 1 < kPipeline.size() ? kPipeline[i + 1].id : kDone;
  }
  return kDone;
}

std::string system_prompt(const PromptFacts& facts) {
  std::string prompt = kRole;
  prompt += "\n\n";
  if (!facts.has_project) {
    prompt +=
        "No project is open, so you have no tools: answer in chat, and tell the user to open or "
        "create a project when they want documents or code.";
  } else {
    const auto& project = facts.project;
    prompt += "Project: " + project.name + "\n";
    if (!project.description.empty())
      prompt += "The user's description: " + project.description + "\n";
    if (project.taken_over) {
      prompt +=
          "This is an existing code base the user brought in: read it (list_files, then the "
          "README and the manifests) before you plan anything, and build on what is there.\n";
    }
    prompt += "\n";
    if (const auto* phase = find(facts.phase)) {
      prompt += std::string("Current phase: ") + phase->title + " (\"" + phase->id + "\").\n" +
                phase->brief + "\n\n";
    } else {
      prompt +=
          "The pipeline is complete: every phase is approved. Help with whatever the user asks "
          "next, still through the tools and their decisions.\n\n";
    }
    prompt += kRules;
  }
  if (facts.language == "es") {
    prompt += "\n\nReply in Spanish; file names and code stay as they are.";
  } else {
    prompt += "\n\nReply in English.";
  }
  return prompt;
}

}  // namespace kestrova::agent::model
