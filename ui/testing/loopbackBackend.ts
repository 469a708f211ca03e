// Test helper shared by the stand-in backends: listens on 127.0.0.1 for one
// test file and sends every fetch addressed to the backend's fixed address
// there, only the port changed. A fetch to anything else fails the test.

import type http from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, vi } from 'vitest';
import { backendBaseUrl } from '../api';

/** How a redirected request is sent; the default sends it as it is. */
export type SendThrough = (realFetch: typeof fetch, url: string, init: RequestInit | undefined) => Promise<Response>;

const asIs: SendThrough = (realFetch, url, init) => realFetch(url, init);

export function serveAsBackend(server: http.Server, send: SendThrough = asIs): void {
  beforeAll(async () => {
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
    const realFetch = globalThis.fetch;
    vi.stubGlobal('fetch', async (input: RequestInfo | URL, init?: RequestInit) => {
      const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
      if (!url.startsWith(`${backendBaseUrl}/api/`)) throw new Error(`request outside the backend API: ${url}`);
      return send(realFetch, origin + url.slice(backendBaseUrl.length), init);
    });
  });

  afterAll(async () => {
    vi.unstubAllGlobals();
    server.closeAllConnections();
    await new Promise<void>((resolve) => server.close(() => resolve()));
  });
}

/** A request's whole body. */
export async function readBody(req: http.IncomingMessage): Promise<Buffer> {
  const chunks: Buffer[] = [];
  for await (const chunk of req) chunks.push(chunk as Buffer);
  return Buffer.concat(chunks);
}
