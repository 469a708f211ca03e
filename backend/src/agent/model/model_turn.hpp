#pragma once

#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "agent/model/model_provider.hpp"
#include "agent/prices.hpp"
#include "agent/providers/wire_request.hpp"

namespace kestrova::agent::model {

// One turn of the model-backed agent. The conversation as the model sees it (messages, its tool
// calls and their results), the calls still to answer and the pipeline phase live in the
// thread's provider state under "model", so that a turn that pauses for a decision goes on
// from there in the next run.
class ModelTurn final : public Turn {
 public:
  ModelTurn(const providers::Endpoint& endpoint, const ModelOptions& options,
            std::optional<prices::Price> price, const TurnContext& context);
  std::optional<Step> next(const ToolOutcome* last) override;

 private:
  nlohmann::json& memory();
  nlohmann::json& conversation() { return memory()["conversation"]; }
  nlohmann::json& pending() { return memory()["pending"]; }
  std::string phase() { return memory().value("phase", std::string()); }

  void start();
  void take_decision(const Decision& decision);
  void close_leftovers();
  // Answers the first pending call, which must be `id`.
  void answer(const std::string& id, std::string content, bool error);
  std::optional<Step> dispatch(const nlohmann::json& call);
  std::optional<Step> dispatch_mcp(const McpOffer& offer, const nlohmann::json& call);
  std::optional<Step> ask_model();
  // Brings what the next request sends under the trim budget (models without server-side
  // compaction).
  void fit_context(const providers::ModelRequest& request);
  std::int64_t measure(const providers::ModelRequest& request);
  std::optional<std::string> summarise(const nlohmann::json& entries);
  void take_compaction(const std::string& summary, nlohmann::json& answer);
  void approved(const std::string& phase);

  const providers::Endpoint& endpoint_;
  const ModelOptions& options_;
  std::optional<prices::Price> price_;
  TurnInput input_;
  std::string language_;
  bool has_project_;
  ProjectBrief project_;
  nlohmann::json& state_;
  std::function<void(std::string_view)> stream_text_;
  std::function<bool()> stopped_;
  std::function<const std::vector<McpOffer>&()> mcp_offers_;
  std::deque<Step> queued_;
  std::optional<std::string> running_;  // the id of the call the run loop carries out
  bool code_scan_ = false;
  bool reviewing_ = false;  // the code review that follows a dependency scan is running
  bool started_ = false;
  bool finished_ = false;
  int calls_ = 0;
};

}  // namespace kestrova::agent::model
