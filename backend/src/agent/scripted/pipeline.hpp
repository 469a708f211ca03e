#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "agent/scripted/plan.hpp"

// The project pipeline the scripted agent walks: the PRD (after a question), the UX design, the
// architecture, the stories, a starter file and a QA check with its report, then the security
// gate. Where it stands is kept in the thread's provider state ("phase", "step", the idea, the
// answer, the feedback and the checks).
namespace kestrova::agent::scripted {

// A phase of the pipeline that produces a document.
struct DocPhase;

class Pipeline {
 public:
  Pipeline(const TurnContext& context, Plan& plan) : context_(context), plan_(plan) {}

  void on_message(const std::string& message);
  void on_decision(const Decision& decision);

  // Whether this turn reads a taken-over repository before its question.
  bool surveys() const { return survey_; }

 private:
  nlohmann::json& state() { return context_.state; }
  void start(const std::string& message);
  void build_on_prd(const std::string& prd);
  std::optional<std::string> users_document(const char* path);
  void write_document(const DocPhase& doc, std::vector<Progress> done = {});
  void next_document(const DocPhase& doc, std::vector<Progress> done);
  void ask_question(const std::string& question);
  void answer_question(const std::string& answer);
  void reopen_review();
  void security_gate();

  const TurnContext& context_;
  Plan& plan_;
  bool survey_ = false;
};

// The security approval planned after a scan is marked; `with_verdict` writes its summary
// from the verdict the scan returned, in `language`.
bool awaits_verdict(const nlohmann::json& interrupt);
void with_verdict(nlohmann::json& interrupt, const nlohmann::json& verdict,
                  const std::string& language);

}  // namespace kestrova::agent::scripted
