// Runs that outlive their client: a reply goes on when its page leaves, and a client that comes
// back follows it again from the event it last saw.

#include <future>

#include "agent/run_channel.hpp"

#include "agent_test_support.hpp"

namespace kestrova::agent_test {
namespace {

using AgentReattach = AgentTest;

std::string slow_words(std::size_t count) {
  std::string words;
  for (std::size_t i = 1; i <= count; ++i) {
    words += "word" + std::to_string(i) + (i < count ? " " : "");
  }
  return words;
}

class AgentReattachRun : public AgentReattach {
 protected:
  json chat_body(const std::string& text, const std::string& thread = "t1") {
    return {{"thread_id", thread}, {"text", text}, {"project_id", slug_}};
  }
  std::string attach_target(std::uint64_t after, const std::string& thread = "t1") {
    return "/api/agent/attach/" + thread + "?project_id=" + slug_ +
           "&after=" + std::to_string(after);
  }
  bool running(const std::string& thread = "t1") {
    return get_json("/api/agent/status/" + thread + "?project_id=" + slug_)["running"];
  }
};

TEST_F(AgentReattachRun, AReplyGoesOnWhenItsClientLeaves) {
  {
    OpenStream stream(backend().port(), "/api/agent/chat", chat_body("/slow 12"));
    ASSERT_TRUE(stream.wait_for("event: token", 2));
  }
  EXPECT_TRUE(running());
  ASSERT_TRUE(eventually([&] { return !running(); }));
  const auto messages = history()["messages"];
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1]["content"], slow_words(12));
  EXPECT_EQ(get_json("/api/agent/status/t1?project_id=" + slug_)["last_event"], "done");
}

TEST_F(AgentReattachRun, AttachReplaysWhatWasMissedThenFollows) {
  {
    OpenStream stream(backend().port(), "/api/agent/chat", chat_body("/slow 16"));
    ASSERT_TRUE(stream.wait_for("event: token", 4));
  }
  // Two clients at once, one from the start and one after the third event; a third one asks
  // about another thread and learns that nothing runs there.
  auto from_start = std::async(std::launch::async, [&] {
    return backend().request("GET", attach_target(0));
  });
  auto after_three = std::async(std::launch::async, [&] {
    return backend().request("GET", attach_target(3));
  });
  const auto other = backend().request("GET", attach_target(0, "t2"));
  EXPECT_EQ(other.result_int(), 404);
  EXPECT_EQ(test::json_body(other)["detail"], "no run in progress");

  const auto whole = from_start.get();
  const auto rest = after_three.get();
  ASSERT_EQ(whole.result_int(), 200) << whole.body();
  ASSERT_EQ(rest.result_int(), 200) << rest.body();
  EXPECT_EQ(whole[http::field::content_type], "text/event-stream");
  const auto all = parse_frames(whole.body());
  const auto later = parse_frames(rest.body());
  for (const auto* frames : {&all, &later}) {
    ASSERT_GE(frames->size(), 3u);
    EXPECT_EQ(frames->front().event, "attached");
    EXPECT_EQ(frames->front().id, 0u);
    EXPECT_EQ(frames->front().data["messages_before"], 1);  // the message this run answers
    EXPECT_EQ(frames->back().event, "done");
  }
  EXPECT_EQ(all.front().data["run"], later.front().data["run"]);
  // Numbered without a gap, from the one after `after` to the end.
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_EQ(all[i].id, i) << all[i].event;
  for (std::size_t i = 1; i < later.size(); ++i) EXPECT_EQ(later[i].id, i + 3) << later[i].event;
  EXPECT_EQ(text_of(all), slow_words(16));
  const std::vector<Frame> first_three(all.begin() + 1, all.begin() + 4);
  EXPECT_EQ(text_of(first_three) + text_of(later), slow_words(16));
  EXPECT_EQ(history()["messages"][1]["content"], slow_words(16));

  // The run is over: nothing left to follow, the history has it all.
  EXPECT_EQ(backend().request("GET", attach_target(0)).result_int(), 404);
}

TEST_F(AgentReattachRun, TheChatStreamNumbersItsEvents) {
  const auto frames = chat_frames("/echo one two three");
  ASSERT_FALSE(frames.empty());
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].id, i + 1);
}

TEST_F(AgentReattachRun, BadAttachesAreRefused) {
  EXPECT_EQ(backend().request("GET", attach_target(0)).result_int(), 404);
  OpenStream stream(backend().port(), "/api/agent/chat", chat_body("/slow 20"));
  ASSERT_TRUE(stream.wait_for("event: token", 1));
  EXPECT_EQ(backend().request("GET", "/api/agent/attach/t1?project_id=" + slug_ + "&after=x")
                .result_int(),
            422);
  // The same thread name in no project is another thread.
  EXPECT_EQ(backend().request("GET", "/api/agent/attach/t1").result_int(), 404);
  EXPECT_EQ(backend().post_json("/api/agent/stop/t1?project_id=" + slug_, json::object())
                .result_int(),
            200);
}

TEST_F(AgentReattachRun, StopAfterReattachStopsTheRun) {
  EXPECT_EQ(test::json_body(backend().post_json("/api/agent/stop/t1?project_id=" + slug_,
                                                json::object()))["stopped"],
            false);
  {
    OpenStream first(backend().port(), "/api/agent/chat", chat_body("/slow 200"));
    ASSERT_TRUE(first.wait_for("event: token", 2));
  }
  OpenStream again(backend().port(), attach_target(0), nullptr);
  ASSERT_TRUE(again.wait_for("event: token", 3));
  const auto stopped = backend().post_json("/api/agent/stop/t1?project_id=" + slug_, json::object());
  EXPECT_EQ(test::json_body(stopped)["stopped"], true);
  // The follower's stream ends with the run, without "done".
  EXPECT_TRUE(again.read_to_end());
  EXPECT_EQ(again.received().find("event: done"), std::string::npos);
  ASSERT_TRUE(eventually([&] { return !running(); }));
  const auto partial = history()["messages"][1]["content"].get<std::string>();
  EXPECT_EQ(partial.rfind("word1 word2 word3", 0), 0u) << partial;
  EXPECT_EQ(partial.find("word200"), std::string::npos) << partial;
  EXPECT_EQ(chat("/echo after").result_int(), 200);
}

}  // namespace
}  // namespace kestrova::agent_test

namespace kestrova::agent_test {
namespace {

// Collects what a channel sends it.
class Recorder final : public agent::RunListener {
 public:
  bool send(const std::vector<const agent::RunEvent*>& events) override {
    for (const auto* event : events) seqs.push_back(event->seq);
    return open;
  }
  void end() override { ended = true; }
  std::vector<std::uint64_t> seqs;
  bool open = true;
  bool ended = false;
};

TEST(RunChannel, KeepsTheNewestEventsWithinItsLimits) {
  agent::RunChannel channel("run", 0, {.events = 4, .bytes = 1 << 20});
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(channel.emit("token", {{"text", "w"}}));
  EXPECT_TRUE(channel.keeps_after(6));
  EXPECT_FALSE(channel.keeps_after(5));
  auto late = std::make_shared<Recorder>();
  EXPECT_EQ(channel.attach(late, 2), agent::RunChannel::Attached::too_late);
  EXPECT_TRUE(late->seqs.empty());

  auto follower = std::make_shared<Recorder>();
  auto leaver = std::make_shared<Recorder>();
  EXPECT_EQ(channel.attach(follower, 8), agent::RunChannel::Attached::following);
  EXPECT_EQ(channel.attach(leaver, 10), agent::RunChannel::Attached::following);
  leaver->open = false;
  channel.emit("token", {{"text", "x"}});  // the leaver's write fails: it is dropped
  channel.emit("done", json::object());
  EXPECT_EQ(follower->seqs, (std::vector<std::uint64_t>{9, 10, 11, 12}));
  EXPECT_EQ(leaver->seqs, (std::vector<std::uint64_t>{11}));
  channel.close();
  EXPECT_TRUE(follower->ended);
  EXPECT_FALSE(leaver->ended);
  EXPECT_FALSE(channel.emit("token", {{"text", "late"}}));

  // A byte limit drops the oldest too, but never the newest event.
  agent::RunChannel small("run", 0, {.events = 100, .bytes = 10});
  small.emit("token", {{"text", std::string(50, 'a')}});
  small.emit("token", {{"text", std::string(50, 'b')}});
  EXPECT_TRUE(small.keeps_after(1));
  EXPECT_FALSE(small.keeps_after(0));
}

}  // namespace
}  // namespace kestrova::agent_test
