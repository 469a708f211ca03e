#pragma once

#include <optional>
#include <string_view>

#include "agent/provider.hpp"

// What model tokens cost, from the price table built into the program (backend/data/
// model_prices.json), or the file KESTROVA_MODEL_PRICES names.
namespace kestrova::agent::prices {

struct Price {  // US dollars per million tokens
  double input = 0;
  double output = 0;
  double cache_read = 0;
  double cache_write = 0;
};

// The price of `model` at `provider` ("anthropic", "openai", "azure-openai"); nullopt for a
// model the table does not know (a local server's), which then costs nothing.
std::optional<Price> price_of(std::string_view provider, std::string_view model);

// The cost of one call in US dollars.
double cost_of(const Spend& spend, const Price& price);

}  // namespace kestrova::agent::prices
