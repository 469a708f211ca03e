// Opens a server-sent event stream. Framing and events are read by the
// stream's owner; this only gets a readable body or fails.

import { statusAndBodyMessage } from './body';
import { apiUrl } from './url';

/**
 * POSTs `body` as JSON asking for "text/event-stream" and hands back the
 * response body. A refusal fails with "<status> <status text>: <body>", an
 * answer without a body with "no response body".
 */
export async function requestEventStream(
  path: string,
  body: unknown,
  signal?: AbortSignal,
): Promise<ReadableStream<Uint8Array>> {
  const res = await fetch(apiUrl(path), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'text/event-stream' },
    body: JSON.stringify(body),
    signal,
  });
  if (!res.ok) throw new Error(await statusAndBodyMessage(res, signal));
  if (!res.body) throw new Error('no response body');
  return res.body;
}
