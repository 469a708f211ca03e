// Where the backend lives and how request addresses are put together.

/** The local backend's fixed address; every request path starting "/api/" is appended to it. */
export const backendBaseUrl = 'http://127.0.0.1:8005';

/** The live terminal's socket address: the backend's, over WebSocket; no query, no subprotocol. */
export const terminalSocketUrl = `${backendBaseUrl.replace(/^http/, 'ws')}/ws/terminal`;

export function apiUrl(path: string): string {
  return backendBaseUrl + path;
}

/** A query value: a text, a number, or a flag. */
export type QueryValue = string | number | boolean | null | undefined;

/**
 * Form-encoded query string ("?a=1&b=x+y"), or "" when nothing is left.
 * A flag goes out as "true" and is dropped when false; empty or absent texts
 * are dropped, so the backend never sees a parameter the caller did not set.
 */
export function formQuery(params: Record<string, QueryValue>): string {
  const query = new URLSearchParams();
  for (const [name, value] of Object.entries(params)) {
    if (value === undefined || value === null || value === false || value === '') continue;
    query.append(name, value === true ? 'true' : String(value));
  }
  const text = query.toString();
  return text ? `?${text}` : '';
}

/** Percent-encodes one path segment. */
export const enc = encodeURIComponent;
