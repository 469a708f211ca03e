#include "agent/scripted/commands.hpp"

#include <charconv>

#include "agent/scripted/documents.hpp"
#include "agent/tools/mcp_call.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace kestrova::agent::scripted {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxWords = 50000;
constexpr auto kSlowTokenDelay = std::chrono::milliseconds(150);
constexpr const char* kTourPath = "_bmad-output/tour.md";

bool usage(Plan& plan, const std::string& name, std::string_view hint_key) {
  plan.text(plan.say("usage_argument", {{"command", name}, {"hint", plan.say(hint_key)}}));
  return true;
}

std::optional<std::size_t> parse_count(const std::string& arg) {
  std::size_t value = 0;
  const auto* end = arg.data() + arg.size();
  const auto [ptr, ec] = std::from_chars(arg.data(), end, value);
  if (ec != std::errc() || ptr != end || value == 0 || value > kMaxWords) return std::nullopt;
  return value;
}

void write_command(const std::string& rest, Plan& plan) {
  const auto line_end = rest.find('\n');
  const std::string path(text::trim(rest.substr(0, line_end)));
  if (path.empty()) {
    usage(plan, "/write", "hint_path");
    return;
  }
  const auto content =
      line_end == std::string::npos ? generated_file(path) : rest.substr(line_end + 1);
  plan.push(UseTool{"write_file", {{"path", path}, {"content", content}}});
}

void words_command(const std::string& name, const std::string& arg, Plan& plan) {
  const auto count = parse_count(arg);
  if (!count) {
    plan.text(plan.say("usage_number", {{"command", name}, {"max", std::to_string(kMaxWords)}}));
    return;
  }
  if (name == "/slow") {
    std::string words;
    for (std::size_t i = 1; i <= *count; ++i) {
      words += "word" + std::to_string(i) + (i < *count ? " " : "");
    }
    plan.text(words, kSlowTokenDelay);
  } else {
    plan.text(long_reply(*count), std::chrono::milliseconds(0));
  }
}

// "/mcp SERVER TOOL [JSON]": the tool's arguments are a JSON object, {} when left out.
void mcp_command(const std::string& arg, Plan& plan) {
  const auto words = text::split_words(arg);
  if (words.size() < 2) {
    usage(plan, "/mcp", "hint_mcp");
    return;
  }
  const std::string server(words[0]);
  const std::string tool(words[1]);
  const auto after_tool = static_cast<std::size_t>(words[1].data() - arg.data()) + words[1].size();
  const auto rest = text::trim(std::string_view(arg).substr(after_tool));
  auto args = rest.empty() ? json::object() : json::parse(rest, nullptr, false);
  if (!args.is_object()) {
    plan.text(plan.say("mcp_bad_arguments"));
    return;
  }
  plan.text(plan.say("mcp_intro", {{"server", server}, {"tool", tool}}));
  plan.push(UseTool{tools::mcp_tool_name(server, tool), std::move(args), {{"flow", "mcp"}},
                    McpTarget{server, tool}});
}

void tour(Plan& plan) {
  plan.text(plan.say("tour_intro"));
  plan.push(UseTool{"write_file", {{"path", kTourPath}, {"content", tour_file(false)}}});
  plan.push(UseTool{"read_file", {{"path", kTourPath}}});
  plan.push(UseTool{"write_file", {{"path", kTourPath}, {"content", tour_file(true)}}});
  plan.text(plan.say("tour_middle"));
  plan.push(UseTool{"run_shell", {{"command", "ls"}}, {{"flow", "tour"}}});
}

}  // namespace

bool plan_command(const std::string& message, Plan& plan) {
  const auto end = message.find_first_of(" \t\n");
  const auto name = message.substr(0, end);
  // One separator goes; the rest is the argument exactly as typed.
  const std::string rest = end == std::string::npos ? "" : message.substr(end + 1);
  const std::string arg(text::trim(rest));
  if (name == "/help") {
    plan.text(plan.say("help"));
  } else if (name == "/echo") {
    if (!rest.empty()) plan.text(rest);
  } else if (name == "/write") {
    write_command(rest, plan);
  } else if (name == "/read") {
    if (arg.empty()) return usage(plan, name, "hint_path");
    plan.push(UseTool{"read_file", {{"path", arg}}});
  } else if (name == "/shell") {
    if (arg.empty()) return usage(plan, name, "hint_command");
    plan.text(plan.say("shell_intro", {{"command", arg}}));
    plan.push(UseTool{"run_shell", {{"command", arg}}, {{"flow", "shell"}}});
  } else if (name == "/ask") {
    if (arg.empty()) return usage(plan, name, "hint_question");
    plan.push(Pause{{{"kind", "question"},
                     {"phase", "discovery"},
                     {"question", arg},
                     {"placeholder", plan.say("answer_placeholder")}},
                    {{"flow", "ask"}}});
  } else if (name == "/approve") {
    if (arg.empty()) return usage(plan, name, "hint_phase");
    plan.push(Pause{approval(arg, plan.say("approve_summary", {{"phase", arg}}), {}),
                    {{"flow", "approve"}}});
  } else if (name == "/slow" || name == "/long") {
    words_command(name, arg, plan);
  } else if (name == "/error") {
    plan.push(Fail{arg.empty() ? plan.say("error_default") : arg});
    plan.text(plan.say("after_error"));
  } else if (name == "/tour") {
    tour(plan);
  } else if (name == "/mcp") {
    mcp_command(arg, plan);
  } else {
    return false;
  }
  return true;
}

bool plan_command_decision(const Decision& decision, Plan& plan) {
  const auto flow = string_field(decision.context, "flow");
  const auto phase = string_field(decision.interrupt, "phase");
  if (flow == "ask") {
    plan.text(plan.say("you_answered", {{"text", string_field(decision.value, "text")}}));
  } else if (flow == "approve") {
    if (approved(decision)) {
      plan.text(plan.say("phase_approved", {{"phase", phase}}));
    } else {
      plan.text(
          plan.say("phase_rejected",
                   {{"phase", phase}, {"feedback", string_field(decision.value, "feedback")}}));
    }
  } else if (flow == "shell") {
    plan.shell_closing(decision);
  } else if (flow == "mcp") {
    const auto& called = decision.tool;
    if (!called || called->denied) {
      plan.text(plan.say("mcp_denied"));
    } else if (called->ok) {
      plan.text(plan.say("mcp_ok"));
    } else {
      plan.text(plan.say("mcp_failed"));
    }
  } else if (flow == "tour") {
    plan.shell_closing(decision);
    plan.text(plan.say("tour_done"));
  } else {
    return false;
  }
  return true;
}

}  // namespace kestrova::agent::scripted
