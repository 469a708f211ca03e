// The one door between the UI and the desktop host. Inside the host a script
// injected at document start defines `window.__KESTROVA_HOST__`; in an ordinary
// browser it is absent and every call rejects with `NoRuntimeError`, so callers
// can fall back to their browser behaviour.

export type Unlisten = () => void;

export interface HostRuntime {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Unlisten;
}

declare global {
  interface Window {
    __KESTROVA_HOST__?: HostRuntime;
  }
}

/** Raised by every bridge call made outside the desktop host. */
export class NoRuntimeError extends Error {
  constructor() {
    super('no runtime');
    this.name = 'NoRuntimeError';
  }
}

function runtime(): HostRuntime | undefined {
  return typeof window === 'undefined' ? undefined : window.__KESTROVA_HOST__;
}

export function hasRuntime(): boolean {
  return runtime() !== undefined;
}

/** Calls a host command. Rejects with the host's error text, or `NoRuntimeError`. */
export async function invoke<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const host = runtime();
  if (!host) throw new NoRuntimeError();
  return (await host.invoke(command, args)) as T;
}

/** Subscribes to a host event; the promise rejects with `NoRuntimeError` in a browser. */
export async function listen<T = unknown>(
  event: string,
  handler: (payload: T) => void,
): Promise<Unlisten> {
  const host = runtime();
  if (!host) throw new NoRuntimeError();
  return host.listen(event, (payload) => handler(payload as T));
}
