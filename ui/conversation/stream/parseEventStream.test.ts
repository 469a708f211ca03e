import { describe, expect, it } from 'vitest';
import { parseEventStream, readEventStream, type StreamEvent } from './parseEventStream';

function body(chunks: Array<string | Uint8Array>): ReadableStream<Uint8Array> {
  const encoder = new TextEncoder();
  return new ReadableStream({
    start(controller) {
      for (const chunk of chunks) controller.enqueue(typeof chunk === 'string' ? encoder.encode(chunk) : chunk);
      controller.close();
    },
  });
}

type Collect = (stream: ReadableStream<Uint8Array>, stopAfterFirst?: boolean) => Promise<StreamEvent[]>;

const byGenerator: Collect = async (stream, stopAfterFirst) => {
  const events: StreamEvent[] = [];
  for await (const event of parseEventStream(stream)) {
    events.push(event);
    if (stopAfterFirst) break;
  }
  return events;
};

const byCallback: Collect = async (stream, stopAfterFirst) => {
  const events: StreamEvent[] = [];
  await readEventStream(stream, (event) => {
    events.push(event);
    return stopAfterFirst;
  });
  return events;
};

const euro = new TextEncoder().encode('event: token\ndata: {"text":"€"}\n\n');

describe.each([
  ['parseEventStream', byGenerator],
  ['readEventStream', byCallback],
])('%s', (_reader, collect) => {
  it.each<[string, Array<string | Uint8Array>, StreamEvent[]]>([
    ['joins data lines with nothing between', ['event: token\ndata: {"text":\ndata: "word"}\n\n'], [{ event: 'token', data: { text: 'word' } }]],
    ['reads frames split across chunks', ['event: tok', 'en\ndata: {"text":"a"}\n', '\nevent: budget\ndata: {}\n\n'], [
      { event: 'token', data: { text: 'a' } },
      { event: 'budget', data: {} },
    ]],
    ['drops a partial last frame', ['event: token\ndata: {"text":"a"}\n\nevent: token\ndata: {"text":"b"}\n'], [{ event: 'token', data: { text: 'a' } }]],
    ['drops a frame without data (done without data)', ['event: done\n\nevent: token\ndata: {"text":"late"}\n\n'], [
      { event: 'token', data: { text: 'late' } },
    ]],
    ['delivers done with data', ['event: done\ndata: {}\n\n'], [{ event: 'done', data: {} }]],
    ['drops frames without a name or with bad JSON; keeps the id', ['data: {"a":1}\n\nevent: token\ndata: {oops\n\n: comment\nid: 4\nevent: x\nevent: budget\nretry: 5\ndata: {"n":1}\n\n'], [
      { event: 'budget', data: { n: 1 }, id: 4 },
    ]],
    ['does not take a carriage return as a separator', ['event: token\r\ndata: {"text":"a"}\r\n\r\n'], []],
    ['trims a carriage return off names and data', ['event: token\r\ndata: {"text":"a"}\r\n\n'], [{ event: 'token', data: { text: 'a' } }]],
    ['decodes UTF-8 split across chunks', [euro.slice(0, 29), euro.slice(29)], [{ event: 'token', data: { text: '€' } }]],
  ])('%s', async (_name, chunks, expected) => {
    expect(await collect(body(chunks))).toEqual(expected);
  });

  it('cancels the body when the reader stops early', async () => {
    let cancelled = false;
    const stream = new ReadableStream<Uint8Array>({
      pull(controller) {
        controller.enqueue(new TextEncoder().encode('event: token\ndata: {"text":"a"}\n\n'));
      },
      cancel() {
        cancelled = true;
      },
    });
    expect(await collect(stream, true)).toEqual([{ event: 'token', data: { text: 'a' } }]);
    expect(cancelled).toBe(true);
  });
});
