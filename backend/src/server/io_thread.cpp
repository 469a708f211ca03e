#include "server/io_thread.hpp"

namespace kestrova::server::io_thread {
namespace {

thread_local bool serving_io = false;

}  // namespace

void mark() { serving_io = true; }

bool is_current() { return serving_io; }

}  // namespace kestrova::server::io_thread
