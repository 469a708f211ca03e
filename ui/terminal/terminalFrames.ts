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

/**
 * Characters of input per frame. The backend takes frames of up to 1 MiB; a
 * character costs at most 6 bytes once JSON-escaped (a control character as
 * \u001b), so a chunk this long always fits, however large the paste.
 */
export const INPUT_CHUNK_CHARS = 64 * 1024;

/** Input frames for `data`, split so that each fits and no character is cut in two. */
export function inputFrames(sessionId: string, data: string, chunk = INPUT_CHUNK_CHARS): string[] {
  const frames: string[] = [];
  for (let start = 0; start < data.length; ) {
    let end = Math.min(start + chunk, data.length);
    // Keep a surrogate pair together.
    const last = data.charCodeAt(end - 1);
    if (end < data.length && last >= 0xd800 && last <= 0xdbff) end -= 1;
    frames.push(inputFrame(sessionId, data.slice(start, end)));
    start = end;
  }
  return frames;
}
export const resizeFrame = (sessionId: string, cols: number, rows: number) => JSON.stringify({ type: 'resize', session_id: sessionId, cols, rows });
