// The takeover request explains its refusals richly (a clone that failed, a
// missing credential), so its errors keep the backend's code, hint and output.

import { isRecord, readJsonOrText } from './body';
import { TakeoverError } from './errors';
import { jsonInit } from './operationRequest';
import { apiUrl } from './url';

function nonEmptyText(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

function textOrNull(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

/** Builds the error for a refused takeover from the body (parsed JSON, or its text). */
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

/** POSTs the takeover parameters; a refusal fails with a `TakeoverError`. */
export async function requestTakeover<T = unknown>(path: string, params: unknown, signal?: AbortSignal): Promise<T> {
  const res = await fetch(apiUrl(path), jsonInit('POST', params, signal));
  if (!res.ok) throw takeoverErrorFrom(res.status, res.statusText, await readJsonOrText(res, signal));
  return (await res.json()) as T;
}
