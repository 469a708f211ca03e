#include "agent/prices.hpp"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "logging/log.hpp"

namespace kestrova::agent::prices {

// Generated from backend/data/model_prices.json.
extern const char* const kBuiltinPrices;

namespace {

using nlohmann::json;

json load_table() {
  if (const char* path = std::getenv("KESTROVA_MODEL_PRICES"); path != nullptr && *path != '\0') {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto table = json::parse(text.str(), nullptr, false);
    if (in && table.is_object()) return table;
    logging::info("kestrova-backend ignores KESTROVA_MODEL_PRICES: not a readable JSON object");
  }
  return json::parse(kBuiltinPrices, nullptr, false);
}

const json& table() {
  static const json loaded = load_table();
  return loaded;
}

double number(const json& entry, const char* key) {
  const auto it = entry.find(key);
  return it != entry.end() && it->is_number() ? it->get<double>() : 0;
}

}  // namespace

std::optional<Price> price_of(std::string_view provider, std::string_view model) {
  const auto family = table().find(provider == "azure-openai" ? "openai" : std::string(provider));
  if (family == table().end() || !family->is_object()) return std::nullopt;
  // The exact id, else the longest id that the model's starts with (a dated snapshot).
  const json* best = nullptr;
  std::size_t best_size = 0;
  for (const auto& [id, entry] : family->items()) {
    if (!entry.is_object()) continue;
    if (id == model) {
      best = &entry;
      break;
    }
    if (model.substr(0, id.size()) == id && id.size() > best_size &&
        (model.size() == id.size() || model[id.size()] == '-')) {
      best = &entry;
      best_size = id.size();
    }
  }
  if (best == nullptr) return std::nullopt;
  return Price{number(*best, "input"), number(*best, "output"), number(*best, "cache_read"),
               number(*best, "cache_write")};
}

double cost_of(const Spend& spend, const Price& price) {
  return (static_cast<double>(spend.input_tokens) * price.input +
          static_cast<double>(spend.output_tokens) * price.output +
          static_cast<double>(spend.cache_read_tokens) * price.cache_read +
          static_cast<double>(spend.cache_write_tokens) * price.cache_write) /
         1'000'000.0;
}

}  // namespace kestrova::agent::prices
