// Test helper: a real HTTP server on 127.0.0.1 that stands in for the
// backend, answering by method and path. Requests addressed to the backend's
// fixed address reach it with only the port changed. It also tells when no
// request is on the wire, so fake time can be moved only while the code under
// test is waiting on a timer.

import http from 'node:http';
import { afterEach, vi } from 'vitest';
import { readBody, serveAsBackend } from './loopbackBackend';

export interface SeenRequest {
  method: string;
  path: string;
  body: unknown;
  /** `Date.now()` when the request arrived (fake time when timers are faked). */
  at: number;
}

export interface Answer {
  status?: number;
  statusText?: string;
  /** Sent as JSON unless it is a string. */
  body?: unknown;
}

/** 'drop' closes the connection without an answer; 'hang' never answers. */
export type Reply = Answer | 'drop' | 'hang';
export type Route = Reply | ((request: SeenRequest) => Reply);

export interface RoutedBackend {
  /** Answers `METHOD /path` with the route from now on (until the test ends). */
  on(method: string, path: string, route: Route): void;
  readonly seen: SeenRequest[];
  /** The requests seen for one route. */
  requests(method: string, path: string): SeenRequest[];
  /** Resolves once no request is on the wire and the code has taken its answer. */
  whenIdle(): Promise<void>;
}

// Captured before any test fakes timers: I/O has to keep moving in real time.
const realSetImmediate = globalThis.setImmediate;
const macrotask = () => new Promise<void>((resolve) => realSetImmediate(resolve));

const TEST_ID_HEADER = 'x-test-request-id';
const NULL_BODY_STATUSES = new Set([101, 204, 205, 304]);

export function useRoutedBackend(): RoutedBackend {
  const routes = new Map<string, Route>();
  const seen: SeenRequest[] = [];
  // Requests by test id: those the client still waits for, and those the
  // server decided never to answer (waiting for those is the code's business).
  const onWire = new Set<string>();
  const unanswered = new Set<string>();
  let nextId = 0;

  const server = http.createServer(async (req, res) => {
    const text = (await readBody(req)).toString('utf8');
    const request: SeenRequest = {
      method: req.method ?? '',
      path: req.url ?? '',
      body: text === '' ? undefined : (JSON.parse(text) as unknown),
      at: Date.now(),
    };
    seen.push(request);
    const route = routes.get(`${request.method} ${request.path}`) ?? { status: 404, body: { detail: 'Not Found' } };
    const reply = typeof route === 'function' ? route(request) : route;
    if (reply === 'hang') {
      unanswered.add(String(req.headers[TEST_ID_HEADER]));
      return;
    }
    if (reply === 'drop') {
      req.socket.destroy();
      return;
    }
    const status = reply.status ?? 200;
    const body = reply.body === undefined ? '' : typeof reply.body === 'string' ? reply.body : JSON.stringify(reply.body);
    res.writeHead(status, reply.statusText ?? http.STATUS_CODES[status] ?? '', {
      'Content-Type': typeof reply.body === 'string' ? 'text/plain' : 'application/json',
    });
    res.end(body);
  });

  serveAsBackend(server, async (realFetch, url, init) => {
    const id = String((nextId += 1));
    const headers = new Headers(init?.headers);
    headers.set(TEST_ID_HEADER, id);
    onWire.add(id);
    try {
      // The body is read here, so that once the request is off the wire
      // nothing but promise callbacks stand between it and the code under test.
      const res = await realFetch(url, { ...init, headers });
      const body = NULL_BODY_STATUSES.has(res.status) ? null : await res.arrayBuffer();
      return new Response(body, { status: res.status, statusText: res.statusText, headers: res.headers });
    } finally {
      onWire.delete(id);
      unanswered.delete(id);
    }
  });

  afterEach(() => {
    routes.clear();
    seen.length = 0;
  });

  return {
    on: (method, path, route) => routes.set(`${method} ${path}`, route),
    seen,
    requests: (method, path) => seen.filter((r) => r.method === method && r.path === path),
    async whenIdle() {
      do await macrotask();
      while ([...onWire].some((id) => !unanswered.has(id)));
      await macrotask();
    },
  };
}

/**
 * Moves fake time from timer to timer, never while a request is on the wire,
 * until `promise` settles; resolves with its outcome.
 */
export async function settleWithFakeTime<T>(
  backend: RoutedBackend,
  promise: Promise<T>,
  maxSteps = 2000,
): Promise<PromiseSettledResult<T>> {
  let outcome: PromiseSettledResult<T> | undefined;
  promise.then(
    (value) => (outcome = { status: 'fulfilled', value }),
    (reason: unknown) => (outcome = { status: 'rejected', reason }),
  );
  for (let step = 0; step < maxSteps; step += 1) {
    await backend.whenIdle();
    if (outcome) return outcome;
    await vi.advanceTimersToNextTimerAsync();
  }
  throw new Error(`still pending after ${maxSteps} timer steps`);
}
