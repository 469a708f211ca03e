// The one error a refused request raises. The backend answers every refusal
// with `{"detail": ...}`, sometimes with `code` and further fields; screens
// pick what they show (`detail` beside a button, `message` in a notice) and
// read the rarer fields through `field`.

/** A refusal's body as the fields it holds; empty for anything but a JSON object. */
function fieldsOf(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

const nonEmptyText = (value: unknown): string | undefined => (typeof value === 'string' && value !== '' ? value : undefined);

/**
 * The reason in a refusal's body: its `detail` (the body itself when it has
 * none) as text when it is text; an object by its `reason` or `error` text;
 * anything else as its JSON.
 */
function detailOf(body: unknown): string {
  const fields = fieldsOf(body);
  const detail = 'detail' in fields ? fields.detail : body;
  if (detail === undefined || detail === null) return '';
  if (typeof detail === 'string') return detail;
  if (Object.keys(fieldsOf(detail)).length > 0 || detail === body) {
    const inner = fieldsOf(detail);
    return nonEmptyText(inner.reason) ?? nonEmptyText(inner.error) ?? '';
  }
  return JSON.stringify(detail);
}

/** The backend refused a request (a status outside 200–299). */
export class ApiError extends Error {
  override readonly name = 'ApiError';
  readonly status: number;
  /** The backend's reason, "" when it gave none. */
  readonly detail: string;
  /** The backend's kind of refusal ("forbidden", "superseded", "already_decided", …), when it names one. */
  readonly code?: string;
  /** The answer's body: parsed JSON, or its text when it is not JSON. */
  readonly body?: unknown;

  constructor(status: number, statusText: string, body?: unknown) {
    const detail = detailOf(body);
    super(`${status} ${statusText}`.trim() + (detail ? `: ${detail}` : ''));
    this.status = status;
    this.detail = detail;
    const code = nonEmptyText(fieldsOf(body).code) ?? nonEmptyText(fieldsOf(fieldsOf(body).detail).code);
    if (code !== undefined) this.code = code;
    if (body !== undefined && body !== '') this.body = body;
  }

  /** A text field of the body, or of its object `detail` (a takeover's `hint`, a superseded answer's `open_interrupt_id`). */
  field(name: string): string | undefined {
    const body = fieldsOf(this.body);
    return nonEmptyText(body[name]) ?? nonEmptyText(fieldsOf(body.detail)[name]);
  }
}

/**
 * The error of a refused answer, reading its body. A body that cannot be read
 * counts as empty, except when the caller aborted: then the abort surfaces.
 */
export async function refusalOf(res: Response, signal?: AbortSignal | null): Promise<ApiError> {
  let text = '';
  try {
    text = await res.text();
  } catch (err) {
    if (signal?.aborted) throw err;
  }
  let body: unknown = text;
  try {
    body = JSON.parse(text) as unknown;
  } catch {
    // Not JSON: the text is the body.
  }
  return new ApiError(res.status, res.statusText, body);
}

/** The refusal codes of a gate decision that mean something other than a blocked security gate. */
const CONFLICTS_NOT_BLOCKED = new Set(['superseded', 'already_decided', 'phase_not_reached']);

const defaultGateBlockedReason = 'security gate blocked';

/**
 * Why the security gate holds a phase, when a gate approval was refused for
 * that: a 409 whose code names no other conflict. Null for any other error.
 */
export function gateBlockedReason(error: unknown): string | null {
  if (!(error instanceof ApiError) || error.status !== 409) return null;
  if (error.code !== undefined && CONFLICTS_NOT_BLOCKED.has(error.code)) return null;
  // Only the backend's own words: a text `detail`, not a proxy's page.
  const detail = fieldsOf(error.body).detail;
  return typeof detail === 'string' && detail !== '' ? detail : defaultGateBlockedReason;
}
