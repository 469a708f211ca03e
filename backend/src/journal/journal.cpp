/*
 * Keeps an append-only journal of redacted text lines in two JSON Lines files inside a private
 * directory: the current file and the one rotated out before it. open() counts the current file's
 * lines so the rotation threshold holds across restarts. append() redacts and timestamps each
 * entry, then writes it as one line under the mutex, rotating first when the current file is full.
 * tail() reads the older file and then the current one under the same mutex, returning the newest
 * entries in order. tap_logging routes every logged line into append().
 */
#include "journal/journal.hpp"

#include <fcntl.h>

#include <algorithm>
#include <deque>
#include <nlohmann/json.hpp>

#include "util/clock.hpp"
#include "util/json.hpp"

namespace kestrova::journal {

namespace fs = std::filesystem;

namespace {

// Size cap passed to read_file for each journal file.
constexpr std::size_t kMaxFileBytes = 64 * 1024 * 1024;  // far beyond what rotation allows

files::UniqueFd open_for_append(const fs::path& path) {
  // O_APPEND keeps each write at the end of the file, and O_NOFOLLOW refuses a symlink at the
  // path. A new file is created readable and writable only by its owner (0600).
  return files::UniqueFd(
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
}

// Reads the entries of one journal file into `out`, keeping at most `count` of the newest.
// A line cut short by a crash, or otherwise unreadable, is skipped.
void read_entries(const fs::path& path, std::size_t count, std::deque<Entry>& out) {
  auto content = files::read_file(path, kMaxFileBytes);
  // A read failure and a missing file both leave out unchanged.
  if (!content || !content.value()) return;
  std::string_view rest = **content;
  while (!rest.empty()) {
    const auto newline = rest.find('\n');
    const auto line = rest.substr(0, newline);
    // A final line without a newline is still parsed. If a crash cut it short, it fails to parse
    // and is skipped like any malformed line.
    rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
    const auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("at") || !parsed.contains("text") ||
        !parsed["at"].is_string() || !parsed["text"].is_string()) {
      continue;
    }
    out.push_back({parsed["at"].get<std::string>(), parsed["text"].get<std::string>()});
    // Dropping the oldest entry as soon as the deque exceeds count keeps it bounded by count; with
    // count 0 nothing is kept.
    if (out.size() > count) out.pop_front();
  }
}

}  // namespace

Result<std::shared_ptr<Journal>> Journal::open(const fs::path& dir, Redactor redactor,
                                               Options options) {
  if (auto status = files::ensure_private_dir(dir); !status) return std::move(status).error();
  const auto path = dir / "journal.jsonl";
  auto existing = files::read_file(path, kMaxFileBytes);
  if (!existing) return std::move(existing).error();
  // The newline count seeds entries_, malformed lines included. A missing file counts as 0.
  const auto entries = existing.value()
                           ? static_cast<std::size_t>(std::count(existing.value()->begin(),
                                                                 existing.value()->end(), '\n'))
                           : 0;
  auto file = open_for_append(path);
  if (!file) return Error{"cannot open " + path.string()};
  return std::make_shared<Journal>(dir, std::move(redactor), options, std::move(file), entries);
}

Journal::Journal(fs::path dir, Redactor redactor, Options options, files::UniqueFd file,
                 std::size_t entries)
    : current_path_(dir / "journal.jsonl"),
      previous_path_(dir / "journal.1.jsonl"),
      redactor_(std::move(redactor)),
      options_(options),
      file_(std::move(file)),
      entries_(entries) {}

void Journal::append(std::string_view text) {
  // Redaction and formatting happen before the lock is taken, so only rotation and the write are
  // serialised.
  const nlohmann::json entry = {{"at", now_iso8601()}, {"text", redactor_.redact(text)}};
  const auto line = dump_json(entry) + "\n";
  std::lock_guard lock(mutex_);
  // Rotation happens before the write that would go past entries_per_file, so a file never holds
  // more entries than that limit.
  if (entries_ >= options_.entries_per_file) rotate();
  // If reopening after a rotation failed, file_ is empty and the entry is dropped. The count grows
  // only after a complete write.
  if (!file_) return;
  // One write() per entry on an O_APPEND file: entries never interleave.
  if (files::write_all(file_.get(), line)) ++entries_;
}

void Journal::rotate() {
  std::error_code ec;
  // rename replaces any earlier journal.1.jsonl, so at most two files exist. A rename error is not
  // reported; the current file is reopened either way and the count is reset to 0.
  fs::rename(current_path_, previous_path_, ec);
  file_ = open_for_append(current_path_);
  entries_ = 0;
}

std::vector<Entry> Journal::tail(std::size_t count) const {
  std::deque<Entry> entries;
  std::lock_guard lock(mutex_);
  // The older file is read first and the current one second, so the deque ends with the newest
  // entries. Holding the lock keeps a rotation from moving the files mid-read.
  read_entries(previous_path_, count, entries);
  read_entries(current_path_, count, entries);
  while (entries.size() > count) entries.pop_front();
  return {entries.begin(), entries.end()};
}

logging::TapHandle Journal::tap_logging(std::shared_ptr<Journal> journal) {
  // The lambda holds a shared_ptr, which keeps the journal alive for as long as the tap stays
  // registered.
  return logging::add_tap([journal](std::string_view line) { journal->append(line); });
}

}  // namespace kestrova::journal
