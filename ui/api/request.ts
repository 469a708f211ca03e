// The shared request functions. They differ only in headers and in how a
// refusal becomes an error; none of them retries, caches or keeps state.
// Network failures and aborts are passed on exactly as fetch raised them.
//
// The type parameter of each function is the caller's claim about the
// answer's shape; the answer is not validated here.

import { detailToText, isRecord, readTextOrEmpty, statusAndBodyMessage } from './body';
import { apiUrl } from './url';

export type RequestOptions = RequestInit;

export interface TimeoutRequestOptions extends RequestInit {
  /** Milliseconds before the request is stopped; 5000 when not given. */
  timeoutMs?: number;
}

/** Outcome of `requestResult`: it reports failures instead of raising them. */
export type RequestResult<T = unknown> =
  | { ok: true; data?: T }
  | { ok: false; status: number; message: string };

const JSON_TYPE = 'application/json';

/** Fixed headers first, then the caller's, which win on a clash. */
function headersWith(fixed: Record<string, string>, callers: HeadersInit | undefined): Headers {
  const headers = new Headers(fixed);
  new Headers(callers).forEach((value, name) => headers.set(name, value));
  return headers;
}

/**
 * Sends JSON (Content-Type is always set, even without a body). A refusal
 * fails with "<status> <status text>: <body>"; a success body that is not JSON
 * fails with the parser's error.
 */
export async function requestJson<T = unknown>(path: string, options: RequestOptions = {}): Promise<T> {
  const headers = headersWith({ 'Content-Type': JSON_TYPE }, options.headers);
  const res = await fetch(apiUrl(path), { ...options, headers });
  if (!res.ok) throw new Error(await statusAndBodyMessage(res, options.signal));
  return (await res.json()) as T;
}

/**
 * `requestJson` that is stopped after `timeoutMs` or when the caller's signal
 * fires; either way it fails with an abort error. Its timer and its listener
 * on the caller's signal never outlive the request.
 */
export async function requestJsonWithTimeout<T = unknown>(
  path: string,
  options: TimeoutRequestOptions = {},
): Promise<T> {
  const { timeoutMs = 5000, signal: callerSignal, ...init } = options;
  callerSignal?.throwIfAborted();
  const controller = new AbortController();
  const onCallerAbort = () => controller.abort(callerSignal?.reason);
  const timer = setTimeout(
    () => controller.abort(new DOMException(`request timed out after ${timeoutMs} ms`, 'AbortError')),
    timeoutMs,
  );
  callerSignal?.addEventListener('abort', onCallerAbort, { once: true });
  try {
    return await requestJson<T>(path, { ...init, signal: controller.signal });
  } finally {
    clearTimeout(timer);
    callerSignal?.removeEventListener('abort', onCallerAbort);
  }
}

/**
 * Sends the caller's options untouched (no headers of its own). A refusal
 * fails with the JSON body's `detail`, or "HTTP <status>" when there is none.
 */
export async function requestJsonDetail<T = unknown>(path: string, options?: RequestOptions): Promise<T> {
  const res = await fetch(apiUrl(path), options);
  if (!res.ok) {
    const text = await readTextOrEmpty(res, options?.signal);
    let body: unknown = {};
    try {
      body = JSON.parse(text);
    } catch {
      // An unparsable body carries no detail.
    }
    const detail = isRecord(body) ? body.detail : undefined;
    const message = detail === undefined || detail === null || detail === '' ? '' : detailToText(detail);
    throw new Error(message || `HTTP ${res.status}`);
  }
  return (await res.json()) as T;
}

function messageOf(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

/**
 * Never fails for anything the network or the backend does: a refusal gives
 * its status and body text (the status number when the body is empty); no
 * answer or a success body that is not JSON gives status 0. Only an abort the
 * caller asked for is raised, so that it is not mistaken for a failure.
 */
export async function requestResult<T = unknown>(
  path: string,
  options: RequestOptions = {},
): Promise<RequestResult<T>> {
  const headers = headersWith({ 'Content-Type': JSON_TYPE, Accept: JSON_TYPE }, options.headers);
  try {
    const res = await fetch(apiUrl(path), { ...options, headers });
    if (!res.ok) {
      const text = await readTextOrEmpty(res, options.signal);
      return { ok: false, status: res.status, message: text || String(res.status) };
    }
    const text = await res.text();
    return text === '' ? { ok: true } : { ok: true, data: JSON.parse(text) as T };
  } catch (err) {
    if (options.signal?.aborted) throw err;
    return { ok: false, status: 0, message: messageOf(err) };
  }
}
