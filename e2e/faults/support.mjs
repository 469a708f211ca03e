// What the fault tests share: the real backend over a data folder that outlives it, the
// processes it started, and the database as sqlite3 sees it.
import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync, readlinkSync } from 'node:fs';
import { backendHealthy } from '../support/backend.mjs';
import { BACKEND, backendBin } from '../support/paths.mjs';
import { startProcess, stopProcess, waitFor } from '../support/process.mjs';

export { BACKEND };

// The backend over `dataDir`, which stays when it stops (a restart finds it again). `wrap` runs
// it through another program first, e.g. ['unshare', '-m', ...].
export async function startBackendOver(dataDir, { env = {}, wrap = [] } = {}) {
  if (await backendHealthy()) throw new Error('something already answers on 127.0.0.1:8005');
  const [command, ...args] = [...wrap, backendBin];
  const proc = startProcess(command, args, {
    env: { ...process.env, SHELL: '/bin/sh', KESTROVA_DATA_DIR: dataDir, KESTROVA_SCRIPTED_TOKEN_DELAY_MS: '0', ...env },
  });
  await waitFor(async () => {
    if (proc.child.exitCode !== null) throw new Error(`backend ended:\n${proc.output.text}`);
    return backendHealthy();
  }, { what: `backend health\n${proc.output.text}` }).catch((error) => {
    proc.child.kill('SIGKILL');
    throw error;
  });
  return { ...proc, pid: proc.child.pid, stop: (signal) => stopProcess(proc, signal) };
}

export async function json(method, path, body) {
  const response = await fetch(`${BACKEND}${path}`, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch {
    parsed = text;
  }
  return { status: response.status, body: parsed };
}

// A chat turn read to its end; the events it streamed.
export async function chat(threadId, text, projectId) {
  const response = await fetch(`${BACKEND}/api/agent/chat`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'text/event-stream' },
    body: JSON.stringify({ thread_id: threadId, text, project_id: projectId, language: 'en' }),
  });
  if (response.status !== 200) throw new Error(`chat answered ${response.status}`);
  const body = await response.text();
  return [...body.matchAll(/^event: (\w+)$/gm)].map((m) => m[1]);
}

// The process's children, grandchildren and so on, each with its start time (a pid can be
// reused; the pair cannot).
export function descendants(pid) {
  const byParent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const info = processInfo(Number(name));
    if (!info) continue;
    if (!byParent.has(info.ppid)) byParent.set(info.ppid, []);
    byParent.get(info.ppid).push(info);
  }
  const found = [];
  const queue = [pid];
  while (queue.length) {
    for (const child of byParent.get(queue.shift()) ?? []) {
      found.push(child);
      queue.push(child.pid);
    }
  }
  return found;
}

export function processInfo(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const close = stat.lastIndexOf(')');
    const fields = stat.slice(close + 2).split(' ');
    const comm = stat.slice(stat.indexOf('(') + 1, close);
    return { pid, comm, state: fields[0], ppid: Number(fields[1]), start: fields[19] };
  } catch {
    return null;
  }
}

// Still running: same pid, same start, not a zombie.
export function stillRunning(info) {
  const now = processInfo(info.pid);
  return now !== null && now.start === info.start && now.state !== 'Z';
}

// Socket inodes a process holds open.
export function socketInodes(pid) {
  const inodes = new Set();
  try {
    for (const fd of readdirSync(`/proc/${pid}/fd`)) {
      try {
        const match = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`));
        if (match) inodes.add(match[1]);
      } catch {
        // closed while we looked
      }
    }
  } catch {
    // gone
  }
  return inodes;
}

// One SQL statement through the sqlite3 program, read-only; `inMountsOf` runs it in that
// process's mount namespace (sqlite3 resolves links, so /proc/<pid>/root paths do not work).
export function sql(databaseFile, statement, { inMountsOf } = {}) {
  const command = ['sqlite3', '-readonly', '-batch', databaseFile, statement];
  if (inMountsOf) command.unshift('nsenter', '-t', String(inMountsOf), '-m', '--');
  const result = spawnSync(command[0], command.slice(1), { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`sqlite3: ${result.stderr}`);
  return result.stdout.trim();
}

// A small seeded generator, so that a failing run can be repeated with FAULT_SEED.
export function seededRandom(seed) {
  let state = seed >>> 0 || 1;
  return () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) / 2 ** 32;
  };
}
