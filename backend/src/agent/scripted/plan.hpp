#pragma once

#include <chrono>
#include <deque>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/provider.hpp"

// The steps the scripted agent plans for one turn, in the thread's language.
namespace kestrova::agent::scripted {

class Plan {
 public:
  explicit Plan(std::string language) : language_(std::move(language)) {}

  // `key`'s sentence in the thread's language (see texts.hpp).
  std::string say(
      std::string_view key,
      std::initializer_list<std::pair<std::string_view, std::string_view>> values = {}) const;

  // Text for the user. Two sayings in a row land in one message: kept apart as paragraphs.
  void text(std::string words, std::optional<std::chrono::milliseconds> delay = std::nullopt);

  void push(Step step) { steps_.push_back(std::move(step)); }

  // How the user's decision on a proposed command went, in a sentence.
  void shell_closing(const Decision& decision);

  const std::string& language() const { return language_; }
  std::deque<Step> take() { return std::move(steps_); }

 private:
  std::string language_;
  std::deque<Step> steps_;
};

// An approval card for `phase`, waiting for the role its gate names.
nlohmann::json approval(const std::string& phase, const std::string& summary,
                        const std::vector<std::string>& artifacts);

// Whether an approval's decision approves (anything else sends it back).
bool approved(const Decision& decision);

}  // namespace kestrova::agent::scripted
