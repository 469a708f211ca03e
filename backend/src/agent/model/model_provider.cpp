#include "agent/model/model_provider.hpp"

#include "agent/model/model_turn.hpp"

namespace kestrova::agent::model {
namespace {

class ModelProvider final : public Provider {
 public:
  ModelProvider(providers::Endpoint endpoint, ModelOptions options)
      : endpoint_(std::move(endpoint)),
        options_(std::move(options)),
        price_(prices::price_of(endpoint_.provider, endpoint_.model)) {}

  std::string_view id() const override { return endpoint_.provider; }
  std::string_view model() const override { return endpoint_.model; }
  bool counts_usage() const override { return true; }

  std::unique_ptr<Turn> begin(const TurnContext& context) override {
    return std::make_unique<ModelTurn>(endpoint_, options_, price_, context);
  }

 private:
  providers::Endpoint endpoint_;
  ModelOptions options_;
  std::optional<prices::Price> price_;
};

}  // namespace

std::shared_ptr<Provider> make_model_provider(providers::Endpoint endpoint, ModelOptions options) {
  return std::make_shared<ModelProvider>(std::move(endpoint), std::move(options));
}

}  // namespace kestrova::agent::model
