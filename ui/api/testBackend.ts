// Test helper: a real HTTP server on 127.0.0.1 that stands in for the backend,
// plus a fetch that delivers requests addressed to `backendBaseUrl` to it.
// Only the port changes on the way; the request itself is the real one.

import http from 'node:http';
import { afterEach } from 'vitest';
import { serveAsBackend } from '../testing/loopbackBackend';

export interface SeenRequest {
  method: string;
  /** Path and query exactly as they arrived. */
  url: string;
  headers: http.IncomingHttpHeaders;
  body: Buffer;
}

/** JSON answer when `body` is neither a string nor absent. */
export interface Answer {
  status: number;
  statusText?: string;
  body?: unknown;
  headers?: Record<string, string>;
  /** The answer waits until this settles: a request held in flight. */
  after?: Promise<unknown>;
}

export type Reply =
  | Answer
  /** Never answers. */
  | 'hang'
  /** Closes the connection without an answer. */
  | 'drop'
  /** Sends a 500 head and part of the body, then waits. */
  | 'stall-body'
  /** Sends a 500 head and part of the body, then closes the connection. */
  | 'cut-body';

export interface TestBackend {
  /** How the server answers from now on; 200 with {} after each test. */
  reply: Reply;
  readonly seen: SeenRequest[];
  last(): SeenRequest;
  /** Resolves when the next request has arrived and its answer has begun. */
  nextRequest(): Promise<SeenRequest>;
  /** The JSON body of the last request. */
  lastJson(): unknown;
}

const PARTIAL_BODY = '{"detail":';

function answer(res: http.ServerResponse, reply: Answer): void {
  const { body } = reply;
  const text = body === undefined ? '' : typeof body === 'string' ? body : JSON.stringify(body);
  const type = typeof body === 'string' || body === undefined ? 'text/plain' : 'application/json';
  res.writeHead(reply.status, reply.statusText ?? http.STATUS_CODES[reply.status] ?? '', {
    'Content-Type': type,
    ...reply.headers,
  });
  res.end(text);
}

/** Starts the server for the file's tests and routes fetch to it. */
export function useTestBackend(): TestBackend {
  const seen: SeenRequest[] = [];
  let waiters: Array<(request: SeenRequest) => void> = [];
  const ok: Answer = { status: 200, body: {} };

  const backend: TestBackend = {
    reply: ok,
    seen,
    last() {
      const request = seen.at(-1);
      if (!request) throw new Error('no request reached the backend');
      return request;
    },
    nextRequest: () => new Promise((resolve) => waiters.push(resolve)),
    lastJson: () => JSON.parse(backend.last().body.toString('utf8')) as unknown,
  };

  const server = http.createServer(async (req, res) => {
    // The interface's page has another origin; answer as the real backend does.
    res.setHeader('Access-Control-Allow-Origin', '*');
    res.setHeader('Access-Control-Allow-Headers', '*');
    res.setHeader('Access-Control-Allow-Methods', 'GET, POST, PUT, PATCH, DELETE');
    if (req.method === 'OPTIONS') {
      res.writeHead(204).end();
      return;
    }
    const chunks: Buffer[] = [];
    for await (const chunk of req) chunks.push(chunk as Buffer);
    const request = { method: req.method ?? '', url: req.url ?? '', headers: req.headers, body: Buffer.concat(chunks) };
    seen.push(request);

    const reply = backend.reply;
    if (reply === 'drop') {
      req.socket.destroy();
    } else if (reply === 'stall-body' || reply === 'cut-body') {
      res.writeHead(500, { 'Content-Length': '64' });
      res.write(PARTIAL_BODY, () => {
        if (reply === 'cut-body') setTimeout(() => req.socket.destroy(), 20);
      });
    } else if (reply !== 'hang') {
      if (reply.after) void reply.after.finally(() => answer(res, reply));
      else answer(res, reply);
    }
    const notify = waiters;
    waiters = [];
    for (const resolve of notify) resolve(request);
  });

  serveAsBackend(server);

  afterEach(() => {
    backend.reply = ok;
    seen.length = 0;
    waiters = [];
  });

  return backend;
}

export const delay = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
