// SIGTERM while a clone hangs, a command runs and a terminal session is open: the backend ends
// cleanly and takes every program it started with it. None of those programs holds a socket
// of the backend meanwhile.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { test } from 'node:test';
import { waitFor } from '../support/process.mjs';
import { BACKEND, descendants, json, socketInodes, startBackendOver, stillRunning } from './support.mjs';

test('SIGTERM during a clone, a command and a terminal session leaves no process behind', { timeout: 60000 }, async (t) => {
  const root = mkdtempSync(join(tmpdir(), 'kestrova-faults-'));
  t.after(() => rmSync(root, { recursive: true, force: true }));
  const folder = join(root, 'project');
  mkdirSync(folder);

  // A git server that takes the connection and never answers: the clone waits on it.
  const held = [];
  const gitServer = createServer((socket) => held.push(socket));
  await new Promise((resolve) => gitServer.listen(0, '127.0.0.1', resolve));
  t.after(() => {
    for (const socket of held) socket.destroy();
    gitServer.close();
  });

  const backend = await startBackendOver(join(root, 'data'));
  t.after(() => backend.child.kill('SIGKILL'));
  const created = await json('POST', '/api/orchestrator/projects', { name: 'Shutdown', path: folder });
  assert.equal(created.status, 201);
  const slug = created.body.slug;

  const clone = fetch(`${BACKEND}/api/orchestrator/projects:takeover`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ name: 'Hanging Clone', repo: `git://127.0.0.1:${gitServer.address().port}/x.git`, path: join(root, 'clone') }),
  }).catch(() => null);
  const command = fetch(`${BACKEND}/api/agent/threads/${slug}/exec`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ command: 'sleep 300; echo never', timeout_s: 600 }),
  }).catch(() => null);
  const session = await json('POST', `/api/agent/threads/${slug}/pty-session`, { cwd: folder });
  assert.equal(session.status, 200, JSON.stringify(session.body));

  // Wait until all three run: git, the command's sleep and the terminal's shell.
  const children = await waitFor(() => {
    const found = descendants(backend.pid);
    const names = found.map((p) => p.comm);
    return names.some((n) => n.startsWith('git')) && names.includes('sleep') && found.length >= 3 ? found : null;
  }, { what: 'the clone, the command and the shell to start' });

  const own = socketInodes(backend.pid);
  assert.ok(own.size > 0);
  for (const child of children) {
    const shared = [...socketInodes(child.pid)].filter((inode) => own.has(inode));
    assert.deepEqual(shared, [], `${child.comm} (${child.pid}) holds sockets of the backend`);
  }

  const exit = await backend.stop('SIGTERM');
  assert.deepEqual(exit, { code: 0, signal: null }, backend.output.text);
  // Children stopped with the backend are reaped by whoever inherits them; give that a moment.
  let left = [];
  for (let i = 0; i < 50; i++) {
    left = children.filter(stillRunning);
    if (left.length === 0) break;
    await sleep(100);
  }
  assert.deepEqual(left.map((p) => `${p.comm} ${p.pid}`), [], 'programs left running after the backend stopped');
  await Promise.all([clone, command]);
});
