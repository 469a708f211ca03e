// kill -9 at random moments while several clients write at once: after the restart every write
// the backend acknowledged is there, the database passes its integrity check, and no temporary
// file is left behind.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { test } from 'node:test';
import { chat, json, seededRandom, sql, startBackendOver } from './support.mjs';

const seed = Number(process.env.FAULT_SEED ?? Date.now() % 100000);
const random = seededRandom(seed);
const ROUNDS = 4;
const WRITERS = 3; // per kind of write

function temporaryFiles(dir) {
  return readdirSync(dir, { recursive: true }).map(String).filter((name) => /(^|\/)\.kestrova-tmp-[0-9A-Z]{16}$/.test(name));
}

test(`a backend killed at random moments keeps every acknowledged write (seed ${seed})`, { timeout: 120000 }, async (t) => {
  const root = mkdtempSync(join(tmpdir(), 'kestrova-faults-'));
  const dataDir = join(root, 'data');
  const folder = join(root, 'project');
  t.after(() => rmSync(root, { recursive: true, force: true }));

  // What must survive: the last acknowledged content of each file (or the one in flight when
  // the backend died), every acknowledged chat turn and feedback ticket.
  const files = new Map(); // path -> { acked, inFlight }
  const turns = new Map(); // thread -> [texts]
  const tickets = [];

  let backend = await startBackendOver(dataDir);
  t.after(() => backend.child.kill('SIGKILL'));
  const created = await json('POST', '/api/orchestrator/projects', { name: 'Crash Test', path: folder });
  assert.equal(created.status, 201, JSON.stringify(created.body));
  const slug = created.body.slug;

  for (let round = 0; round < ROUNDS; round++) {
    let alive = true;
    const fileWriter = async (w) => {
      const path = `writer-${w}.md`;
      for (let n = 0; alive; n++) {
        const content = `round ${round} write ${n} by ${w}\n`.repeat(1 + Math.floor(random() * 200));
        const entry = files.get(path) ?? { acked: null, inFlight: null };
        entry.inFlight = content;
        files.set(path, entry);
        const answer = await json('PUT', `/api/orchestrator/projects/${slug}/file`, { path, content }).catch(() => null);
        if (answer?.status !== 200) return;
        entry.acked = content;
        entry.inFlight = null;
      }
    };
    const chatWriter = async (w) => {
      const thread = `crash-${w}`;
      for (let n = 0; alive; n++) {
        const text = `/echo round ${round} turn ${n}`;
        const events = await chat(thread, text, slug).catch(() => []);
        if (!events.includes('done')) return;
        turns.set(thread, [...(turns.get(thread) ?? []), text]);
      }
    };
    const feedbackWriter = async (w) => {
      for (let n = 0; alive; n++) {
        const answer = await json('POST', '/api/feedback', {
          message: `round ${round} note ${n} from ${w}`,
          include_diagnostics: false,
          screenshot_b64: null,
        }).catch(() => null);
        if (answer?.status !== 200) return;
        tickets.push(answer.body.ticket_id);
      }
    };
    const writers = [];
    for (let w = 0; w < WRITERS; w++) writers.push(fileWriter(w), chatWriter(w), feedbackWriter(w));

    await sleep(200 + random() * 1300);
    backend.child.kill('SIGKILL');
    await backend.exited;
    alive = false;
    await Promise.all(writers);

    const database = join(dataDir, 'kestrova.db');
    assert.equal(sql(database, 'PRAGMA integrity_check'), 'ok', `round ${round}`);

    backend = await startBackendOver(dataDir);
    for (const [path, { acked, inFlight }] of files) {
      if (acked === null && inFlight === null) continue;
      const onDisk = existsSync(join(folder, path)) ? readFileSync(join(folder, path), 'utf8') : null;
      assert.ok(onDisk === acked || onDisk === inFlight, `round ${round}: ${path} holds neither the acknowledged nor the newer write`);
    }
    for (const [thread, texts] of turns) {
      const history = await json('GET', `/api/agent/history?thread_id=${thread}&project_id=${slug}`);
      const said = history.body.messages.filter((m) => m.role === 'user').map((m) => m.content);
      for (const text of texts) assert.ok(said.includes(text), `round ${round}: "${text}" missing from ${thread}`);
    }
    const kept = new Set(sql(database, 'SELECT ticket_id FROM support_tickets').split('\n'));
    for (const ticket of tickets) assert.ok(kept.has(ticket), `round ${round}: ticket ${ticket} lost`);
    // Start-up sweeps what a killed write left; the sweep runs beside the first requests.
    let left = [];
    for (let i = 0; i < 50; i++) {
      left = [...temporaryFiles(folder), ...temporaryFiles(dataDir)];
      if (left.length === 0) break;
      await sleep(100);
    }
    assert.deepEqual(left, [], `round ${round}: temporary files left`);
  }
  const turnCount = [...turns.values()].reduce((n, list) => n + list.length, 0);
  t.diagnostic(`${ROUNDS} kills; acknowledged before them: ${tickets.length} tickets, ${turnCount} chat turns, ${files.size} files`);
  assert.ok(tickets.length > 0 && turnCount > 0, 'the writers got some writes through');
  await backend.stop();
});
