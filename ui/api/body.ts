// Reading error bodies. A body that cannot be read counts as empty, except
// when the caller aborted: then the abort must surface, not a made-up error.

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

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
export async function readJsonOrText(res: Response, signal?: AbortSignal | null): Promise<unknown> {
  const text = await readTextOrEmpty(res, signal);
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

/** A `detail` value as message text: texts as they are, anything else as its JSON. */
export function detailToText(detail: unknown): string {
  return typeof detail === 'string' ? detail : JSON.stringify(detail);
}

/** "<status> <status text>: <body>" — the common refusal message. */
export async function statusAndBodyMessage(res: Response, signal?: AbortSignal | null): Promise<string> {
  return `${res.status} ${res.statusText}: ${await readTextOrEmpty(res, signal)}`;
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
