import { spawn } from 'node:child_process';
import { readdirSync, readFileSync, readlinkSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { processAlive } from './process.mjs';

// Pids of running processes of `binary` (zombies count as ended) that a test
// started with HOME=`home`, so a stray process of another run never counts.
// The backend's watchdog shares its binary but is not the backend: it ends on
// its own right after the backend does.
export function pidsOf(binary, home) {
  const marker = `\0HOME=${home}\0`;
  const pids = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (readlinkSync(`/proc/${name}/exe`) !== binary) continue;
      if (readFileSync(`/proc/${name}/comm`, 'utf8').trim() === 'kestrova-watch') continue;
      if (!`\0${readFileSync(`/proc/${name}/environ`, 'latin1')}`.includes(marker)) continue;
      const state = readFileSync(`/proc/${name}/stat`, 'utf8').split(') ')[1]?.[0];
      if (state !== 'Z') pids.push(Number(name));
    } catch {
      // gone while we looked
    }
  }
  return pids;
}

// Pids of running processes started with HOME=`home`: everything a test's host
// started, however deep (web processes, the backend, the shells it ran).
export function pidsWithHome(home) {
  const marker = `\0HOME=${home}\0`;
  const pids = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    try {
      if (!`\0${readFileSync(`/proc/${name}/environ`, 'latin1')}`.includes(marker)) continue;
      if (running(Number(name))) pids.push(Number(name));
    } catch {
      // gone while we looked, or not ours to read
    }
  }
  return pids;
}

// Whether `pid` still runs (a zombie counts as ended).
export function running(pid) {
  if (!processAlive(pid)) return false;
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]?.[0] !== 'Z';
  } catch {
    return false;
  }
}

// A private D-Bus session bus from dbus-run-session, for tests of what the
// app does over the user's session bus. Its whole process group ends on stop().
export async function startSessionBus() {
  const child = spawn(
    'dbus-run-session',
    ['--', 'sh', '-c', 'echo "$DBUS_SESSION_BUS_ADDRESS"; exec sleep 3600'],
    { stdio: ['ignore', 'pipe', 'ignore'], detached: true },
  );
  const lines = createInterface({ input: child.stdout });
  const address = await new Promise((resolve, reject) => {
    lines.once('line', resolve);
    child.once('exit', () => reject(new Error('dbus-run-session ended before it gave an address')));
  });
  lines.close();
  return {
    address,
    stop() {
      try {
        process.kill(-child.pid, 'SIGTERM');
      } catch {
        // already gone
      }
    },
  };
}
