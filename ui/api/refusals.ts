// How a refused answer (a status outside 200–299) becomes the error a request
// raises. Each formatter is named for the message it writes, and every
// operation picks its own: that is how two client objects reach one endpoint
// with different texts. A body that cannot be read counts as empty, except
// when the caller aborted: then the abort surfaces, not a made-up error.

import { isRecord } from '../shared';
import { DecisionError, GateBlockedError, TakeoverError } from './errors';

/** Builds the error for a refused answer; it may read the body. */
export type Refusal = (res: Response, signal?: AbortSignal | null) => Promise<Error>;

export const defaultGateBlockedReason = 'security gate blocked';

/** The body as text, "" when it cannot be read; rethrows when `signal` was aborted. */
export async function readTextOrEmpty(res: Response, signal?: AbortSignal | null): Promise<string> {
  try {
    return await res.text();
  } catch (err) {
    if (signal?.aborted) throw err;
    return '';
  }
}

/** The body parsed as JSON when it is JSON, else its text. */
async function readJsonOrText(res: Response, signal?: AbortSignal | null): Promise<unknown> {
  const text = await readTextOrEmpty(res, signal);
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

/** A `detail` value as message text: texts as they are, anything else as its JSON. */
function detailToText(detail: unknown): string {
  return typeof detail === 'string' ? detail : JSON.stringify(detail);
}

/**
 * The detail of a refusal: the JSON body's `detail` when it has one, else the
 * body text; "" when the body is empty or cannot be read.
 */
export async function readErrorDetail(res: Response, signal?: AbortSignal | null): Promise<string> {
  const text = await readTextOrEmpty(res, signal);
  try {
    const parsed: unknown = JSON.parse(text);
    if (isRecord(parsed) && parsed.detail !== undefined && parsed.detail !== null) {
      return detailToText(parsed.detail);
    }
  } catch {
    // Not JSON: the text itself is the detail.
  }
  return text;
}

function nonEmptyText(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

function textOrNull(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

/** The error of a refused takeover, from its body (parsed JSON, or its text). */
export function takeoverErrorFrom(status: number, statusText: string, body: unknown): TakeoverError {
  const statusLine = `${status} ${statusText}`;
  const value = isRecord(body) && 'detail' in body ? body.detail : body;
  if (isRecord(value)) {
    return new TakeoverError({
      message: nonEmptyText(value.reason) ?? nonEmptyText(value.error) ?? statusLine,
      status,
      code: textOrNull(value.code),
      hint: textOrNull(value.hint),
      stderr: textOrNull(value.stderr),
    });
  }
  return new TakeoverError({ message: nonEmptyText(value) ?? statusLine, status, code: null, hint: null, stderr: null });
}

/** The error text of a refused project creation: "HTTP <status>" unless the JSON body says more. */
export function creationRefusalText(status: number, bodyText: string): string {
  const fallback = `HTTP ${status}`;
  let body: unknown;
  try {
    body = JSON.parse(bodyText) as unknown;
  } catch {
    return fallback;
  }
  const detail = isRecord(body) && 'detail' in body ? body.detail : body;
  if (isRecord(detail)) {
    const text = detail.reason ?? detail.error;
    return typeof text === 'string' && text !== '' ? text : fallback;
  }
  return typeof detail === 'string' && detail !== '' ? detail : fallback;
}

/** "<status> <status text>: <body>": the common refusal message. */
const statusAndBody: Refusal = async (res, signal) =>
  new Error(`${res.status} ${res.statusText}: ${await readTextOrEmpty(res, signal)}`);

/** The JSON body's `detail`, or "HTTP <status>" when there is none (or the body is not JSON). */
const detail: Refusal = async (res, signal) => {
  const text = await readTextOrEmpty(res, signal);
  let body: unknown = {};
  try {
    body = JSON.parse(text);
  } catch {
    // An unparsable body carries no detail.
  }
  const value = isRecord(body) ? body.detail : undefined;
  const message = value === undefined || value === null || value === '' ? '' : detailToText(value);
  return new Error(message || `HTTP ${res.status}`);
};

/** "<label> failed (<status> <status text>)", then ": <detail>" when the body carries one. */
const named =
  (label: string): Refusal =>
  async (res, signal) => {
    const found = await readErrorDetail(res, signal);
    return new Error(`${label} failed (${res.status} ${res.statusText})${found ? `: ${found}` : ''}`);
  };

/** "<prefix><status>", plus " <status text>" when asked; the body is not read. */
const short =
  (prefix: string, withStatusText = false): Refusal =>
  async (res) =>
    new Error(`${prefix}${res.status}${withStatusText ? ` ${res.statusText}` : ''}`);

/** A `TakeoverError` carrying the backend's reason, code, hint and captured output. */
const takeover: Refusal = async (res, signal) =>
  takeoverErrorFrom(res.status, res.statusText, await readJsonOrText(res, signal));

/** The refusal codes of a decision that mean something other than a blocked security gate. */
const CONFLICTS_NOT_BLOCKED = new Set(['superseded', 'already_decided', 'phase_not_reached']);

/** What a decision's refusal says: its text `detail`, `code` and the interrupt that waits now. */
function decisionFields(body: unknown): { detail: string; code: string | null; openInterruptId: string | null } {
  if (!isRecord(body)) return { detail: '', code: null, openInterruptId: null };
  const detail = body.detail === undefined || body.detail === null || body.detail === '' ? '' : detailToText(body.detail);
  return { detail, code: textOrNull(body.code), openInterruptId: textOrNull(body.open_interrupt_id) };
}

function parseOrText(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

/**
 * A refused decision as a `DecisionError`: the backend's detail and code
 * kept apart from the message, which is "<status> <status text>: <body>" on
 * the agent's and the gates' roads and the detail (or "HTTP <status>") on
 * the inbox's.
 */
const decision =
  (message: 'statusAndBody' | 'detail'): Refusal =>
  async (res, signal) => {
    const text = await readTextOrEmpty(res, signal);
    const fields = decisionFields(parseOrText(text));
    return new DecisionError({
      message: message === 'detail' ? fields.detail || `HTTP ${res.status}` : `${res.status} ${res.statusText}: ${text}`,
      status: res.status,
      ...fields,
    });
  };

/**
 * 409 means the security gate holds the phase: a `GateBlockedError` with the
 * body's text `detail`, else "security gate blocked", unless the body's code
 * names another conflict (a superseded or already decided request, a phase
 * not reached yet). Every other refusal is a `DecisionError` whose message is
 * "<status> <status text>: <body>".
 */
const gateApproval: Refusal = async (res, signal) => {
  const text = await readTextOrEmpty(res, signal);
  const body = parseOrText(text);
  const fields = decisionFields(body);
  if (res.status === 409 && (fields.code === null || !CONFLICTS_NOT_BLOCKED.has(fields.code))) {
    const reason = isRecord(body) ? body.detail : undefined;
    return new GateBlockedError(typeof reason === 'string' && reason !== '' ? reason : defaultGateBlockedReason);
  }
  return new DecisionError({ message: `${res.status} ${res.statusText}: ${text}`, status: res.status, ...fields });
};

/** The project creation's own form (`creationRefusalText`). */
const creation: Refusal = async (res, signal) =>
  new Error(creationRefusalText(res.status, await readTextOrEmpty(res, signal)));

/** The error formatters, by the form of message they write. */
export const refusals = { statusAndBody, detail, named, short, takeover, gateApproval, decision, creation };
