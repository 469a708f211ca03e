#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "bridge/bridge_protocol.h"
#include "kestrova/result.hpp"
#include "updater/updater.h"

// The bridge commands of the update flow: the updater's check and its
// download-and-install, and the yes/no question box that asks the user.
namespace kestrova::bridge {

struct Question {
  std::string title;
  std::string message;
  std::string kind;  // "info", "warning" or "error"
};

struct UpdaterFacilities {
  updater::Updater& updater;
  // Shows a modal yes/no question on the event-loop thread; true for Yes.
  std::function<Result<bool>(const Question&)> ask;
  // Runs work away from the event loop (the updater's calls take long).
  std::function<void(std::function<void()>)> run_in_background;
};

// The update record the page reads from a check.
nlohmann::json offer_json(const updater::UpdateOffer& offer, const std::string& current_version);

// Serves `call` when it is one of these commands and returns true; `answer`
// then gets the reply, right away or later from another thread.
bool dispatch_updater(const BridgeCall& call, const UpdaterFacilities& facilities,
                      const std::function<void(BridgeReply)>& answer);

}  // namespace kestrova::bridge
