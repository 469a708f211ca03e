#include "mcp/stdio_client.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "util/json.hpp"
#include "util/process.hpp"
#include "util/text.hpp"

namespace kestrova::mcp {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;
constexpr std::size_t kStderrLines = 20;
constexpr std::size_t kStderrLineBytes = 400;
constexpr auto kExitGrace = std::chrono::milliseconds(300);
constexpr auto kTermGrace = std::chrono::milliseconds(1000);

const JsonBudget kMessageBudget{kMaxMessageBytes, kMaxJsonDepth, 1'000'000};

// A write to a reader that is gone fails with EPIPE instead of raising SIGPIPE, whatever the
// process does with that signal.
ssize_t write_quietly(int fd, const char* data, std::size_t size) {
  sigset_t pipe_signal;
  sigset_t previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  const auto written = ::write(fd, data, size);
  const int saved = errno;
  if (written < 0 && saved == EPIPE) {
    const timespec none{0, 0};
    while (::sigtimedwait(&pipe_signal, nullptr, &none) > 0) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = saved;
  return written;
}

int millis_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 100));
}

bool wait_exit(pid_t pid, std::chrono::milliseconds grace) {
  const auto end = Clock::now() + grace;
  while (!process::peek_exit(pid)) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// SIGTERM to `root` and every process below it now, found by parent links while `root` still
// holds them: one that left for a session of its own is asked too, before the root's end would
// hand it to another parent.
void terminate_tree(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      if (pid <= 0 || *end != '\0') continue;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      const auto close = line.rfind(')');
      long parent = 0;
      if (close == std::string::npos ||
          std::sscanf(line.c_str() + close + 1, " %*c %ld", &parent) != 1) {
        continue;
      }
      children.emplace(static_cast<pid_t>(parent), static_cast<pid_t>(pid));
    }
    ::closedir(proc);
  }
  std::vector<pid_t> queue{root};
  for (std::size_t i = 0; i < queue.size() && i < 4096; ++i) {
    ::kill(queue[i], SIGTERM);
    const auto [first, last] = children.equal_range(queue[i]);
    for (auto it = first; it != last; ++it) queue.push_back(it->second);
  }
}

}  // namespace

Result<std::unique_ptr<StdioConnection>> StdioConnection::start(const StdioLaunch& launch) {
  int in[2];
  int out[2];
  int err[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return Error{"cannot create pipes"};
  files::UniqueFd in_read(in[0]);
  files::UniqueFd in_write(in[1]);
  if (::pipe2(out, O_CLOEXEC) != 0) return Error{"cannot create pipes"};
  files::UniqueFd out_read(out[0]);
  files::UniqueFd out_write(out[1]);
  if (::pipe2(err, O_CLOEXEC) != 0) return Error{"cannot create pipes"};
  files::UniqueFd err_read(err[0]);
  files::UniqueFd err_write(err[1]);
  // Our end never blocks: a server that stops reading cannot hold a request past its time.
  ::fcntl(in_write.get(), F_SETFL, ::fcntl(in_write.get(), F_GETFL) | O_NONBLOCK);

  std::vector<std::string> argv{launch.command};
  argv.insert(argv.end(), launch.args.begin(), launch.args.end());
  process::SpawnRequest request{launch.command, argv,          out_write.get(), err_write.get(),
                                launch.cwd,     {},            in_read.get(),   launch.environment};
  auto started = process::spawn(request);
  if (!started) return Error{"cannot start " + launch.command + ": " + started.error().message};
  return std::unique_ptr<StdioConnection>(new StdioConnection(
      *started, std::move(in_write), std::move(out_read), std::move(err_read)));
}

StdioConnection::~StdioConnection() {
  in_ = files::UniqueFd();  // end of input: a well-behaved server leaves now
  if (!wait_exit(pid_, kExitGrace)) {
    // The tree first, while the child still holds it, then the rest of its group.
    terminate_tree(pid_);
    ::kill(-pid_, SIGTERM);
    wait_exit(pid_, kTermGrace);
  }
  // Whatever is left of the family goes, a descendant in a session of its own included.
  process::kill_tree(pid_);
  process::reap(pid_);
}

void StdioConnection::interrupt() {
  interrupted_ = true;
  process::kill_tree(pid_);  // still unreaped, so the number is ours
}

bool StdioConnection::alive() {
  return !interrupted_ && !out_closed_ && !process::peek_exit(pid_);
}

void StdioConnection::take_stderr(std::string_view bytes) {
  std::lock_guard lock(err_mutex_);
  for (const char c : bytes) {
    if (c == '\n') {
      if (!err_partial_.empty() && err_partial_.back() == '\r') err_partial_.pop_back();
      err_lines_.push_back(text::to_valid_utf8(err_partial_));
      err_partial_.clear();
      while (err_lines_.size() > kStderrLines) err_lines_.pop_front();
    } else if (err_partial_.size() < kStderrLineBytes) {
      err_partial_ += c;
    }
  }
}

bool StdioConnection::pump(int slice_ms) {
  pollfd fds[2]{{out_closed_ ? -1 : out_.get(), POLLIN, 0}, {err_ ? err_.get() : -1, POLLIN, 0}};
  const int ready = ::poll(fds, 2, slice_ms);
  if (ready <= 0) return !out_closed_;
  char buffer[16384];
  if (fds[1].revents != 0) {
    const auto n = ::read(err_.get(), buffer, sizeof buffer);
    if (n > 0) {
      take_stderr(std::string_view(buffer, static_cast<std::size_t>(n)));
    } else if (n == 0 || errno != EINTR) {
      err_ = files::UniqueFd();
    }
  }
  if (fds[0].revents != 0) {
    const auto n = ::read(out_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) {
      out_closed_ = true;
      return false;
    }
    out_buffer_.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (auto end = out_buffer_.find('\n'); end != std::string::npos;
         end = out_buffer_.find('\n', start)) {
      const auto line = text::trim(std::string_view(out_buffer_).substr(start, end - start));
      start = end + 1;
      // A line that is not JSON-RPC (a stray log line on stdout) is not a message.
      if (auto message = parse_within_budget(line, kMessageBudget);
          message && message->is_object()) {
        inbox_.push_back(std::move(*message));
      }
    }
    out_buffer_.erase(0, start);
    if (out_buffer_.size() > kMaxMessageBytes) {
      out_closed_ = true;  // a message beyond any reason: the server is not followed further
      interrupt();
      return false;
    }
  }
  return !out_closed_;
}

Status StdioConnection::send(const json& message, const Wait& wait) {
  const auto line = dump_json(message) + "\n";
  std::size_t sent = 0;
  while (sent < line.size()) {
    if (interrupted_) return Error{"the server was stopped"};
    const auto n = write_quietly(in_.get(), line.data() + sent, line.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return Error{gone_reason()};
    if (Clock::now() >= wait.deadline) return Error{"the server does not read its input"};
    if (wait.stopped()) return Error{"stopped"};
    pollfd fd{in_.get(), POLLOUT, 0};
    ::poll(&fd, 1, millis_until(wait.deadline));
    pump(0);  // a server may be blocked on its own output meanwhile
  }
  return Done{};
}

std::string StdioConnection::gone_reason() {
  if (interrupted_) return "the server was stopped";
  if (!wait_exit(pid_, std::chrono::milliseconds(200))) return "the server closed its output";
  const int status = *process::peek_exit(pid_);
  if (WIFEXITED(status)) return "the server exited with code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "the server was ended by signal " + std::to_string(WTERMSIG(status));
  return "the server exited";
}

Result<json> StdioConnection::request(const std::string& method, const json& params,
                                      const Wait& wait) {
  std::lock_guard lock(use_);
  const auto id = next_id_++;
  if (auto sent = send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}},
                       wait);
      !sent) {
    return std::move(sent).error();
  }
  while (true) {
    while (!inbox_.empty()) {
      auto message = std::move(inbox_.front());
      inbox_.pop_front();
      const auto has_method = message.contains("method");
      if (has_method && message.contains("id")) {
        // The server asks something of us: a ping is answered, anything else is not offered.
        json answer{{"jsonrpc", "2.0"}, {"id", message["id"]}};
        if (message["method"] == "ping") {
          answer["result"] = json::object();
        } else {
          answer["error"] = {{"code", -32601}, {"message", "Method not found"}};
        }
        if (auto replied = send(answer, wait); !replied) return std::move(replied).error();
        continue;
      }
      if (has_method || message.value("id", json()) != json(id)) continue;  // notifications
      if (const auto error = message.find("error"); error != message.end()) {
        const auto text = string_field(*error, "message");
        return Error{"the server answered with an error: " +
                     (text.empty() ? dump_json(*error) : text)};
      }
      return message.value("result", json::object());
    }
    if (interrupted_) return Error{"the server was stopped"};
    if (wait.stopped()) return Error{"stopped"};
    if (Clock::now() >= wait.deadline) {
      return Error{"no answer to " + method + " within the time limit"};
    }
    if (!pump(millis_until(wait.deadline))) return Error{gone_reason()};
  }
}

Status StdioConnection::notify(const std::string& method, const json& params) {
  std::lock_guard lock(use_);
  return send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}},
              Wait{Clock::now() + std::chrono::seconds(5)});
}

std::string StdioConnection::diagnostics() {
  if (std::unique_lock lock(use_, std::try_to_lock); lock.owns_lock()) {
    // What a server that has ended wrote last is read to its end (briefly).
    const bool ended = process::peek_exit(pid_).has_value();
    const auto end = Clock::now() + std::chrono::milliseconds(ended ? 300 : 0);
    do {
      if (!err_) break;
      pollfd fd{err_.get(), POLLIN, 0};
      if (::poll(&fd, 1, ended ? 50 : 0) <= 0) continue;
      char buffer[16384];
      const auto n = ::read(err_.get(), buffer, sizeof buffer);
      if (n <= 0) {
        err_ = files::UniqueFd();
        break;
      }
      take_stderr(std::string_view(buffer, static_cast<std::size_t>(n)));
    } while (Clock::now() < end);
  }
  std::lock_guard lock(err_mutex_);
  std::string text;
  for (const auto& line : err_lines_) text += (text.empty() ? "" : "\n") + line;
  if (!err_partial_.empty()) text += (text.empty() ? "" : "\n") + text::to_valid_utf8(err_partial_);
  return text;
}

}  // namespace kestrova::mcp
