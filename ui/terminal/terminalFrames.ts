// Frames of the live terminal's socket: one JSON object per text message.

/** The text of an "output" frame, or null for anything else (ignored without a word). */
export function outputData(message: unknown): string | null {
  if (typeof message !== 'string') return null;
  let frame: unknown;
  try {
    frame = JSON.parse(message);
  } catch {
    return null;
  }
  if (typeof frame !== 'object' || frame === null) return null;
  const { type, data } = frame as { type?: unknown; data?: unknown };
  return type === 'output' && typeof data === 'string' ? data : null;
}

export const attachFrame = (sessionId: string) => JSON.stringify({ type: 'attach', session_id: sessionId });
export const detachFrame = (sessionId: string) => JSON.stringify({ type: 'detach', session_id: sessionId });
export const inputFrame = (sessionId: string, data: string) => JSON.stringify({ type: 'input', session_id: sessionId, data });
export const resizeFrame = (sessionId: string, cols: number, rows: number) => JSON.stringify({ type: 'resize', session_id: sessionId, cols, rows });
