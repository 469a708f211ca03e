// Runs one project creation: opens the creation stream and reads it, handing
// each log line out as it arrives, until "done" or the stream ends.

import { ApiError, creationApi, type CreationRequest, type ProjectRecord } from '../api';
import { doneOutcome, logLine, parseCreationFrame, takeFrames } from './creationStream';
import { messageOf } from '../shared';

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
    const reader = (await creationApi.createStream(request, signal)).getReader();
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
    // A refusal shows the backend's reason alone: the dialog says what failed.
    if (error instanceof ApiError) return { kind: 'failed', message: error.detail || error.message };
    return { kind: 'failed', message: messageOf(error) };
  }
}
