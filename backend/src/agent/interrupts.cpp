#include "agent/interrupts.hpp"

namespace kestrova::agent::interrupts {

Result<Kind> classify_resume(const nlohmann::json& value) {
  if (!value.is_object()) return Error{"resume_value must be an object"};
  if (const auto it = value.find("approved"); it != value.end()) {
    if (!it->is_boolean()) return Error{"approved must be a boolean"};
    const auto feedback = value.find("feedback");
    if (feedback != value.end() && !feedback->is_string() && !feedback->is_null()) {
      return Error{"feedback must be a string"};
    }
    return Kind::approval;
  }
  if (const auto it = value.find("type"); it != value.end()) {
    if (!it->is_string()) return Error{"type must be a string"};
    const auto& type = it->get_ref<const std::string&>();
    if (type == "accept" || type == "ignore") return Kind::shell;
    if (type != "edit") return Error{"type must be accept, edit or ignore"};
    const auto command = value.find("command_to_exe");
    if (command == value.end() || !command->is_string() ||
        command->get_ref<const std::string&>().find_first_not_of(" \t\r\n") == std::string::npos) {
      return Error{"an edited command needs command_to_exe"};
    }
    return Kind::shell;
  }
  if (const auto it = value.find("text"); it != value.end()) {
    if (!it->is_string()) return Error{"text must be a string"};
    return Kind::question;
  }
  return Error{"resume_value must hold approved, text or type"};
}

std::optional<Kind> kind_of(const nlohmann::json& interrupt) {
  if (!interrupt.is_object()) return std::nullopt;
  if (interrupt.contains("action_request")) return Kind::shell;
  const auto kind = interrupt.find("kind");
  if (kind == interrupt.end() || !kind->is_string()) return std::nullopt;
  if (*kind == "approval") return Kind::approval;
  if (*kind == "question") return Kind::question;
  return std::nullopt;
}

bool is_mcp_call(const nlohmann::json& interrupt) {
  if (!interrupt.is_object()) return false;
  const auto request = interrupt.find("action_request");
  return request != interrupt.end() && request->is_object() &&
         request->value("action", nlohmann::json()) == "mcp_tool";
}

std::string waiting_words(const nlohmann::json& interrupt) {
  switch (kind_of(interrupt).value_or(Kind::approval)) {
    case Kind::shell:
      return is_mcp_call(interrupt) ? "a proposed MCP tool call waits for your decision"
                                    : "a proposed command waits for your decision";
    case Kind::question:
      return "a question waits for your answer";
    case Kind::approval:
      break;
  }
  const auto phase = interrupt.value("phase", std::string());
  return (phase.empty() ? std::string("an") : "the " + phase) + " approval waits for your decision";
}

const char* name(Kind kind) {
  switch (kind) {
    case Kind::approval:
      return "approval";
    case Kind::question:
      return "question";
    case Kind::shell:
      return "shell command";
  }
  return "";
}

}  // namespace kestrova::agent::interrupts
