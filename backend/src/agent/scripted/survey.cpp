#include "agent/scripted/survey.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "agent/scripted/documents.hpp"
#include "agent/scripted/texts.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace kestrova::agent::scripted {
namespace {

// Files worth reading to learn a code base, beside its README.
const char* const kManifests[] = {
    "package.json", "pyproject.toml", "requirements.txt", "Cargo.toml",    "go.mod",  "pom.xml",
    "build.gradle", "CMakeLists.txt", "Gemfile",          "composer.json", "Makefile"};

bool is_readme(std::string_view name) {
  std::string lower(name);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "readme.md" || lower == "readme" || lower == "readme.txt" ||
         lower == "readme.rst";
}

bool is_manifest(std::string_view name) {
  for (const auto* manifest : kManifests) {
    if (name == manifest) return true;
  }
  return false;
}

// The first heading or line of text of a README, without Markdown marks.
std::string readme_title(const std::string& preview) {
  std::string_view rest = preview;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    auto line = text::trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!line.empty() && (line.front() == '#' || line.front() == '=' || line.front() == '-')) {
      line = text::trim(line.substr(1));
    }
    if (!line.empty()) return title_of(std::string(line));
  }
  return "";
}

}  // namespace

bool Survey::keep(const ToolOutcome& outcome) {
  if (outcome.tool != "list_files" && !on_) return false;
  kept_.push_back(outcome);
  return true;
}

std::vector<std::string> Survey::files_to_read() {
  on_ = true;
  if (kept_.empty() || !kept_.front().ok) return {};
  std::vector<std::string> reads;
  std::string_view rest = kept_.front().preview;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const auto line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.find('/') != std::string_view::npos) continue;  // top level only
    if (is_readme(line) || is_manifest(line)) reads.emplace_back(line);
  }
  std::stable_partition(reads.begin(), reads.end(),
                        [](const auto& name) { return is_readme(name); });
  if (reads.size() > 5) reads.resize(5);
  reads_ = reads;
  return reads;
}

std::string Survey::summary(const std::string& language, nlohmann::json& state) {
  on_ = false;
  std::size_t entries = 0;
  std::string readme;
  std::vector<std::string> manifests;
  for (const auto& outcome : kept_) {
    if (outcome.tool == "list_files" && outcome.ok) {
      for (char c : outcome.preview) entries += c == '\n';
    }
  }
  // Reads come back in the order files_to_read asked for them.
  std::size_t read = 0;
  for (const auto& outcome : kept_) {
    if (outcome.tool != "read_file" || read >= reads_.size()) continue;
    const auto& path = reads_[read++];
    if (!outcome.ok) continue;
    if (is_readme(path)) {
      if (readme.empty()) readme = readme_title(outcome.preview);
    } else {
      manifests.push_back("`" + path + "`");
    }
  }
  std::string text =
      say(language, "takeover_summary_files", {{"count", std::to_string(entries)}}) + ". ";
  text += readme.empty() ? say(language, "takeover_summary_no_readme")
                         : say(language, "takeover_summary_readme", {{"title", readme}});
  text += " ";
  if (manifests.empty()) {
    text += say(language, "takeover_summary_no_manifests");
  } else {
    std::string list;
    for (const auto& name : manifests) list += (list.empty() ? "" : ", ") + name;
    text += say(language, "takeover_summary_manifests", {{"list", list}});
  }
  if (!readme.empty() && state.is_object() && string_field(state, "idea").empty()) {
    state["idea"] = readme;
  }
  return text;
}

}  // namespace kestrova::agent::scripted
