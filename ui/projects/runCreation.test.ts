import { afterEach, describe, expect, it, vi } from 'vitest';
import { runCreationStream } from './runCreation';

/** A streamed answer delivered in the given pieces. */
function streamed(pieces: string[], status = 200): Response {
  const bytes = new TextEncoder();
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      for (const piece of pieces) controller.enqueue(bytes.encode(piece));
      controller.close();
    },
  });
  return new Response(body, { status });
}

afterEach(() => vi.unstubAllGlobals());

const request = { path: '/home/u/shop', name: 'Shop', preset: 'minimal' };

describe('runCreationStream', () => {
  it('sends the request as JSON and reads frames split across chunks up to "done"', async () => {
    const fetch = vi.fn(async () =>
      streamed(['data: "step 1"\n', '\nevent: progress\ndata: {}\n\ndata: {"te', 'xt":"step 2"}\n\n', 'event: done\ndata: {"project":{"slug":"shop"}}\n\ndata: "after"\n\n']),
    );
    vi.stubGlobal('fetch', fetch);
    const lines: string[] = [];
    const result = await runCreationStream(request, (line) => lines.push(line), new AbortController().signal);
    expect(lines).toEqual(['step 1', 'step 2']);
    expect(result).toEqual({ kind: 'created', project: { slug: 'shop' } });
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('http://127.0.0.1:8005/api/orchestrator/projects:create-stream');
    expect(init.headers).toEqual({ 'Content-Type': 'application/json', Accept: 'text/event-stream' });
    expect(JSON.parse(init.body as string)).toEqual(request);
  });

  it.each([
    [streamed(['data: "only"\n\n']), { kind: 'ended' }],
    [streamed(['event: done\ndata: {"error":"git not found on PATH","project":{"slug":"x"}}\n\n']), { kind: 'failed', message: 'git not found on PATH' }],
    [streamed(['{"detail":{"reason":"exists"}}'], 409), { kind: 'failed', message: 'exists' }],
    [new Response(null, { status: 200 }), { kind: 'failed', message: 'no response body' }],
  ])('answer %# gives %j', async (answer, result) => {
    vi.stubGlobal('fetch', vi.fn(async () => answer));
    expect(await runCreationStream(request, () => {}, new AbortController().signal)).toEqual(result);
  });

  it('reports an abort as such, not as a failure', async () => {
    const controller = new AbortController();
    vi.stubGlobal('fetch', vi.fn(async () => {
      controller.abort();
      throw new DOMException('aborted', 'AbortError');
    }));
    expect(await runCreationStream(request, () => {}, controller.signal)).toEqual({ kind: 'aborted' });
  });
});
