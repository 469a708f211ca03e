#include "app/host_app.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "app/app_config.h"
#include "app/backend_handle.h"
#include "app/close_handler.h"
#include "app/commands.h"
#include "deeplink/deep_link.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/process_control.h"
#include "platform/linux/sidecar.h"
#include "supervisor/supervisor.h"

namespace kestrova {
namespace {

void log_line(std::string_view line) {
  // One write per line keeps lines whole when the relay and the supervisor log together.
  std::string text(line);
  text.push_back('\n');
  std::cerr << text << std::flush;
}

// Background tasks run on their own threads and are never joined: the process
// ends with the event loop, whatever they are doing.
void spawn_task(std::function<void()> task) {
  std::thread(std::move(task)).detach();
}

// Everything the host keeps for its whole life. It is deliberately never
// destroyed: detached background tasks may still use it while the process ends.
struct HostState {
  // Facilities, in registration order: opener, deep links, shell (sidecar and
  // external browser), native dialogs, updater, process control. The opener
  // and the external browser are platform::open_with_system.
  std::unique_ptr<platform::SidecarLauncher> sidecar;
  platform::linux_impl::LinuxProcessControl processes;

  BackendHandle backend;
  std::unique_ptr<platform::linux_impl::GtkShell> shell;

  // Links opened before the page could listen; delivered once it has loaded.
  std::vector<std::string> pending_links;
  bool page_loaded = false;
};

void open_url(HostState& state, const std::string& url) {
  if (!state.page_loaded) {
    state.pending_links.push_back(url);
    return;
  }
  deeplink::handle_deep_link(url, state.shell.get(), *state.shell, log_line);
}

void run_setup(HostState& state, std::vector<std::string> start_links) {
  if (auto registered = platform::register_url_scheme(config::kDeepLinkScheme); !registered) {
    log_line("[kestrova] deep-link register_all failed: " + registered.error());
  }
  // The desktop starts the executable with the link it opens.
  for (auto& link : start_links) open_url(state, link);

  auto* window = state.shell.get();
  auto ctx = std::make_shared<supervisor::SupervisorContext>(supervisor::SupervisorContext{
      .config = supervisor::default_supervisor_config(),
      .resolve_resource_dir = platform::resource_dir,
      .window = window,
      .events = *state.shell,
      .processes = state.processes,
      .sidecar = *state.sidecar,
      .backend = state.backend,
      .host_env = platform::getenv_raw,
      .log = log_line,
      .spawn_task = spawn_task,
  });
  // Setup never waits for the backend.
  spawn_task([ctx] { supervisor::start_backend(*ctx); });
}

}  // namespace

int run_host(int argc, char** argv) {
  std::vector<std::string> start_links(argv + std::min(argc, 1), argv + argc);
  auto* state = new HostState();  // never freed, see HostState

  auto exe_dir = platform::executable_dir();
  state->sidecar = std::make_unique<platform::linux_impl::LinuxSidecarLauncher>(
      exe_dir ? exe_dir.value() : std::filesystem::path());

  platform::linux_impl::ShellCallbacks callbacks;
  const commands::ProcessFacilities process{
      .open_url = platform::open_with_system,
      .relaunch = [state]() -> Status {
        if (auto started = platform::start_new_instance(); !started) return started;
        state->shell->quit();
        return ok_status();
      },
      .exit = [state]() -> Status {
        state->shell->quit();
        return ok_status();
      },
      .open_dialog =
          [state](const nlohmann::json& options) { return state->shell->open_dialog(options); },
  };
  callbacks.on_bridge_call = [state, process](const bridge::BridgeCall& call) {
    return commands::dispatch(call, state->shell.get(), *state->shell, process);
  };
  callbacks.on_close_requested = [state] { on_close_requested(state->backend, state->processes); };
  callbacks.on_setup = [state, links = std::move(start_links)]() mutable {
    run_setup(*state, std::move(links));
  };
  callbacks.on_page_loaded = [state] {
    state->page_loaded = true;
    for (const auto& link : std::exchange(state->pending_links, {})) open_url(*state, link);
  };

  auto shell = platform::linux_impl::GtkShell::create(std::move(callbacks));
  if (!shell) {
    log_line("[kestrova] fatal: the application failed to launch: " + shell.error());
    return 1;
  }
  state->shell = std::move(shell.value());
  state->shell->run();
  return 0;
}

}  // namespace kestrova
