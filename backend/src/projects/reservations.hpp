#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>

// Slugs and folders claimed by a creation or takeover still in flight. A second request for
// the same name or folder is refused while the first runs, so that neither can scaffold into,
// register or clean up the other's folder.
namespace kestrova::projects {

class Reservations {
 public:
  // Held for as long as the work runs; releases both claims when it goes.
  class Hold {
   public:
    Hold(Reservations& owner, std::string slug, std::string path)
        : owner_(owner), slug_(std::move(slug)), path_(std::move(path)) {}
    ~Hold() { owner_.release(slug_, path_); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    Reservations& owner_;
    std::string slug_;
    std::string path_;
  };

  // nullptr when the slug or the folder is already claimed.
  std::shared_ptr<Hold> reserve(const std::string& slug, const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    const auto folder = path.lexically_normal().string();
    if (slugs_.contains(slug) || paths_.contains(folder)) return nullptr;
    slugs_.insert(slug);
    paths_.insert(folder);
    return std::make_shared<Hold>(*this, slug, folder);
  }

 private:
  void release(const std::string& slug, const std::string& path) {
    std::lock_guard lock(mutex_);
    slugs_.erase(slug);
    paths_.erase(path);
  }

  std::mutex mutex_;
  std::set<std::string> slugs_;
  std::set<std::string> paths_;
};

// The reservations of this process: there is one backend per data directory and port, and a
// reservation lives only as long as its request's work.
inline Reservations& creations_in_flight() {
  static Reservations reservations;
  return reservations;
}

}  // namespace kestrova::projects
