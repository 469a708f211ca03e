#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "bridge/updater_commands.h"

namespace kestrova::bridge {
namespace {

struct Harness {
  updater::Updater updater{std::nullopt};
  std::vector<Question> asked;
  bool yes = true;
  std::vector<BridgeReply> replies;
  UpdaterFacilities facilities{
      .updater = updater,
      .ask = [this](const Question& q) -> Result<bool> {
        asked.push_back(q);
        return yes;
      },
      .run_in_background = [](std::function<void()> work) { std::thread(std::move(work)).join(); },
  };
  bool call(const char* text) {
    return dispatch_updater(*parse_call(text), facilities,
                            [this](BridgeReply reply) { replies.push_back(std::move(reply)); });
  }
};

TEST(UpdaterCommands, LeaveOtherCommandsToTheGeneralDispatch) {
  Harness h;
  EXPECT_FALSE(h.call(R"({"id":1,"cmd":"focus_window"})"));
  EXPECT_FALSE(h.call(R"({"id":2,"cmd":"updater_install_from","args":{"url":"file:///x"}})"));
  EXPECT_TRUE(h.replies.empty());
}

TEST(UpdaterCommands, AnUnconfiguredBuildSaysSo) {
  Harness h;
  ASSERT_TRUE(h.call(R"({"id":3,"cmd":"updater_check"})"));
  ASSERT_TRUE(h.call(R"({"id":4,"cmd":"updater_download_and_install"})"));
  ASSERT_EQ(h.replies.size(), 2u);
  EXPECT_FALSE(h.replies[0].ok);
  EXPECT_EQ(h.replies[0].value, "updates are not configured in this build");
  EXPECT_EQ(h.replies[1].id, 4);
  EXPECT_FALSE(h.replies[1].ok);
}

TEST(UpdaterCommands, AsksTheQuestionWithItsTitleAndKind) {
  Harness h;
  ASSERT_TRUE(h.call(R"({"id":5,"cmd":"dialog_ask","args":{"title":"Update available","message":"Install now?","kind":"info"}})"));
  h.yes = false;
  ASSERT_TRUE(h.call(R"({"id":6,"cmd":"dialog_ask","args":{"title":"T","message":"M"}})"));
  ASSERT_EQ(h.asked.size(), 2u);
  EXPECT_EQ(h.asked[0].title, "Update available");
  EXPECT_EQ(h.asked[0].message, "Install now?");
  EXPECT_EQ(h.asked[1].kind, "info");
  EXPECT_EQ(h.replies[0].value, true);
  EXPECT_EQ(h.replies[1].value, false);
}

TEST(UpdaterCommands, RefusesMalformedQuestions) {
  Harness h;
  for (const char* text :
       {R"({"id":7,"cmd":"dialog_ask","args":{"message":"M"}})",
        R"({"id":7,"cmd":"dialog_ask","args":{"title":"T","message":3}})",
        R"({"id":7,"cmd":"dialog_ask","args":{"title":"T","message":"M","kind":"question"}})"}) {
    ASSERT_TRUE(h.call(text));
    EXPECT_FALSE(h.replies.back().ok) << text;
  }
  EXPECT_TRUE(h.asked.empty());
}

TEST(UpdaterCommands, TheOfferRecordCarriesWhatThePageReads) {
  updater::UpdateOffer offer{.version = "0.2.29", .notes = "n", .pub_date = "d", .url = "u",
                             .signature = "s", .raw = {{"version", "0.2.29"}}};
  EXPECT_EQ(offer_json(offer, "0.2.28"),
            (nlohmann::json{{"version", "0.2.29"},
                            {"currentVersion", "0.2.28"},
                            {"date", "d"},
                            {"body", "n"},
                            {"rawJson", {{"version", "0.2.29"}}}}));
}

}  // namespace
}  // namespace kestrova::bridge
