#pragma once

#include <string>
#include <string_view>

#include "agent/provider.hpp"

// The pipeline a model walks (PRD, architecture, stories, code, security) and what it is told
// in each phase: what the phase produces, where its files go, and that the user decides at
// every gate.
namespace kestrova::agent::model {

inline constexpr const char* kFirstPhase = "prd";
inline constexpr const char* kDone = "done";

// The phase after `phase` once it is approved ("done" after the last).
std::string next_phase(std::string_view phase);

struct PromptFacts {
  std::string phase;     // "prd" ... "done"; empty without a project
  std::string language;  // "en", "es"
  bool has_project = false;
  ProjectBrief project;
};

std::string system_prompt(const PromptFacts& facts);

}  // namespace kestrova::agent::model
