// The host's window and application operations the shell uses. Outside the
// host every call rejects with `NoRuntimeError`; the callers here swallow
// that, so buttons are inert in a plain browser and nothing breaks.

import { invoke, listen, type Unlisten } from './bridge';

export const HOST_COMMANDS = {
  minimize: 'window_minimize',
  toggleMaximize: 'window_toggle_maximize',
  close: 'window_close',
  startDragging: 'window_start_dragging',
  isMaximized: 'window_is_maximized',
  relaunch: 'app_relaunch',
} as const;

export const HOST_EVENTS = {
  resized: 'window-resized',
  approvalDeepLink: 'approval-deep-link',
} as const;

const ignore = () => {};

export const hostWindow = {
  minimize: () => void invoke(HOST_COMMANDS.minimize).catch(ignore),
  toggleMaximize: () => void invoke(HOST_COMMANDS.toggleMaximize).catch(ignore),
  close: () => void invoke(HOST_COMMANDS.close).catch(ignore),
  startDragging: () => void invoke(HOST_COMMANDS.startDragging).catch(ignore),
  /** The window's maximized state; false outside the host or when the host cannot tell. */
  isMaximized: async (): Promise<boolean> => {
    try {
      return (await invoke<boolean>(HOST_COMMANDS.isMaximized)) === true;
    } catch {
      return false;
    }
  },
};

/** Asks the host to restart the application; rejects when it cannot (or outside the host). */
export async function relaunchApp(): Promise<void> {
  await invoke(HOST_COMMANDS.relaunch);
}

/**
 * Subscribes to a host event for as long as the returned function is not
 * called. A failed subscription (no host) is ignored; an unsubscribe that
 * comes before the host answered still takes effect once it does.
 */
export function subscribe<T>(event: string, handler: (payload: T) => void): Unlisten {
  let stopped = false;
  let unlisten: Unlisten | null = null;
  listen<T>(event, (payload) => {
    if (!stopped) handler(payload);
  }).then(
    (stop) => {
      if (stopped) stop();
      else unlisten = stop;
    },
    ignore,
  );
  return () => {
    stopped = true;
    unlisten?.();
  };
}
