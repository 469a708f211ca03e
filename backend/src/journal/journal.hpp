#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "journal/redact.hpp"
#include "kestrova/result.hpp"
#include "logging/log.hpp"
#include "util/files.hpp"

namespace kestrova::journal {

struct Entry {
  std::string at;    // ISO 8601 UTC
  std::string text;  // already redacted
};

struct Options {
  // The journal keeps between this many and twice this many entries: when the current file is
  // full it becomes the previous file, replacing the one before.
  std::size_t entries_per_file = 5000;
};

// The backend's record of its own activity (request lines and notable events), kept for
// diagnostics bundles: one JSON object per line in <dir>/journal.jsonl, plus journal.1.jsonl
// for the previous file. Entries are redacted before they are written.
//
// Thread-safe. Share it through a shared_ptr: the logging tap keeps it alive.
class Journal {
 public:
  static Result<std::shared_ptr<Journal>> open(const std::filesystem::path& dir, Redactor redactor,
                                               Options options = {});

  // Appends one entry. A failed write is dropped: the line already went to stdout, and the
  // journal must never stop the backend from serving.
  void append(std::string_view text);

  // The last `count` entries, oldest first.
  std::vector<Entry> tail(std::size_t count) const;

  const Redactor& redactor() const { return redactor_; }

  // Feeds every logged line into `journal` for as long as the handle lives.
  static logging::TapHandle tap_logging(std::shared_ptr<Journal> journal);

  Journal(std::filesystem::path dir, Redactor redactor, Options options, files::UniqueFd file,
          std::size_t entries);

 private:
  void rotate();

  const std::filesystem::path current_path_;
  const std::filesystem::path previous_path_;
  const Redactor redactor_;
  const Options options_;
  mutable std::mutex mutex_;
  files::UniqueFd file_;
  std::size_t entries_;  // in the current file
};

}  // namespace kestrova::journal
