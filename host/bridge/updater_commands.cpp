#include "bridge/updater_commands.h"

#include <memory>
#include <string_view>

namespace kestrova::bridge {
namespace {

BridgeReply reply_for(std::int64_t id, const Result<nlohmann::json>& result) {
  if (!result) return {id, false, result.error().message};
  return {id, true, result.value()};
}

Result<Question> question_args(const nlohmann::json& args) {
  Question question;
  for (auto [name, field] : {std::pair{"title", &question.title}, {"message", &question.message}}) {
    const auto it = args.find(name);
    if (it == args.end() || !it->is_string()) {
      return Error{std::string("invalid args: `") + name + "` must be a string"};
    }
    *field = it->get<std::string>();
  }
  question.kind = "info";
  if (const auto it = args.find("kind"); it != args.end()) {
    const bool known = it->is_string() && (*it == "info" || *it == "warning" || *it == "error");
    if (!known) return Error{"invalid args: `kind` must be \"info\", \"warning\" or \"error\""};
    question.kind = it->get<std::string>();
  }
  return question;
}

}  // namespace

nlohmann::json offer_json(const updater::UpdateOffer& offer, const std::string& current_version) {
  return {{"version", offer.version},       {"currentVersion", current_version},
          {"date", offer.pub_date},         {"body", offer.notes},
          {"rawJson", offer.raw}};
}

bool dispatch_updater(const BridgeCall& call, const UpdaterFacilities& facilities,
                      const std::function<void(BridgeReply)>& answer) {
  const auto id = call.id;
  auto& updater = facilities.updater;
  if (call.cmd == "updater_check") {
    facilities.run_in_background([id, &updater, answer] {
      auto checked = updater.check();
      if (!checked) return answer({id, false, checked.error().message});
      if (!checked.value()) return answer({id, true, nullptr});
      const auto current = updater.settings() ? updater.settings()->current_version : "";
      answer({id, true, offer_json(*checked.value(), current)});
    });
    return true;
  }
  if (call.cmd == "updater_download_and_install") {
    facilities.run_in_background([id, &updater, answer] {
      auto installed = updater.download_and_install();
      answer(installed ? BridgeReply{id, true, nullptr}
                       : BridgeReply{id, false, installed.error().message});
    });
    return true;
  }
  if (call.cmd == "dialog_ask") {
    auto question = question_args(call.args);
    if (!question) {
      answer({id, false, question.error().message});
      return true;
    }
    auto yes = facilities.ask(question.value());
    answer(reply_for(id, yes ? Result<nlohmann::json>(nlohmann::json(yes.value()))
                             : Result<nlohmann::json>(yes.error())));
    return true;
  }
  return false;
}

}  // namespace kestrova::bridge
