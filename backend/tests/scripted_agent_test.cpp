// The scripted agent speaks the thread's language in what it says and in the cards it opens.

#include <gtest/gtest.h>

#include "agent/scripted/provider.hpp"
#include "test_files.hpp"
#include "util/random.hpp"

namespace kestrova::agent {
namespace {

using nlohmann::json;

struct Turned {
  std::vector<std::string> said;
  std::vector<json> paused;
  std::vector<json> tools;  // {"tool", "args"} in the order planned
};

// Plays one turn; every tool succeeds, and a scan answers `verdict`. With a `root`, files the
// agent writes land there, as the run loop would write them.
Turned play(const std::string& language, TurnInput input, json& state,
            const json& verdict = json::object(), const std::filesystem::path& root = {}) {
  const std::vector<Message> messages;
  TurnContext context{input, language, true, ProjectBrief{"Notas", "", false},
                      false, messages, state};
  context.project_root = root;
  auto turn = make_scripted_provider()->begin(context);
  Turned turned;
  ToolOutcome outcome;
  const ToolOutcome* last = nullptr;
  while (auto step = turn->next(last)) {
    last = nullptr;
    if (const auto* say = std::get_if<Say>(&*step)) turned.said.push_back(say->text);
    if (const auto* pause = std::get_if<Pause>(&*step)) turned.paused.push_back(pause->interrupt);
    if (const auto* use = std::get_if<UseTool>(&*step)) {
      turned.tools.push_back({{"tool", use->tool}, {"args", use->args}});
      if (use->tool == "write_file" && !root.empty()) {
        test::write_file(root / use->args.at("path").get<std::string>(),
                         use->args.at("content").get<std::string>());
      }
      outcome = ToolOutcome{use->tool, true, use->tool == "run_cve_scan" ? verdict.dump() : "ok",
                            std::nullopt, false};
      last = &outcome;
    }
  }
  return turned;
}

std::string card_summary(const Turned& turned) {
  return turned.paused.empty() ? "" : turned.paused.back().value("summary", std::string());
}

TEST(ScriptedLanguage, CardsAndHintsFollowTheThreadsLanguage) {
  // The review card of the PRD, written after the answer to its question.
  const json asked{{"phase", "prd"}, {"step", "question"}, {"idea", "Notas {path} compartidas"}};
  const auto answer = [] {
    return TurnInput{Decision{{{"kind", "question"}, {"phase", "prd"}},
                              {{"flow", "pipeline"}},
                              {{"text", "Equipos pequeños"}},
                              std::nullopt}};
  };
  const auto approve = [] { return TurnInput{UserText{"/approve architecture"}}; };
  struct Case {
    const char* language;
    std::function<TurnInput()> input;
    json state;
    std::string expected;  // in the card's summary, or else in what was said
    std::string foreign;   // a phrase of the other language, never there
  };
  const Case cases[] = {
      {"en", approve, json::object(), "Please sign off the **architecture** phase.", "Da tu visto"},
      {"es", approve, json::object(), "Da tu visto bueno a la fase **architecture**.",
       "Please sign off"},
      {"en", answer, asked, "### PRD: Notas {path} compartidas\n\nWritten to `", "Escrito en"},
      {"es", answer, asked, "### PRD: Notas {path} compartidas\n\nEscrito en `", "Written to"},
      {"es", [] { return TurnInput{UserText{"/read"}}; }, json::object(),
       "/read necesita un argumento: RUTA.", "PATH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.expected);
    auto state = c.state;
    const auto turned = play(c.language, c.input(), state);
    std::string shown = card_summary(turned);
    for (const auto& said : turned.said) shown += "\n" + said;
    EXPECT_NE(shown.find(c.expected), std::string::npos) << shown;
    EXPECT_EQ(shown.find(c.foreign), std::string::npos) << shown;
  }
}

TEST(ScriptedLanguage, SecurityCardReadsTheVerdictInSpanish) {
  const json verdict{{"blocked", true},
                     {"findings", {{"total", 2}, {"critical", 1}, {"high", 1}}},
                     {"severity_floor", "high"},
                     {"notes", {"go.sum: link left out"}}};
  // The code phase's QA report was approved: the security gate comes next.
  json state{{"phase", "story_development"}, {"step", "review"}};
  const auto turned = play("es",
                           Decision{{{"kind", "approval"}, {"phase", "story_development"}},
                                    {{"flow", "pipeline"}},
                                    {{"approved", true}},
                                    std::nullopt},
                           state, verdict);
  ASSERT_EQ(turned.paused.size(), 1u);
  const auto& card = turned.paused[0];
  EXPECT_EQ(card["verdict"], verdict);
  EXPECT_FALSE(card.contains("verdict_from_scan"));
  EXPECT_EQ(card["summary"],
            "### Puerta de seguridad\n\nBloqueada: el análisis de dependencias encontró "
            "vulnerabilidades en el umbral **high** o por encima.\n\n| Gravedad | Hallazgos |\n"
            "|---|---|\n| Crítica | 1 |\n| Alta | 1 |\n| Media | 0 |\n| Baja | 0 |\n"
            "\n> go.sum: link left out\n");
}

// A PRD the user put in the project (imported, or edited after the agent wrote it) is built on:
// read first, kept word for word, and what the conversation adds goes under a heading of its own.
class UsersPrd : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("kestrova-prd-" + random::token(8));
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::filesystem::path prd() const { return root_ / "_bmad-output/planning-artifacts/prd.md"; }
  Turned say(const std::string& text) { return play("en", UserText{text}, state_, {}, root_); }
  Turned answer(const std::string& text) {
    return play("en",
                Decision{{{"kind", "question"}, {"phase", "prd"}},
                         {{"flow", "pipeline"}},
                         {{"text", text}},
                         std::nullopt},
                state_, {}, root_);
  }
  Turned send_back(const std::string& note) {
    return play("en",
                Decision{{{"kind", "approval"}, {"phase", "prd"}},
                         {{"flow", "pipeline"}},
                         {{"approved", false}, {"feedback", note}},
                         std::nullopt},
                state_, {}, root_);
  }
  static std::vector<std::string> tool_names(const Turned& turned) {
    std::vector<std::string> names;
    for (const auto& tool : turned.tools) names.push_back(tool["tool"]);
    return names;
  }

  std::filesystem::path root_;
  json state_ = json::object();
};

constexpr const char* kImported =
    "# Receipts for households\n\nWritten by the team.\n\n## Users\n\nFamilies.\n\n"
    "## Scope\n\nScan and split.\n";

TEST_F(UsersPrd, IsReadAndKeptWhenTheAnswerAddsNothing) {
  test::write_file(prd(), kImported);
  const auto first = say("Let's go");
  EXPECT_EQ(tool_names(first), std::vector<std::string>{"read_file"});
  std::string said;
  for (const auto& line : first.said) said += line + "\n";
  EXPECT_NE(said.find("**Receipts for households**"), std::string::npos) << said;
  EXPECT_NE(said.find("sections: Users, Scope"), std::string::npos) << said;
  ASSERT_EQ(first.paused.size(), 1u);
  EXPECT_EQ(first.paused[0]["kind"], "question");

  const auto kept = answer("Nothing.");
  EXPECT_TRUE(kept.tools.empty()) << "the imported PRD is not written at all";
  EXPECT_EQ(test::read_text(prd()), kImported);
  EXPECT_NE(card_summary(kept).find("unchanged"), std::string::npos) << card_summary(kept);
}

TEST_F(UsersPrd, AnswersAndFeedbackFollowTheUsersTextNeverReplaceIt) {
  test::write_file(prd(), kImported);
  say("Let's go");
  answer("Teachers keep class budgets too.");
  auto text = test::read_text(prd());
  EXPECT_EQ(text.rfind(kImported, 0), 0u) << text;
  EXPECT_NE(text.find("## Notes from the conversation\n\n- Teachers keep class budgets too.\n"),
            std::string::npos)
      << text;

  // The user edits the document in between; a revision keeps the edit and lists every note once.
  test::write_file(prd(), text + "\nEdited by hand.\n");
  send_back("Add offline use");
  text = test::read_text(prd());
  EXPECT_EQ(text.rfind(kImported, 0), 0u) << text;
  EXPECT_NE(text.find("Edited by hand."), std::string::npos) << text;
  EXPECT_EQ(text.find("## Notes from the conversation"),
            text.rfind("## Notes from the conversation"))
      << text;
  EXPECT_NE(text.find("Edited by hand.\n\n- Add offline use\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("- Teachers keep class budgets too."),
            text.rfind("- Teachers keep class budgets too."))
      << text;
}

TEST_F(UsersPrd, TheAgentsOwnDraftIsStillRewrittenOnRevision) {
  say("A recipe box");
  answer("Home cooks");
  const auto draft = test::read_text(prd());
  ASSERT_EQ(draft.rfind("# PRD: A recipe box", 0), 0u) << draft;
  EXPECT_EQ(state_["written"][std::string("_bmad-output/planning-artifacts/prd.md")],
            random::sha256_hex(draft));
  send_back("Mention shopping lists");
  const auto revised = test::read_text(prd());
  EXPECT_EQ(revised.rfind("# PRD: A recipe box", 0), 0u) << revised;
  EXPECT_NE(revised.find("## Changes requested\n\n- Mention shopping lists"), std::string::npos);
  EXPECT_EQ(revised.find("Notes from the conversation"), std::string::npos) << revised;
}

}  // namespace
}  // namespace kestrova::agent
