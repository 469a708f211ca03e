// Gate approval through the orchestrator. A 409 means the security gate holds
// the phase; callers turn that into a blocked card instead of an error line.

import { isRecord, readJsonOrText, statusAndBodyMessage } from './body';
import { GateBlockedError } from './errors';
import { jsonInit } from './operationRequest';
import { apiUrl } from './url';

export const defaultGateBlockedReason = 'security gate blocked';

/**
 * POSTs `body` as JSON. 409 fails with `GateBlockedError` (the body's text
 * `detail`, else "security gate blocked"); other refusals with
 * "<status> <status text>: <body>".
 */
export async function requestGateApproval<T = unknown>(path: string, body: unknown, signal?: AbortSignal): Promise<T> {
  const res = await fetch(apiUrl(path), jsonInit('POST', body, signal));
  if (res.status === 409) {
    const value = await readJsonOrText(res, signal);
    const detail = isRecord(value) ? value.detail : undefined;
    throw new GateBlockedError(typeof detail === 'string' && detail !== '' ? detail : defaultGateBlockedReason);
  }
  if (!res.ok) throw new Error(await statusAndBodyMessage(res, signal));
  return (await res.json()) as T;
}
