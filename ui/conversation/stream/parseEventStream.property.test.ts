import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { readEventStream, type StreamEvent } from './parseEventStream';

// Seeded, so that a failure names a case that comes back on the next run.
const runs = { seed: 20261216, numRuns: 150 };

function body(chunks: Uint8Array[]): ReadableStream<Uint8Array> {
  return new ReadableStream({
    start(controller) {
      for (const chunk of chunks) controller.enqueue(chunk);
      controller.close();
    },
  });
}

async function collect(chunks: Uint8Array[]): Promise<StreamEvent[]> {
  const events: StreamEvent[] = [];
  await readEventStream(body(chunks), (event) => {
    events.push(event);
  });
  return events;
}

// The bytes cut at the given offsets (any of them may fall inside a UTF-8 character).
function cut(bytes: Uint8Array, offsets: number[]): Uint8Array[] {
  const points = [...new Set(offsets.map((o) => o % (bytes.length + 1)))].sort((a, b) => a - b);
  const chunks: Uint8Array[] = [];
  let start = 0;
  for (const point of [...points, bytes.length]) {
    chunks.push(bytes.slice(start, point));
    start = point;
  }
  return chunks;
}

// Frames as the backend writes them: one event line, one line of JSON, a blank line.
const eventName = fc.constantFrom('token', 'tool_call', 'tool_result', 'interrupt', 'error', 'budget', 'done');
const outsideText = fc.string({ unit: 'grapheme', maxLength: 40 });
const payload = fc.oneof(
  fc.record({ text: outsideText }),
  fc.record({ tool: fc.constantFrom('write_file', 'run_shell'), preview: outsideText, exit_code: fc.integer() }),
  fc.constant({}),
);
const events = fc.array(fc.record({ event: eventName, data: payload }), { maxLength: 12 });
const encode = (list: StreamEvent[]) =>
  new TextEncoder().encode(list.map((e) => `event: ${e.event}\ndata: ${JSON.stringify(e.data)}\n\n`).join(''));

describe('the event-stream parser', () => {
  it('gives the events that were sent, however the bytes are chunked', async () => {
    await fc.assert(
      fc.asyncProperty(events, fc.array(fc.nat(), { maxLength: 30 }), async (sent, offsets) => {
        expect(await collect(cut(encode(sent), offsets))).toEqual(sent);
      }),
      runs,
    );
  });

  it('gives the same events for any chunking of any bytes', async () => {
    // Arbitrary bytes, salted with the pieces that matter: frame ends, field names, broken UTF-8.
    const piece = fc.oneof(
      fc.uint8Array({ maxLength: 12 }),
      fc.constantFrom('\n\n', '\n', '\r\n', 'event: token\n', 'data: ', '{"text":"é€😀"}', ':', 'data:{}\n\n').map(
        (text) => new TextEncoder().encode(text),
      ),
      fc.constant(Uint8Array.of(0xe2, 0x82)),
    );
    await fc.assert(
      fc.asyncProperty(fc.array(piece, { maxLength: 30 }), fc.array(fc.nat(), { maxLength: 30 }), async (pieces, offsets) => {
        const bytes = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
        let at = 0;
        for (const p of pieces) {
          bytes.set(p, at);
          at += p.length;
        }
        expect(await collect(cut(bytes, offsets))).toEqual(await collect([bytes]));
      }),
      runs,
    );
  });

  it('drops a frame that the body cuts off, and only that one', async () => {
    await fc.assert(
      fc.asyncProperty(events, fc.record({ event: eventName, data: payload }), fc.nat(), async (sent, last, at) => {
        const whole = encode([last]);
        const partial = whole.slice(0, at % (whole.length - 1));
        const bytes = new Uint8Array([...encode(sent), ...partial]);
        expect(await collect([bytes])).toEqual(sent);
      }),
      runs,
    );
  });
});
