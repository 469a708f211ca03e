// Test helper: a real HTTP server on 127.0.0.1 that answers the agent
// endpoints, with reply streams the test writes frame by frame. Fetch calls
// addressed to the backend are delivered to it; only the port changes.

import http from 'node:http';
import { afterEach } from 'vitest';
import { readBody, serveAsBackend } from './loopbackBackend';

export interface SeenRequest {
  method: string;
  url: string;
  body: string;
}

/** A reply stream held open until the test ends it. */
export interface OpenStream {
  request: SeenRequest;
  /** Writes one frame. */
  send(event: string, data?: unknown): Promise<void>;
  /** Writes raw text, frame boundaries and all. */
  raw(text: string): Promise<void>;
  end(): void;
  /** Resolves when the client has gone (abort or end). */
  readonly closed: Promise<void>;
}

export interface SseBackend {
  readonly seen: SeenRequest[];
  /** The history answer; `{ messages: [] }` after each test. */
  history: unknown;
  /** Status of the thread reset; 200 after each test. */
  resetStatus: number;
  /** Status of the chat and resume requests; 200 (a stream) after each test. */
  streamStatus: number;
  /** A JSON refusal of the next resume requests instead of a stream; none after each test. */
  resumeRefusal: { status: number; body: unknown } | null;
  /** Approval requests by id, as GET /api/auth/approvals/{id} answers them; none after each test. */
  approvals: Record<string, unknown>;
  /** The next chat or resume stream to arrive (or the oldest one not yet taken). */
  nextStream(): Promise<OpenStream>;
  /** Ends every stream still open. */
  endAll(): void;
}

export function useSseBackend(): SseBackend {
  const seen: SeenRequest[] = [];
  let pending: OpenStream[] = [];
  let waiting: Array<(stream: OpenStream) => void> = [];
  const open = new Set<http.ServerResponse>();

  const endAll = () => {
    for (const res of open) res.end();
    open.clear();
  };
  const backend: SseBackend = {
    endAll,
    seen,
    history: { messages: [] },
    resetStatus: 200,
    streamStatus: 200,
    resumeRefusal: null,
    approvals: {},
    nextStream: () =>
      new Promise((resolve) => {
        const ready = pending.shift();
        if (ready) resolve(ready);
        else waiting.push(resolve);
      }),
  };

  const json = (res: http.ServerResponse, status: number, body: unknown) => {
    res.writeHead(status, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(body));
  };

  const server = http.createServer(async (req, res) => {
    const request = { method: req.method ?? '', url: req.url ?? '', body: (await readBody(req)).toString('utf8') };
    seen.push(request);
    const path = request.url.split('?')[0]!;

    if (path === '/api/agent/history') return json(res, 200, backend.history);
    const approval = /^\/api\/auth\/approvals\/([^/]+)$/.exec(path)?.[1];
    if (approval !== undefined && approval in backend.approvals) return json(res, 200, backend.approvals[approval]);
    if (path === '/api/agent/settings') return json(res, 200, { provider: 'anthropic', model: 'claude-opus-4-8', keys_present: {} });
    if (path.startsWith('/api/agent/threads/')) return json(res, backend.resetStatus, { ok: backend.resetStatus === 200 });
    if (path === '/api/agent/resume' && backend.resumeRefusal) return json(res, backend.resumeRefusal.status, backend.resumeRefusal.body);
    if (path === '/api/agent/chat' || path === '/api/agent/resume') {
      if (backend.streamStatus !== 200) {
        res.writeHead(backend.streamStatus, 'Busy', { 'Content-Type': 'text/plain' });
        res.end('agent is busy');
        return;
      }
      res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
      res.flushHeaders();
      open.add(res);
      const closed = new Promise<void>((resolve) => res.on('close', () => resolve()));
      const write = (text: string) => new Promise<void>((resolve) => res.write(text, () => resolve()));
      const stream: OpenStream = {
        request,
        send: (event, data) => write(`event: ${event}\n${data === undefined ? '' : `data: ${JSON.stringify(data)}\n`}\n`),
        raw: write,
        end: () => res.end(),
        closed,
      };
      const waiter = waiting.shift();
      if (waiter) waiter(stream);
      else pending.push(stream);
      return;
    }
    json(res, 404, { detail: `no route ${path}` });
  });

  serveAsBackend(server);

  afterEach(() => {
    endAll();
    seen.length = 0;
    pending = [];
    waiting = [];
    backend.history = { messages: [] };
    backend.resetStatus = 200;
    backend.streamStatus = 200;
    backend.resumeRefusal = null;
    backend.approvals = {};
  });

  return backend;
}
