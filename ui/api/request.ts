// The one request core. Every request to the backend leaves through `send`;
// a refused answer (a status outside 200–299) fails with an `ApiError`.
// Nothing here retries, caches or keeps state. Network failures and aborts
// are passed on exactly as fetch raised them.
//
// The type parameter is the caller's claim about the answer's shape; the
// answer is not validated here.

import { refusalOf } from './errors';
import { apiUrl } from './url';

export interface RequestOptions extends RequestInit {
  /** Milliseconds before the request is stopped (it then fails with an abort error); no limit when not given. */
  timeoutMs?: number;
}

const JSON_TYPE = 'application/json';

/** The only call that reaches the network: the backend's address + `path`, the options as given. */
export function send(path: string, init?: RequestInit): Promise<Response> {
  return fetch(apiUrl(path), init);
}

/** Options of a JSON request with a body: Content-Type plus the serialised value. */
export function jsonInit(method: string, value: unknown, signal?: AbortSignal): RequestInit {
  return { method, headers: { 'Content-Type': JSON_TYPE }, body: JSON.stringify(value), signal };
}

/** `send`, failing with the refusal's `ApiError` on a status outside 200–299. */
async function sendChecked(path: string, init: RequestInit): Promise<Response> {
  const res = await send(path, init);
  if (!res.ok) throw await refusalOf(res, init.signal);
  return res;
}

/** A text body goes out as JSON unless the caller says otherwise. */
function withJsonType(init: RequestInit): RequestInit {
  if (typeof init.body !== 'string') return init;
  const headers = new Headers(init.headers);
  if (!headers.has('Content-Type')) headers.set('Content-Type', JSON_TYPE);
  return { ...init, headers };
}

async function readJson<T>(res: Response): Promise<T> {
  const text = await res.text();
  return (text === '' ? undefined : JSON.parse(text)) as T;
}

/**
 * Runs `run` with the caller's options; with `timeoutMs` it is stopped after
 * that long or when the caller's signal fires, failing with an abort error.
 * Its timer and its listener on the caller's signal never outlive it.
 */
async function within<R>({ timeoutMs, ...init }: RequestOptions, run: (init: RequestInit) => Promise<R>): Promise<R> {
  if (timeoutMs === undefined) return run(init);
  const callerSignal = init.signal ?? undefined;
  callerSignal?.throwIfAborted();
  const controller = new AbortController();
  const onCallerAbort = () => controller.abort(callerSignal?.reason);
  const timer = setTimeout(
    () => controller.abort(new DOMException(`request timed out after ${timeoutMs} ms`, 'AbortError')),
    timeoutMs,
  );
  callerSignal?.addEventListener('abort', onCallerAbort, { once: true });
  try {
    return await run({ ...init, signal: controller.signal });
  } finally {
    clearTimeout(timer);
    callerSignal?.removeEventListener('abort', onCallerAbort);
  }
}

/**
 * Sends the options as given (a text body as JSON) and resolves with the
 * answer parsed as JSON, undefined for an empty body; a success body that is
 * not JSON fails with the parser's error. A time limit covers the body too.
 */
export function request<T = unknown>(path: string, options: RequestOptions = {}): Promise<T> {
  return within(options, async (init) => readJson<T>(await sendChecked(path, withJsonType(init))));
}

/** As `request`, for answers nobody reads: any success, with or without a body, will do. */
export function requestDone(path: string, options: RequestOptions = {}): Promise<void> {
  return within(options, async (init) => {
    const res = await sendChecked(path, withJsonType(init));
    await res.body?.cancel().catch(() => {});
  });
}

/**
 * The reason of a refused answer as a named operation reports it: the body's
 * `detail` when it is JSON that has one, else the whole text; "" when the body
 * cannot be read.
 */
async function readErrorDetail(res: Response, signal?: AbortSignal | null): Promise<string> {
  let text: string;
  try {
    text = await res.text();
  } catch (err) {
    if (signal?.aborted) throw err;
    return '';
  }
  try {
    const body = JSON.parse(text) as unknown;
    if (typeof body === 'object' && body !== null && !Array.isArray(body) && 'detail' in body) {
      const detail = (body as { detail: unknown }).detail;
      return typeof detail === 'string' ? detail : JSON.stringify(detail);
    }
  } catch {
    // Not JSON: the text is the reason.
  }
  return text;
}

/**
 * A request that fails in its operation's own words: `<operation> failed (<status> <status text>)`,
 * then ": " and the reason when the answer gives one. Success answers as `request` does.
 */
export async function requestNamed<T = unknown>(operation: string, path: string, init: RequestInit = {}): Promise<T> {
  const res = await send(path, withJsonType(init));
  if (!res.ok) {
    const detail = await readErrorDetail(res, init.signal);
    throw new Error(`${operation} failed (${res.status} ${res.statusText})${detail ? `: ${detail}` : ''}`);
  }
  return readJson<T>(res);
}

/**
 * POSTs `body` as JSON asking for "text/event-stream" and hands back the
 * response body unread: framing and events are read by the stream's owner.
 * An answer without a body fails with "no response body".
 */
export function requestEventStream(
  path: string,
  body: unknown,
  signal?: AbortSignal,
): Promise<ReadableStream<Uint8Array>> {
  return eventStreamOf(path, {
    method: 'POST',
    headers: { 'Content-Type': JSON_TYPE, Accept: 'text/event-stream' },
    body: JSON.stringify(body),
    signal,
  });
}

/** As `requestEventStream`, for a stream asked for with a GET. */
export function getEventStream(path: string, signal?: AbortSignal): Promise<ReadableStream<Uint8Array>> {
  return eventStreamOf(path, { headers: { Accept: 'text/event-stream' }, signal });
}

async function eventStreamOf(path: string, init: RequestInit): Promise<ReadableStream<Uint8Array>> {
  const res = await sendChecked(path, init);
  if (!res.body) throw new Error('no response body');
  return res.body;
}
