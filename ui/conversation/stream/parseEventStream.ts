// Server-sent frames of the agent's reply streams. Frames end at a blank line
// ("\n\n" exactly: a carriage return separates nothing); data lines are joined
// with nothing between them, and a frame counts only with a name and JSON data.
// A run's events carry their number as the frame's id.

export interface StreamEvent {
  event: string;
  data: unknown;
  /** The event's number in its run, when the frame gives one. */
  id?: number;
}

const eventNumber = (text: string): number | undefined => (/^[0-9]{1,15}$/.test(text) ? Number(text) : undefined);

/** One frame's event, or null when the frame is to be dropped. */
export function parseFrame(frame: string): StreamEvent | null {
  let event = '';
  let data = '';
  let id: number | undefined;
  // Lines are read in place rather than split into an array: this runs for
  // every token of a reply.
  for (let start = 0; start <= frame.length; ) {
    let end = frame.indexOf('\n', start);
    if (end === -1) end = frame.length;
    if (frame.startsWith('event:', start)) event = frame.slice(start + 6, end).trim();
    else if (frame.startsWith('data:', start)) data += frame.slice(start + 5, end).trim();
    else if (frame.startsWith('id:', start)) id = eventNumber(frame.slice(start + 3, end).trim());
    start = end + 1;
  }
  if (!event) return null;
  try {
    const parsed: StreamEvent = { event, data: JSON.parse(data) as unknown };
    if (id !== undefined) parsed.id = id;
    return parsed;
  } catch {
    return null;
  }
}

/** Cuts the complete frames off the front of `buffer`; `rest` is the unfinished part. */
function takeEvents(buffer: string): { events: StreamEvent[]; rest: string } {
  const events: StreamEvent[] = [];
  // Cut by position and keep the rest once, so a chunk of many frames is not
  // copied once per frame.
  let start = 0;
  let end: number;
  while ((end = buffer.indexOf('\n\n', start)) !== -1) {
    const parsed = parseFrame(buffer.slice(start, end));
    start = end + 2;
    if (parsed) events.push(parsed);
  }
  return { events, rest: buffer.slice(start) };
}

/**
 * The events of a body, a chunk's worth at a time. A frame still open when the
 * body ends is dropped; stopping early cancels the body.
 */
async function* eventBatches(body: ReadableStream<Uint8Array>): AsyncGenerator<StreamEvent[], void, undefined> {
  const reader = body.getReader();
  const decoder = new TextDecoder('utf-8');
  let buffer = '';
  let finished = false;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      const { events, rest } = takeEvents(buffer + decoder.decode(value, { stream: true }));
      buffer = rest;
      if (events.length > 0) yield events;
    }
    finished = true;
  } finally {
    if (!finished) reader.cancel().catch(() => {});
    reader.releaseLock();
  }
}

/**
 * Reads a body to its end, handing each event to `onEvent` as it arrives; an
 * `onEvent` that returns true stops the reading and cancels the body. No
 * promise is made per event, so this is the form to use for long streams.
 */
export async function readEventStream(
  body: ReadableStream<Uint8Array>,
  onEvent: (event: StreamEvent) => boolean | void,
): Promise<void> {
  for await (const events of eventBatches(body)) {
    for (const event of events) {
      if (onEvent(event) === true) return;
    }
  }
}

/** The events of a body as they arrive, one at a time. Leaving the loop early cancels the body. */
export async function* parseEventStream(body: ReadableStream<Uint8Array>): AsyncGenerator<StreamEvent, void, undefined> {
  for await (const events of eventBatches(body)) yield* events;
}
