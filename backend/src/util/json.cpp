/*
 * Bounds outside JSON text before it is built into values. check_json_budget refuses text over the
 * byte limit outright, then streams the rest through a SAX handler that counts every scalar and
 * container and tracks nesting, stopping at the first step past the budget. The handler keeps the
 * first reason it stopped, and a later parse error does not overwrite it. describe turns a refusal
 * into a phrase quoting the same budget's limits.
 */
#include "util/json.hpp"

namespace kestrova {

std::string string_field(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return "";
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

namespace {

// Counts values and tracks depth; returning false stops the parser where it stands.
class BudgetCheck : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit BudgetCheck(const JsonBudget& budget) : budget_(budget) {}
  std::optional<JsonRefusal> refusal;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    // Keeps a budget refusal already recorded, so the more specific reason is the one reported.
    if (!refusal) refusal = JsonRefusal::malformed;
    return false;
  }

 private:
  bool value() {
    // Keys are not counted, but containers are (through open): with max_values 2, "[1,2]" counts
    // the array as 1, then 1 as 2, then 2 as 3, and is refused as too_many_values.
    if (++values_ <= budget_.max_values) return true;
    refusal = JsonRefusal::too_many_values;
    return false;
  }
  bool open() {
    // With max_depth 1, "[[]]" reaches depth 1 on the outer array and 2 on the inner one, so it is
    // refused as too_deep.
    if (++depth_ > budget_.max_depth) {
      refusal = JsonRefusal::too_deep;
      return false;
    }
    return value();
  }
  bool close() {
    // Dropping back a level keeps sibling containers from adding up, so "[[],[]]" never goes past
    // depth 2.
    --depth_;
    return true;
  }

  const JsonBudget& budget_;
  std::size_t depth_ = 0;
  std::size_t values_ = 0;
};

}  // namespace

std::optional<JsonRefusal> check_json_budget(std::string_view text, const JsonBudget& budget) {
  // Checked before parsing, so oversized text is never scanned at all.
  if (text.size() > budget.max_bytes) return JsonRefusal::too_large;
  BudgetCheck check(budget);
  const bool parsed = nlohmann::json::sax_parse(text, &check, nlohmann::json::input_format_t::json,
                                                /*strict=*/true, /*ignore_comments=*/false);
  // A handler that stops the parse also makes sax_parse return false, so the refusal is read
  // first; otherwise every budget overrun would show as malformed.
  if (check.refusal) return check.refusal;
  if (!parsed) return JsonRefusal::malformed;
  return std::nullopt;
}

std::string describe(JsonRefusal refusal, const JsonBudget& budget) {
  switch (refusal) {
    case JsonRefusal::too_large:
      return "is larger than " + std::to_string(budget.max_bytes) + " bytes";
    case JsonRefusal::too_deep:
      return "nests deeper than " + std::to_string(budget.max_depth) + " levels";
    case JsonRefusal::too_many_values:
      return "holds more than " + std::to_string(budget.max_values) + " values";
    case JsonRefusal::malformed:
      break;
  }
  return "is not valid JSON";
}

}  // namespace kestrova
