#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace kestrova::server {

// A live connection of any kind, as seen by shutdown.
class Session {
 public:
  virtual ~Session() = default;
  // Ends the connection; safe from any thread (implementations post to their own strand).
  virtual void close() = 0;
};

// Knows every live connection so that shutdown can close them. Holds weak pointers only: a
// session lives exactly as long as its own operations keep it alive.
class SessionRegistry {
 public:
  // False once shutdown began: the caller must close itself instead of serving.
  bool add(const std::shared_ptr<Session>& session);
  void close_all();
  // Connections alive now.
  std::size_t live();

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<Session>> sessions_;
  bool closing_ = false;
};

}  // namespace kestrova::server
