#include "agent/tools/schemas.hpp"

#include <algorithm>
#include <array>

#include "agent/tools/tool.hpp"

namespace kestrova::agent::tools {
namespace {

using nlohmann::json;

constexpr std::array kPhases{
    "prd", "ux_design", "architecture", "epics_and_stories", "story_development", "security"};

// A model's pauses: no tool the run loop carries out, but a question or an approval to wait for.
json ask_question() {
  return definition(
      kAskQuestion,
      "Ask the user a question and wait for the answer. Use it when you need a fact or a choice "
      "only the user can give.",
      object_schema({{"question", string_property("The question, in Markdown.")},
                     {"placeholder", string_property("A short hint for the answer field.")}},
                    {"question"}));
}

json request_approval() {
  auto phases = json::array();
  for (const auto* phase : kPhases) phases.push_back(phase);
  return definition(
      kRequestApproval,
      "Ask the user to approve the current phase's result before moving on. They approve, or "
      "request changes with a note, which comes back as this tool's result.",
      object_schema(
          {{"phase", {{"type", "string"}, {"enum", phases}, {"description", "The phase."}}},
           {"summary", string_property("What to review, in Markdown: what was produced and "
                                       "where.")},
           {"artifact_paths",
            {{"type", "array"},
             {"items", {{"type", "string"}}},
             {"description", "Project-relative paths of the files to review."}}}},
          {"phase", "summary"}));
}

json build_definitions() {
  auto definitions = json::array();
  for (const char* name : {kListFiles, kReadFile, kWriteFile, kRunShell, kAskQuestion,
                           kRequestApproval, kRunCveScan, kRunCodeScan, kRunAuditFix}) {
    if (const auto* tool = find_tool(name)) {
      definitions.push_back(tool->definition());
    } else {
      definitions.push_back(name == std::string_view(kAskQuestion) ? ask_question()
                                                                   : request_approval());
    }
  }
  return definitions;
}

const json* definition_of(std::string_view tool) {
  for (const auto& definition : tool_definitions()) {
    if (definition["name"].get_ref<const std::string&>() == tool) return &definition;
  }
  return nullptr;
}

std::string tool_names() {
  std::string names;
  for (const auto& definition : tool_definitions()) {
    names += (names.empty() ? "" : ", ") + definition["name"].get<std::string>();
  }
  return names;
}

}  // namespace

json string_property(const char* description) {
  return {{"type", "string"}, {"description", description}};
}

json object_schema(json properties, json required) {
  return {{"type", "object"},
          {"properties", std::move(properties)},
          {"required", std::move(required)},
          {"additionalProperties", false}};
}

json definition(const char* name, const char* description, json parameters) {
  return {{"name", name}, {"description", description}, {"parameters", std::move(parameters)}};
}

const json& tool_definitions() {
  static const json definitions = build_definitions();
  return definitions;
}

Result<json> check_arguments(std::string_view tool, std::string_view arguments) {
  const auto* definition = definition_of(tool);
  if (definition == nullptr) {
    return Error{"Unknown tool \"" + std::string(tool) + "\". The tools are: " + tool_names() +
                 "."};
  }
  auto args = json::parse(arguments.empty() ? std::string_view("{}") : arguments, nullptr, false);
  if (!args.is_object()) {
    return Error{"The arguments of " + std::string(tool) +
                 " are not a JSON object. Call it again with one JSON object that fits its "
                 "schema."};
  }
  const auto& schema = (*definition)["parameters"];
  const auto& properties = schema["properties"];
  for (const auto& required : schema["required"]) {
    const auto& name = required.get_ref<const std::string&>();
    const auto it = args.find(name);
    if (it == args.end() || !it->is_string() ||
        (name != "content" && it->get_ref<const std::string&>().empty())) {
      return Error{std::string(tool) + " needs \"" + name + "\": a non-empty string."};
    }
  }
  for (const auto& [name, value] : args.items()) {
    const auto property = properties.find(name);
    if (property == properties.end()) {
      return Error{std::string(tool) + " has no parameter \"" + name + "\"."};
    }
    const auto type = (*property)["type"].get<std::string>();
    if (type == "string" && !value.is_string()) {
      return Error{std::string(tool) + ": \"" + name + "\" must be a string."};
    }
    if (type == "array" &&
        (!value.is_array() || std::any_of(value.begin(), value.end(),
                                          [](const json& item) { return !item.is_string(); }))) {
      return Error{std::string(tool) + ": \"" + name + "\" must be an array of strings."};
    }
    if (const auto allowed = property->find("enum"); allowed != property->end()) {
      if (std::find(allowed->begin(), allowed->end(), value) == allowed->end()) {
        return Error{std::string(tool) + ": \"" + name + "\" must be one of " + allowed->dump() +
                     "."};
      }
    }
  }
  return args;
}

}  // namespace kestrova::agent::tools
