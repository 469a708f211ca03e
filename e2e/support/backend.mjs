import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BACKEND, backendBin } from './paths.mjs';
import { startProcess, stopProcess, waitFor } from './process.mjs';

// A JSON request to the real backend, as a test's own set-up makes it: the
// status and the parsed body, whatever the status.
export async function backendRequest(method, path, body) {
  const response = await fetch(`${BACKEND}${path}`, {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  return { status: response.status, ok: response.ok, text, body: text === '' ? null : JSON.parse(text) };
}

// The same, for set-up steps that must succeed: the parsed body.
export async function backendJson(method, path, body) {
  const answer = await backendRequest(method, path, body);
  if (!answer.ok) throw new Error(`${method} ${path}: ${answer.status} ${answer.text}`);
  return answer.body;
}

export async function backendHealthy() {
  try {
    const response = await fetch(`${BACKEND}/api/orchestrator/health`);
    return response.ok;
  } catch {
    return false;
  }
}

// The real backend on its fixed address with a fresh data folder.
export async function startBackend({ allowedOrigins = [], env = {} } = {}) {
  if (await backendHealthy()) throw new Error('something already answers on 127.0.0.1:8005');
  const dataDir = mkdtempSync(join(tmpdir(), 'kestrova-e2e-data-'));
  const proc = startProcess(backendBin, [], {
    env: {
      ...process.env,
      KESTROVA_DATA_DIR: dataDir,
      KESTROVA_ALLOWED_ORIGINS: allowedOrigins.join(','),
      // A provider key in the developer's own environment must not send journeys to a real model.
      KESTROVA_AGENT_PROVIDER: 'scripted',
      ...env,
    },
  });
  await waitFor(backendHealthy, { what: `backend health\n${proc.output.text}` });
  return {
    ...proc,
    dataDir,
    async stop() {
      await stopProcess(proc);
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}
