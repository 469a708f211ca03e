#include "agent/scripted/documents.hpp"

#include "agent/tokens.hpp"
#include "util/text.hpp"

namespace kestrova::agent::scripted {
namespace {

std::string changes_section(const Brief& brief) {
  if (brief.feedback.empty()) return "";
  std::string section = "\n## Changes requested\n\n";
  for (const auto& item : brief.feedback) section += "- " + item + "\n";
  return section;
}

std::string quoted(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  while (at <= text.size()) {
    const auto end = text.find('\n', at);
    out += "> " + text.substr(at, end == std::string::npos ? std::string::npos : end - at) + "\n";
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

constexpr std::string_view kNotesHeading = "## Notes from the conversation";

}  // namespace

std::string with_conversation_notes(const std::string& document,
                                    const std::vector<std::string>& notes) {
  std::string text = document;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // Nothing of the user's is ever taken out: a note already there (from an earlier revision)
  // is not added again, and new ones join the notes section when it is still the last one.
  const auto whole = text + "\n";
  std::string items;
  for (const auto& note : notes) {
    std::string item(text::trim(note));
    for (std::size_t at = item.find('\n'); at != std::string::npos; at = item.find('\n', at + 3)) {
      item.replace(at, 1, "\n  ");
    }
    const auto line = "- " + item + "\n";
    if (item.empty() || whole.find(line) != std::string::npos ||
        items.find(line) != std::string::npos) {
      continue;
    }
    items += line;
  }
  if (items.empty()) return text + "\n";
  const auto notes_at = text.rfind("\n" + std::string(kNotesHeading) + "\n");
  const bool notes_last =
      notes_at != std::string::npos && text.find("\n## ", notes_at + 1) == std::string::npos;
  if (!notes_last) return text + "\n\n" + std::string(kNotesHeading) + "\n\n" + items;
  const auto last_line = text.substr(text.rfind('\n') + 1);
  const bool in_list = last_line.starts_with("- ") || last_line.starts_with("  ");
  return text + (in_list ? "\n" : "\n\n") + items;
}

Outline outline_of(const std::string& markdown) {
  Outline outline;
  bool in_fence = false;
  std::size_t at = 0;
  while (at < markdown.size()) {
    auto end = markdown.find('\n', at);
    if (end == std::string::npos) end = markdown.size();
    const auto line = std::string_view(markdown).substr(at, end - at);
    at = end + 1;
    if (line.starts_with("```") || line.starts_with("~~~")) in_fence = !in_fence;
    if (in_fence) continue;
    if (line.starts_with("# ") && outline.title.empty()) {
      outline.title = std::string(text::trim(line.substr(2)));
    } else if (line.starts_with("## ")) {
      outline.sections.emplace_back(text::trim(line.substr(3)));
    }
  }
  bool in_word = false;
  for (const char c : markdown) {
    const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    if (!blank && !in_word) ++outline.words;
    in_word = !blank;
  }
  return outline;
}

std::string title_of(const std::string& idea) {
  std::string line(text::trim(idea.substr(0, idea.find('\n'))));
  if (line.empty()) return "Untitled idea";
  if (line.size() > 80) {
    auto cut = std::size_t{80};
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line = line.substr(0, cut) + "…";
  }
  return line;
}

std::string prd_document(const Brief& brief) {
  return "# PRD: " + title_of(brief.idea) + "\n\n## Idea\n\n" + quoted(brief.idea) +
         "\n## Users and problem\n\n" + quoted(brief.answer) +
         "\n## Goals\n\n"
         "- Solve the problem above for those users, in the smallest useful release.\n"
         "- Keep every decision traceable to this document.\n"
         "\n## Scope of the first release\n\n"
         "| Area | In scope | Notes |\n|---|---|---|\n"
         "| Core flow | Yes | The path the users above take most often |\n"
         "| Accounts | Yes | Sign-in and roles |\n"
         "| Integrations | Later | After the first release is in use |\n"
         "\n## Success measures\n\n"
         "1. The first users finish the core flow without help.\n"
         "2. The problem above takes less time than today.\n" +
         changes_section(brief);
}

std::string ux_document(const Brief& brief) {
  return "# UX design: " + title_of(brief.idea) + "\n\n## Who uses it\n\n" + quoted(brief.answer) +
         "\n## Screens\n\n"
         "| Screen | What the user does there |\n|---|---|\n"
         "| Home | Sees where things stand and starts the core flow |\n"
         "| Core flow | Does the one task the PRD is about, step by step |\n"
         "| Result | Sees the outcome and can come back to it later |\n"
         "| Settings | Account, roles and preferences |\n"
         "\n## Core flow\n\n"
         "1. Start from Home with one obvious action.\n"
         "2. Each step asks for one thing and says what comes next.\n"
         "3. The result is saved before it is shown.\n"
         "\n## Principles\n\n"
         "- Keyboard first: every action has a focusable control and a visible focus ring.\n"
         "- Errors say what happened and what to do, next to where it happened.\n"
         "- Nothing the user typed is lost on a failed step.\n" +
         changes_section(brief);
}

std::string architecture_document(const Brief& brief) {
  return "# Architecture: " + title_of(brief.idea) +
         "\n\n## Overview\n\n"
         "A small service with a web client, built from the PRD in "
         "`_bmad-output/planning-artifacts/prd.md`.\n"
         "\n## Components\n\n"
         "| Component | Responsibility |\n|---|---|\n"
         "| Web client | Screens of the core flow |\n"
         "| API | Validation, business rules, access control |\n"
         "| Database | Durable state, one transaction per change |\n"
         "\n## Decisions\n\n"
         "- Every input is validated at the API boundary.\n"
         "- Secrets live in the environment, never in the repository.\n"
         "- Each component has its own tests; the core flow has an end-to-end test.\n" +
         changes_section(brief);
}

std::string stories_document(const Brief& brief) {
  return "# Stories: " + title_of(brief.idea) +
         "\n\n## Epic 1: Core flow\n\n"
         "- **Story 1.1** — As a user I can sign in, so that my work is mine.\n"
         "- **Story 1.2** — As a user I can start the core flow from the home screen.\n"
         "- **Story 1.3** — As a user I see my result and can come back to it.\n"
         "\n## Epic 2: Operations\n\n"
         "- **Story 2.1** — As an operator I can see errors and usage.\n"
         "- **Story 2.2** — As an operator I can deploy a new version safely.\n"
         "\n## Acceptance\n\n"
         "Each story is done when its tests pass and the PRD's success measures still hold.\n" +
         changes_section(brief);
}

std::string starter_file(const Brief& brief) {
  return "# " + title_of(brief.idea) +
         "\n\nStarter notes written by the agent after the stories were approved.\n\n"
         "- PRD: `_bmad-output/planning-artifacts/prd.md`\n- Architecture: "
         "`_bmad-output/planning-artifacts/architecture.md`\n"
         "- Stories: `_bmad-output/planning-artifacts/stories.md`\n\nNext: Story 1.1.\n";
}

std::string qa_report(const Brief& brief) {
  return "# QA report: " + title_of(brief.idea) + "\n\n## Checks run\n\n" +
         (brief.checks.empty() ? "- None yet\n" : brief.checks + "\n") +
         "\n## Against the stories\n\n"
         "| Story | Status |\n|---|---|\n"
         "| 1.1 Sign in | Starter notes written; code to come |\n"
         "| 1.2 Start the core flow | Not started |\n"
         "| 1.3 See the result | Not started |\n"
         "\n## Before release\n\n"
         "- Each story gets its acceptance tests before it is marked done.\n"
         "- The security gate scans the dependencies next.\n" +
         changes_section(brief);
}

std::string generated_file(const std::string& path) {
  return "# " + path +
         "\n\nWritten by the Kestrova agent.\n\n- Created on request\n- Plain Markdown\n";
}

std::string tour_file(bool second_visit) {
  std::string text =
      "# Tour\n\nThis file was written by the agent's tour.\n\n## First visit\n\n"
      "- The agent wrote this file.\n- Then it read it back.\n";
  if (second_visit) {
    text += "\n## Second visit\n\n- The agent changed the file, and the diff shows it.\n";
  }
  return text;
}

std::string long_reply(std::size_t words) {
  static const std::string kSection =
      "## Section {n}\n\n"
      "This paragraph explains one part of the plan in plain words, so that the reader can follow "
      "the reasoning without jumping back and forth between documents.\n\n"
      "- First point about the design and why it matters\n"
      "- Second point about testing every boundary\n"
      "- Third point about keeping releases small\n\n"
      "```cpp\nint answer(int value) {\n  return value * 2 + {n};\n}\n```\n\n"
      "| Item | Owner | State |\n|---|---|---|\n| Plan {n} | team | ready |\n"
      "| Review {n} | lead | open |\n\n"
      "1. Read the section.\n2. Try the example.\n3. Move on to the next one.\n\n";
  std::string text;
  std::size_t count = 0;
  for (int n = 1; count < words; ++n) {
    std::string section = kSection;
    const auto number = std::to_string(n);
    for (auto at = section.find("{n}"); at != std::string::npos; at = section.find("{n}", at)) {
      section.replace(at, 3, number);
    }
    // Sections end in white space, so their words add up.
    count += tokens::words(section).size();
    text += section;
  }
  const auto pieces = tokens::words(text);
  std::string reply;
  for (std::size_t i = 0; i < words && i < pieces.size(); ++i) reply += pieces[i];
  std::size_t fences = 0;
  for (auto at = reply.find("```"); at != std::string::npos; at = reply.find("```", at + 3)) {
    ++fences;
  }
  if (fences % 2 == 1) reply += "\n```\n";
  return reply;
}

}  // namespace kestrova::agent::scripted
