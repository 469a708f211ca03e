#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "agent/thread_state.hpp"
#include "kestrova/result.hpp"

// Which open interrupt a resume value answers.
namespace kestrova::agent::interrupts {

enum class Kind { approval, question, shell };

// What a resume value decides: {approved[, feedback]}, {text}, {type: accept|edit|ignore
// [, command_to_exe]}. An error names what is wrong with any other value.
Result<Kind> classify_resume(const nlohmann::json& value);

// The kind of an interrupt as the client reads it (shell commands by their action_request).
std::optional<Kind> kind_of(const nlohmann::json& interrupt);

const char* name(Kind kind);

// Whether a decision interrupt is about a call of an MCP server's tool (allowed or denied as a
// whole, never edited) rather than a shell command.
bool is_mcp_call(const nlohmann::json& interrupt);

// What waits now, in words for the person deciding: "the prd approval waits for your decision".
std::string waiting_words(const nlohmann::json& interrupt);

}  // namespace kestrova::agent::interrupts
