// Runs one project creation: POSTs the request and reads its event stream,
// handing each log line out as it arrives, until "done" or the stream ends.

import { apiUrl, type ProjectRecord } from '../api';
import { creationRefusalText, doneOutcome, logLine, parseCreationFrame, takeFrames } from './creationStream';

export const CREATE_STREAM_PATH = '/api/orchestrator/projects:create-stream';

export interface CreationRequest {
  path: string;
  name: string;
  client?: string;
  description?: string;
  preset?: string;
}

export type CreationResult =
  | { kind: 'created'; project: ProjectRecord }
  | { kind: 'failed'; message: string }
  /** The stream ended without "done": no error, the lines stay. */
  | { kind: 'ended' }
  | { kind: 'aborted' };

const isAbort = (error: unknown) => error instanceof DOMException && error.name === 'AbortError';

export async function runCreationStream(
  request: CreationRequest,
  onLine: (line: string) => void,
  signal: AbortSignal,
): Promise<CreationResult> {
  try {
    const res = await fetch(apiUrl(CREATE_STREAM_PATH), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Accept: 'text/event-stream' },
      body: JSON.stringify(request),
      signal,
    });
    if (!res.ok) return { kind: 'failed', message: creationRefusalText(res.status, await res.text().catch(() => '')) };
    if (!res.body) return { kind: 'failed', message: `HTTP ${res.status}` };

    const reader = res.body.getReader();
    const decoder = new TextDecoder();
    let buffer = '';
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return { kind: 'ended' };
      const { frames, rest } = takeFrames(buffer + decoder.decode(value, { stream: true }));
      buffer = rest;
      for (const text of frames) {
        const frame = parseCreationFrame(text);
        if (frame === null) continue;
        if (frame.event === 'log') onLine(logLine(frame.data));
        else if (frame.event === 'done') {
          await reader.cancel().catch(() => {});
          const outcome = doneOutcome(frame.data);
          return outcome.kind === 'error'
            ? { kind: 'failed', message: outcome.message }
            : { kind: 'created', project: outcome.project as ProjectRecord };
        }
      }
    }
  } catch (error) {
    if (isAbort(error) || signal.aborted) return { kind: 'aborted' };
    return { kind: 'failed', message: error instanceof Error ? error.message : String(error) };
  }
}
