#include "api/projects/workspace_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "api/projects/project_files.hpp"
#include "util/file_replace.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace kestrova::api::projects::workspace {
namespace {

FileError refuse(Refusal refusal, std::string message) {
  return FileError{refusal, std::move(message)};
}

FileError errno_refusal(std::string_view path, std::string_view what) {
  const int code = errno;
  if (code == ENOENT || code == ENOTDIR) return refuse(Refusal::not_found, "no such file: " + std::string(path));
  // A link swapped in after the path was checked.
  if (code == ELOOP) return refuse(Refusal::outside, "path escapes the project folder");
  return refuse(Refusal::failed, std::string(what) + " " + std::string(path) + ": " + std::strerror(code));
}

// `relative` resolved inside the project folder.
FileResult<fs::path> confine(const fs::path& root, std::string_view relative) {
  if (relative.empty()) return refuse(Refusal::bad_request, "path required");
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return refuse(Refusal::not_found, "project folder not found");
  auto full = resolve_inside(root, relative);
  if (!full) return refuse(Refusal::outside, full.error().message);
  return std::move(*full);
}

std::string mib(std::size_t bytes) {
  const auto tenths = (bytes * 10 + 512 * 1024) / (1024 * 1024);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MiB";
}

// Opens a regular file for reading. O_NONBLOCK keeps a FIFO from stalling the request; it
// makes no difference to regular files.
FileResult<files::UniqueFd> open_regular(const fs::path& file, std::string_view path,
                                         struct stat& info) {
  files::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return errno_refusal(path, "cannot open");
  if (::fstat(fd.get(), &info) != 0) return errno_refusal(path, "cannot read");
  if (S_ISDIR(info.st_mode)) return refuse(Refusal::bad_request, std::string(path) + " is a folder");
  if (!S_ISREG(info.st_mode)) {
    return refuse(Refusal::bad_request, std::string(path) + " is not a regular file");
  }
  return fd;
}

// Reads up to `limit` bytes (all of a regular file when it is smaller).
FileResult<std::string> read_up_to(int fd, std::string_view path, std::size_t limit) {
  std::string content;
  char buffer[65536];
  while (content.size() < limit) {
    const auto want = std::min(sizeof buffer, limit - content.size());
    const auto count = ::read(fd, buffer, want);
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno_refusal(path, "cannot read");
    }
    if (count == 0) break;
    content.append(buffer, static_cast<std::size_t>(count));
  }
  return content;
}

std::string normal_folder(std::string_view subpath) {
  auto text = fs::path(subpath).lexically_normal().generic_string();
  while (!text.empty() && text.back() == '/') text.pop_back();
  if (text == ".") text.clear();
  return text;
}

bool name_before(const Entry& a, const Entry& b) {
  if (a.is_dir != b.is_dir) return a.is_dir;
  const auto la = text::to_lower_ascii(a.name);
  const auto lb = text::to_lower_ascii(b.name);
  return la != lb ? la < lb : a.name < b.name;
}

bool hidden(const fs::path& relative) {
  for (const auto& part : relative) {
    if (!part.empty() && part.native().front() == '.') return true;
  }
  return false;
}

}  // namespace

bool head_looks_binary(std::string_view head, bool more_follows) {
  return head.find('\0') != std::string_view::npos || !text::valid_utf8(head, more_follows);
}

bool looks_binary(std::string_view content) {
  const bool longer = content.size() > kSniffBytes;
  return head_looks_binary(content.substr(0, kSniffBytes), longer) || (longer && !text::valid_utf8(content));
}

std::string content_type_for(std::string_view path) {
  const auto dot = path.rfind('.');
  const auto ext = text::to_lower_ascii(dot == std::string_view::npos ? "" : path.substr(dot + 1));
  static constexpr std::pair<const char*, const char*> kTypes[] = {
      {"png", "image/png"},     {"jpg", "image/jpeg"},   {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},     {"webp", "image/webp"},  {"avif", "image/avif"},
      {"svg", "image/svg+xml"}, {"bmp", "image/bmp"},    {"ico", "image/x-icon"},
      {"pdf", "application/pdf"},
  };
  for (const auto& [known, type] : kTypes) {
    if (ext == known) return type;
  }
  return {};
}

FileResult<Listing> list_folder(const fs::path& root, std::string_view subpath, bool show_hidden) {
  auto folder = confine(root, subpath.empty() ? "." : subpath);
  if (!folder) return std::move(folder).error();
  std::error_code ec;
  const auto status = fs::status(*folder, ec);
  if (!fs::exists(status)) return refuse(Refusal::not_found, "no such folder: " + std::string(subpath));
  if (!fs::is_directory(status)) {
    return refuse(Refusal::bad_request, std::string(subpath) + " is not a folder");
  }
  const auto prefix = normal_folder(subpath);
  Listing listing;
  fs::directory_iterator it(*folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return refuse(Refusal::failed, "cannot list " + std::string(subpath) + ": " + ec.message());
  for (const auto end = fs::directory_iterator(); it != end; it.increment(ec)) {
    if (ec) return refuse(Refusal::failed, "cannot list " + std::string(subpath) + ": " + ec.message());
    auto name = it->path().filename().string();
    if (!show_hidden && name.front() == '.') continue;
    std::error_code kind_ec;
    // A link counts as what it points to; a broken one as a file (opening it says why not).
    const bool is_dir = it->is_directory(kind_ec);
    listing.entries.push_back({prefix.empty() ? name : prefix + "/" + name, std::move(name), is_dir});
  }
  std::sort(listing.entries.begin(), listing.entries.end(), name_before);
  listing.total = listing.entries.size();
  if (listing.entries.size() > kMaxEntries) listing.entries.resize(kMaxEntries);
  return listing;
}

FileResult<Text> read_text(const fs::path& root, std::string_view path) {
  auto file = confine(root, path);
  if (!file) return std::move(file).error();
  struct stat info {};
  auto fd = open_regular(*file, path, info);
  if (!fd) return std::move(fd).error();
  const auto size = static_cast<std::size_t>(info.st_size);
  // A large binary file is still answered as binary; only text is held to the limit.
  auto head = read_up_to(fd->get(), path, kSniffBytes);
  if (!head) return std::move(head).error();
  if (head_looks_binary(*head, size > head->size())) return Text{std::nullopt, true, size};
  if (size > kMaxTextBytes) {
    return refuse(Refusal::too_large, std::string(path) + " is too large to open here (" + mib(size) +
                                          "; the limit is " + mib(kMaxTextBytes) +
                                          "); open it externally");
  }
  auto rest = read_up_to(fd->get(), path, kMaxTextBytes + 1 - head->size());
  if (!rest) return std::move(rest).error();
  auto content = std::move(*head) + *rest;
  if (content.size() > kMaxTextBytes) {
    return refuse(Refusal::too_large, std::string(path) + " grew past the limit of " +
                                          mib(kMaxTextBytes) + " while it was read");
  }
  if (looks_binary(content)) return Text{std::nullopt, true, content.size()};
  const auto bytes = content.size();
  return Text{std::move(content), false, bytes};
}

FileResult<Done> write_text(const fs::path& root, std::string_view path, std::string_view content) {
  auto file = confine(root, path);
  if (!file) return std::move(file).error();
  if (file->filename().empty()) return refuse(Refusal::bad_request, "path must name a file");
  const auto folder = file->parent_path();
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) {
    return refuse(Refusal::not_found, "no such folder for " + std::string(path));
  }
  unsigned mode = 0644;  // a new file, as the agent's writes make them
  struct stat info {};
  if (::lstat(file->c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return refuse(Refusal::bad_request, std::string(path) + " is a folder");
    if (!S_ISREG(info.st_mode)) {
      return refuse(Refusal::bad_request, std::string(path) + " is not a regular file");
    }
    mode = info.st_mode & 07777;
  } else if (errno != ENOENT) {
    return errno_refusal(path, "cannot write");
  }
  // Renamed over the old file: a hard link elsewhere keeps the old text, nothing outside the
  // project is written through it.
  if (auto written = files::replace_file(*file, content, mode); !written) {
    return refuse(Refusal::failed, written.error().message);
  }
  return Done{};
}

FileResult<Raw> read_raw(const fs::path& root, std::string_view path) {
  auto file = confine(root, path);
  if (!file) return std::move(file).error();
  struct stat info {};
  auto fd = open_regular(*file, path, info);
  if (!fd) return std::move(fd).error();
  if (static_cast<std::size_t>(info.st_size) > kMaxRawBytes) {
    return refuse(Refusal::too_large, std::string(path) + " is too large (" +
                                          mib(static_cast<std::size_t>(info.st_size)) +
                                          "; the limit is " + mib(kMaxRawBytes) + ")");
  }
  auto bytes = read_up_to(fd->get(), path, kMaxRawBytes);
  if (!bytes) return std::move(bytes).error();
  auto type = content_type_for(path);
  if (type.empty()) {
    type = looks_binary(*bytes) ? "application/octet-stream" : "text/plain; charset=utf-8";
  }
  return Raw{std::move(*bytes), std::move(type)};
}

FileResult<fs::path> existing(const fs::path& root, std::string_view path) {
  auto full = confine(root, path);
  if (!full) return std::move(full).error();
  std::error_code ec;
  if (!fs::exists(fs::status(*full, ec))) return refuse(Refusal::not_found, "no such file: " + std::string(path));
  return std::move(*full);
}

std::vector<std::string> list_artifacts(const fs::path& root) {
  constexpr std::size_t kMaxArtifacts = 2000;
  std::vector<std::string> found;
  for (const char* location : {"_bmad-output", "docs"}) {
    std::error_code ec;
    // The location itself must be a real folder: a link could lead anywhere.
    if (!fs::is_directory(fs::symlink_status(root / location, ec))) continue;
    std::vector<std::string> here;
    // Links to folders are not followed, and links to files are left out below.
    fs::recursive_directory_iterator it(root / location,
                                        fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end{}; !ec && it != end; it.increment(ec)) {
      const auto relative = it->path().lexically_relative(root);
      if (hidden(relative)) {
        if (it->is_directory(ec)) it.disable_recursion_pending();
        continue;
      }
      if (it->symlink_status(ec).type() == fs::file_type::regular) {
        here.push_back(relative.generic_string());
      }
      if (found.size() + here.size() >= kMaxArtifacts) break;
    }
    std::sort(here.begin(), here.end());
    found.insert(found.end(), here.begin(), here.end());
    if (found.size() >= kMaxArtifacts) break;
  }
  return found;
}

}  // namespace kestrova::api::projects::workspace
