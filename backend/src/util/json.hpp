#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// An optional as JSON: its value, or null.
template <class T>
nlohmann::json or_null(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// The text of `object[key]`; empty when there is no such field, it is not a string, or `object`
// is not an object.
std::string string_field(const nlohmann::json& object, const char* key);

// JSON text that never throws: outside text (file names, lock files, command output) may hold
// bytes that are not UTF-8, and they become U+FFFD instead of an exception.
template <class Json>
std::string dump_json(const Json& value, int indent = -1) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// How deep JSON from outside may nest. Ours never goes past a handful of levels; the bound keeps
// everything that walks a value (dump, copy, compare) far from the end of the stack.
inline constexpr std::size_t kMaxJsonDepth = 64;

// What outside JSON may cost before it is turned into values: every value takes far more memory
// than its text, so the text's size, its nesting and its number of values are all bounded.
struct JsonBudget {
  std::size_t max_bytes = 8 * 1024 * 1024;
  std::size_t max_depth = kMaxJsonDepth;
  std::size_t max_values = 1'000'000;
};

enum class JsonRefusal { too_large, too_deep, too_many_values, malformed };

// Why `text` is not within `budget`, or nullopt when it is valid JSON that fits. One streaming
// pass that builds nothing and stops at the first value over the budget.
std::optional<JsonRefusal> check_json_budget(std::string_view text, const JsonBudget& budget);

// `text` parsed once it passed check_json_budget; a refusal otherwise.
template <class Json = nlohmann::json>
std::optional<Json> parse_within_budget(std::string_view text, const JsonBudget& budget,
                                        JsonRefusal* refusal = nullptr) {
  if (const auto why = check_json_budget(text, budget)) {
    if (refusal) *refusal = *why;
    return std::nullopt;
  }
  auto value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    if (refusal) *refusal = JsonRefusal::malformed;
    return std::nullopt;
  }
  return value;
}

// A refusal in words after the thing refused: "request body " + describe(...).
std::string describe(JsonRefusal refusal, const JsonBudget& budget);

}  // namespace kestrova
