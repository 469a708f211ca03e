#include "bridge/commands.h"

#include <functional>
#include <map>

#include "app/navigation.h"

namespace kestrova::bridge {

Status focus_main_window(platform::MainWindow* window) {
  if (!window || !window->exists()) return Done{};
  if (auto s = window->focus(); !s) return s;
  if (auto s = window->show(); !s) return s;
  if (auto s = window->unminimize(); !s) return s;
  return Done{};
}

std::uint64_t epoch_millis(std::chrono::system_clock::time_point now) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

Status send_external_message(platform::MainWindow* window, platform::EventEmitter& events,
                             const std::string& message, const std::string& source,
                             std::chrono::system_clock::time_point now) {
  const std::uint64_t timestamp = epoch_millis(now);
  (void)focus_main_window(window);
  return events.emit("external-message",
                     {{"text", message}, {"source", source}, {"timestamp", timestamp}});
}

namespace {

using Handler = std::function<Result<nlohmann::json>(const nlohmann::json& args)>;

Result<nlohmann::json> as_null(const Status& status) {
  if (!status) return status.error();
  return nlohmann::json(nullptr);
}

Result<std::string> string_arg(const nlohmann::json& args, const char* name) {
  const auto it = args.find(name);
  if (it == args.end() || !it->is_string()) {
    return Error{std::string("invalid args: `") + name + "` must be a string"};
  }
  return it->get<std::string>();
}

// Window operations other than focus act on an existing window only.
Result<nlohmann::json> with_window(platform::MainWindow* window,
                                   const std::function<Status(platform::MainWindow&)>& op) {
  if (!window || !window->exists()) return Error{"window not found: main"};
  return as_null(op(*window));
}

}  // namespace

BridgeReply dispatch(const BridgeCall& call, platform::MainWindow* window,
                     platform::EventEmitter& events, const ProcessFacilities& process) {
  const std::map<std::string, Handler, std::less<>> handlers{
      {"focus_window", [&](const auto&) { return as_null(focus_main_window(window)); }},
      {"send_external_message",
       [&](const nlohmann::json& args) -> Result<nlohmann::json> {
         auto message = string_arg(args, "message");
         if (!message) return message.error();
         auto source = string_arg(args, "source");
         if (!source) return source.error();
         return as_null(send_external_message(window, events, message.value(), source.value(),
                                              std::chrono::system_clock::now()));
       }},
      {"window_minimize",
       [&](const auto&) { return with_window(window, [](auto& w) { return w.minimize(); }); }},
      {"window_toggle_maximize",
       [&](const auto&) {
         return with_window(window, [](auto& w) { return w.toggle_maximize(); });
       }},
      {"window_close",
       [&](const auto&) { return with_window(window, [](auto& w) { return w.close(); }); }},
      {"window_start_dragging",
       [&](const auto&) {
         return with_window(window, [](auto& w) { return w.start_dragging(); });
       }},
      {"window_is_maximized",
       [&](const auto&) -> Result<nlohmann::json> {
         if (!window || !window->exists()) return Error{"window not found: main"};
         auto maximized = window->is_maximized();
         if (!maximized) return maximized.error();
         return nlohmann::json(maximized.value());
       }},
      {"opener_open_url",
       [&](const nlohmann::json& args) -> Result<nlohmann::json> {
         auto url = string_arg(args, "url");
         if (!url) return url.error();
         // Only inert kinds of address: a file: or custom-scheme URL handed to
         // the system could start a program.
         if (decide_navigation(url.value()) != NavigationDecision::kOpenExternally) {
           return Error{"refused to open " + url.value() +
                        ": only http, https and mailto addresses"};
         }
         return as_null(process.open_url(url.value()));
       }},
      {"dialog_open",
       [&](const nlohmann::json& args) -> Result<nlohmann::json> {
         for (const char* flag : {"directory", "multiple"}) {
           if (args.contains(flag) && !args[flag].is_boolean()) {
             return Error{std::string("invalid args: `") + flag + "` must be a boolean"};
           }
         }
         if (args.contains("title") && !args["title"].is_string()) {
           return Error{"invalid args: `title` must be a string"};
         }
         return process.open_dialog(args);
       }},
      {"app_relaunch", [&](const auto&) { return as_null(process.relaunch()); }},
      {"app_exit", [&](const auto&) { return as_null(process.exit()); }},
  };

  const auto it = handlers.find(call.cmd);
  if (it == handlers.end()) return {call.id, false, "unknown command: " + call.cmd};
  auto result = it->second(call.args);
  if (!result) return {call.id, false, result.error().message};
  return {call.id, true, result.value()};
}

}  // namespace kestrova::bridge
