// A full disk under the real backend: a small tmpfs in a private mount namespace holds its data
// folder and a project. Writes that do not fit fail with a clear error and leave the old data
// whole; the backend keeps answering, and works again once there is room.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { closeSync, existsSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { chat, json, sql, startBackendOver } from './support.mjs';

function mountNamespaceProblem() {
  const dir = mkdtempSync(join(tmpdir(), 'kestrova-ns-probe-'));
  const probe = spawnSync('unshare', ['-m', '--propagation', 'private', 'sh', '-c', `mount -t tmpfs -o size=64k tmpfs '${dir}'`], { encoding: 'utf8' });
  rmSync(dir, { recursive: true, force: true });
  return probe.status === 0 ? null : `no private mount namespace with a tmpfs here: ${(probe.stderr || probe.error?.message || '').trim()}`;
}

// Fills the disk from outside through the backend's own view of it.
function fill(path) {
  const fd = openSync(path, 'a');
  const block = Buffer.alloc(64 * 1024, 'f');
  try {
    for (let size = block.length; size > 0; size = Math.floor(size / 2)) {
      for (;;) {
        try {
          if (writeSync(fd, block, 0, size) < size) break;
        } catch {
          break;
        }
      }
    }
  } finally {
    closeSync(fd);
  }
}

const problem = mountNamespaceProblem();

test('a full disk fails writes clearly, loses nothing and passes once there is room', { skip: problem ?? false, timeout: 60000 }, async (t) => {
  const mountPoint = mkdtempSync(join(tmpdir(), 'kestrova-full-disk-'));
  t.after(() => rmSync(mountPoint, { recursive: true, force: true }));
  const backend = await startBackendOver(join(mountPoint, 'data'), {
    wrap: ['unshare', '-m', '--propagation', 'private', 'sh', '-c', 'mount -t tmpfs -o size=6m tmpfs "$0" && exec "$@"', mountPoint],
  });
  t.after(() => backend.child.kill('SIGKILL'));
  // The tmpfs as the backend sees it (the mount exists only in its namespace).
  const seen = (path) => join(`/proc/${backend.pid}/root`, mountPoint, path);

  const created = await json('POST', '/api/orchestrator/projects', { name: 'Full Disk', path: join(mountPoint, 'project') });
  assert.equal(created.status, 201, JSON.stringify(created.body));
  const slug = created.body.slug;
  const original = '# Kept\n'.repeat(100);
  assert.equal((await json('PUT', `/api/orchestrator/projects/${slug}/file`, { path: 'kept.md', content: original })).status, 200);
  assert.ok((await chat('full', '/echo before', slug)).includes('done'));

  fill(seen('filler'));

  const write = await json('PUT', `/api/orchestrator/projects/${slug}/file`, { path: 'kept.md', content: 'x'.repeat(256 * 1024) });
  assert.ok(write.status >= 400, `a write to a full disk answered ${write.status}`);
  assert.equal(typeof write.body.detail, 'string');
  assert.equal(readFileSync(seen('project/kept.md'), 'utf8'), original, 'the old file is whole');
  assert.deepEqual(readdirSync(seen('project')).filter((name) => name.startsWith('.kestrova-tmp-')), [], 'no temporary file left beside it');

  const feedback = await json('POST', '/api/feedback', { message: 'x'.repeat(100000), include_diagnostics: true, screenshot_b64: null });
  assert.ok(feedback.status >= 400 && typeof feedback.body.detail === 'string', `feedback answered ${feedback.status}`);
  // A reply that could not be kept says so; one that says "done" is in the history.
  const long = `/echo ${'word '.repeat(2000)}`.trim();
  const events = await chat('full', long, slug);
  const keptLong = events.includes('done');
  if (!keptLong) assert.ok(events.includes('error'), `a reply on a full disk ended with ${events.slice(-2)}`);
  assert.equal((await json('GET', '/api/orchestrator/health')).status, 200, 'still answering');

  rmSync(seen('filler'));
  assert.equal(sql(join(mountPoint, 'data/kestrova.db'), 'PRAGMA integrity_check', { inMountsOf: backend.pid }), 'ok');
  const again = await json('PUT', `/api/orchestrator/projects/${slug}/file`, { path: 'kept.md', content: 'after\n' });
  assert.equal(again.status, 200, JSON.stringify(again.body));
  assert.equal(readFileSync(seen('project/kept.md'), 'utf8'), 'after\n');
  assert.ok((await chat('full', '/echo after', slug)).includes('done'));
  const history = await json('GET', `/api/agent/history?thread_id=full&project_id=${slug}`);
  const said = history.body.messages.filter((m) => m.role === 'user').map((m) => m.content);
  assert.ok(said.includes('/echo before') && said.includes('/echo after'), JSON.stringify(said));
  if (keptLong) assert.ok(said.includes(long), 'a reply that said done is in the history');
  assert.equal((await json('POST', '/api/feedback', { message: 'room again', include_diagnostics: false, screenshot_b64: null })).status, 200);
  assert.ok(existsSync(seen('data')));

  const exit = await backend.stop('SIGTERM');
  assert.deepEqual(exit, { code: 0, signal: null }, backend.output.text);
});
