// The one request core. Every request to the backend leaves through `send`;
// the request functions differ only in the headers they add, in how they
// read a success, and in the refusal formatter (./refusals) that turns a
// refused answer into their error. None of them retries, caches or keeps
// state. Network failures and aborts are passed on exactly as fetch raised them.
//
// The type parameter of each function is the caller's claim about the
// answer's shape; the answer is not validated here.

import { readTextOrEmpty, refusals, type Refusal } from './refusals';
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

/** The only call that reaches the network: the backend's address + `path`, the options as given. */
export function send(path: string, init?: RequestInit): Promise<Response> {
  return fetch(apiUrl(path), init);
}

/** `send`, failing with `refusal`'s error on a status outside 200–299. */
async function sendChecked(path: string, init: RequestInit, refusal: Refusal): Promise<Response> {
  const res = await send(path, init);
  if (!res.ok) throw await refusal(res, init.signal);
  return res;
}

async function parsed<T>(res: Response): Promise<T> {
  return (await res.json()) as T;
}

/** Fixed headers first, then the caller's, which win on a clash. */
function headersWith(fixed: Record<string, string>, callers: HeadersInit | undefined): Headers {
  const headers = new Headers(fixed);
  new Headers(callers).forEach((value, name) => headers.set(name, value));
  return headers;
}

/** Options of a JSON request with a body: Content-Type plus the serialised value. */
export function jsonInit(method: string, value: unknown, signal?: AbortSignal): RequestInit {
  return { method, headers: { 'Content-Type': JSON_TYPE }, body: JSON.stringify(value), signal };
}

/**
 * Sends JSON (Content-Type is always set, even without a body). A refusal
 * fails with "<status> <status text>: <body>"; a success body that is not JSON
 * fails with the parser's error.
 */
export async function requestJson<T = unknown>(path: string, options: RequestOptions = {}): Promise<T> {
  const headers = headersWith({ 'Content-Type': JSON_TYPE }, options.headers);
  return parsed<T>(await sendChecked(path, { ...options, headers }, refusals.statusAndBody));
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
export async function requestJsonDetail<T = unknown>(path: string, options: RequestOptions = {}): Promise<T> {
  return parsed<T>(await sendChecked(path, options, refusals.detail));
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
    const res = await send(path, { ...options, headers });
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

/**
 * A request whose refusal names the operation that failed, so that a message
 * shown next to a control says what went wrong without further context:
 * "<label> failed (<status> <status text>)", then ": <detail>" when the body
 * carries one (see `readErrorDetail`).
 */
export async function requestNamed<T = unknown>(label: string, path: string, init: RequestInit = {}): Promise<T> {
  return parsed<T>(await sendChecked(path, init, refusals.named(label)));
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
  return parsed<T>(await sendChecked(path, init, refusals.short(failurePrefix, withStatusText)));
}

/** As `requestShort`, for answers nobody reads: any success, with or without a body, will do. */
export async function requestShortDone(path: string, failurePrefix: string, init: RequestInit = {}): Promise<void> {
  const res = await sendChecked(path, init, refusals.short(failurePrefix));
  await res.body?.cancel().catch(() => {});
}

/** POSTs the takeover parameters as JSON; a refusal fails with a `TakeoverError`. */
export async function requestTakeover<T = unknown>(path: string, params: unknown, signal?: AbortSignal): Promise<T> {
  return parsed<T>(await sendChecked(path, jsonInit('POST', params, signal), refusals.takeover));
}

/**
 * POSTs a gate approval as JSON. 409 fails with `GateBlockedError`; other
 * refusals with "<status> <status text>: <body>".
 */
export async function requestGateApproval<T = unknown>(path: string, body: unknown, signal?: AbortSignal): Promise<T> {
  return parsed<T>(await sendChecked(path, jsonInit('POST', body, signal), refusals.gateApproval));
}

/**
 * POSTs `body` as JSON asking for "text/event-stream" and hands back the
 * response body unread: framing and events are read by the stream's owner.
 * A refusal fails with `refusal`'s error, an answer without a body with
 * `noBody`'s text.
 */
export async function openEventStream(
  path: string,
  body: unknown,
  signal: AbortSignal | undefined,
  refusal: Refusal,
  noBody: (res: Response) => string,
): Promise<ReadableStream<Uint8Array>> {
  const res = await sendChecked(
    path,
    {
      method: 'POST',
      headers: { 'Content-Type': JSON_TYPE, Accept: 'text/event-stream' },
      body: JSON.stringify(body),
      signal,
    },
    refusal,
  );
  if (!res.body) throw new Error(noBody(res));
  return res.body;
}

/**
 * The agent's event streams: a refusal fails with "<status> <status text>:
 * <body>", an answer without a body with "no response body".
 */
export function requestEventStream(
  path: string,
  body: unknown,
  signal?: AbortSignal,
): Promise<ReadableStream<Uint8Array>> {
  return openEventStream(path, body, signal, refusals.statusAndBody, () => 'no response body');
}

/**
 * The resume of an interrupted run, which carries the user's decision: as
 * `requestEventStream`, except that a refusal is a `DecisionError` (same
 * message) that also carries the backend's detail, code and status.
 */
export function requestDecisionStream(
  path: string,
  body: unknown,
  signal?: AbortSignal,
): Promise<ReadableStream<Uint8Array>> {
  return openEventStream(path, body, signal, refusals.decision('statusAndBody'), () => 'no response body');
}

/**
 * As `requestJsonDetail` (the message is the JSON body's `detail`, or "HTTP
 * <status>"), for decisions: the refusal is a `DecisionError` with its status and code.
 */
export async function requestDecision<T = unknown>(path: string, options: RequestOptions = {}): Promise<T> {
  return parsed<T>(await sendChecked(path, options, refusals.decision('detail')));
}
