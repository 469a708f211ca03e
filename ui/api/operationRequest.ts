// Requests whose refusal names the operation that failed, so that a message
// shown next to a control says what went wrong without further context.

import { readErrorDetail } from './body';
import { apiUrl } from './url';

/** Options of a JSON request with a body: Content-Type plus the serialised value. */
export function jsonInit(method: string, value: unknown, signal?: AbortSignal): RequestInit {
  return { method, headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(value), signal };
}

/**
 * A refusal fails with "<label> failed (<status> <status text>)", followed by
 * ": <detail>" when the body carries one (see `readErrorDetail`).
 */
export async function requestNamed<T = unknown>(label: string, path: string, init: RequestInit = {}): Promise<T> {
  const res = await fetch(apiUrl(path), init);
  if (!res.ok) {
    const detail = await readErrorDetail(res, init.signal);
    throw new Error(`${label} failed (${res.status} ${res.statusText})${detail ? `: ${detail}` : ''}`);
  }
  return (await res.json()) as T;
}

/**
 * A refusal fails with `failurePrefix` and the status code ("history failed:
 * 500"), plus the status text when `withStatusText`; the body is not read.
 */
export async function requestShort<T = unknown>(
  path: string,
  failurePrefix: string,
  init: RequestInit = {},
  withStatusText = false,
): Promise<T> {
  const res = await shortChecked(path, failurePrefix, init, withStatusText);
  return (await res.json()) as T;
}

/** As `requestShort`, for answers nobody reads: any success, with or without a body, will do. */
export async function requestShortDone(path: string, failurePrefix: string, init: RequestInit = {}): Promise<void> {
  const res = await shortChecked(path, failurePrefix, init, false);
  await res.body?.cancel().catch(() => {});
}

async function shortChecked(path: string, failurePrefix: string, init: RequestInit, withStatusText: boolean) {
  const res = await fetch(apiUrl(path), init);
  if (!res.ok) {
    throw new Error(`${failurePrefix}${res.status}${withStatusText ? ` ${res.statusText}` : ''}`);
  }
  return res;
}
