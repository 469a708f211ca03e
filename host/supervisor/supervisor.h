#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "app/backend_handle.h"
#include "platform/platform.h"
#include "supervisor/env_rules.h"
#include "supervisor/port_cleanup.h"

namespace kestrova::supervisor {

struct SupervisorConfig {
  std::uint16_t port;
  std::string backend_host;
  std::string sidecar_name;
  BuildSettings build;
  PathStyle style;
  PortCleanupTiming port_timing;
  std::chrono::milliseconds health_timeout{2000};
  std::chrono::milliseconds health_pause{1000};
};

// The production values, fixed when the host is built.
SupervisorConfig default_supervisor_config();

std::string health_url(std::uint16_t port);

// Everything start_backend touches, so that it runs the same against the real
// platform and under test.
struct SupervisorContext {
  SupervisorConfig config;
  std::function<Result<std::filesystem::path>()> resolve_resource_dir;
  platform::MainWindow* window = nullptr;  // may be absent
  platform::EventEmitter& events;
  platform::ProcessControl& processes;
  platform::SidecarLauncher& sidecar;
  BackendHandle& backend;
  EnvLookup host_env;
  LogLine log;
  // Runs a task apart from the caller (the output relay).
  std::function<void(std::function<void()>)> spawn_task;
};

// The supervisor task: shows the window, frees the port, launches the sidecar,
// relays its output and polls its health until it answers. Returns once the
// backend is ready or the task has failed (and logged why).
void start_backend(SupervisorContext& ctx);

// Adds one to an attempt counter without wrapping.
std::uint64_t next_attempt(std::uint64_t attempt);

}  // namespace kestrova::supervisor
