// Floods a live terminal in headless Chromium from a real backend session and
// prints the throughput, the page's longest frames and the backend's memory
// while it floods. Called by bench/run.mjs; runs on its own too (it needs the
// backend's port 8005 free).
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { startBackend } from '../../e2e/support/backend.mjs';
import { launchChromium } from '../../e2e/support/chromium.mjs';
import { BACKEND } from '../../e2e/support/paths.mjs';
import { serveUi } from '../../e2e/support/static-server.mjs';

const root = resolve(import.meta.dirname, '..', '..');
const outDir = resolve(root, 'build', 'bench-terminal');
const FLOOD_MIB = Number(process.env.BENCH_TERMINAL_MIB ?? 64);

function rssKiB(pid) {
  try {
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    return Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0);
  } catch {
    return 0;
  }
}

// Lines of text with a few colours in them, like a build log.
function floodFile(dir, mib) {
  const line = (i) => `\u001b[32m[${String(i).padStart(8, '0')}]\u001b[0m compiling module_${i % 997}.cpp ... \u001b[1mok\u001b[0m ${'x'.repeat(40)}\n`;
  const chunks = [];
  let size = 0;
  for (let i = 0; size < mib * 1024 * 1024; i++) {
    const text = line(i);
    chunks.push(text);
    size += Buffer.byteLength(text);
  }
  const path = join(dir, 'flood.log');
  writeFileSync(path, chunks.join(''));
  return { path, bytes: size };
}

export async function terminalFigures() {
  const build = spawnSync(process.execPath, [resolve(root, 'node_modules/vite/bin/vite.js'), 'build', '--config', resolve(import.meta.dirname, 'vite.config.ts')], {
    cwd: root,
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  if (build.status !== 0) throw new Error('bench page build failed');
  const work = mkdtempSync(join(tmpdir(), 'kestrova-bench-term-'));
  const server = await serveUi(outDir);
  const backend = await startBackend({ allowedOrigins: [server.origin] });
  const browser = await launchChromium();
  try {
    const file = floodFile(work, FLOOD_MIB);
    const openSession = async (thread) => {
      const opened = await fetch(`${BACKEND}/api/agent/threads/${thread}/pty-session`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ cwd: work, title: null }),
      });
      return (await opened.json()).session_id;
    };
    const flood = [`cat ${file.path}; echo FLOOD-END-$((1+1))`, 'FLOOD-END-2'];
    const page = await browser.context.newPage();
    await page.goto(server.origin);
    // Each run gets a thread and so a session of its own: a second viewer of the
    // same session would be sent its recent output, marker included, on attaching.
    const socket = await page.evaluate(
      ([id, command, marker]) => window.runSocketFlood(id, command, marker),
      [await openSession('bench-socket'), ...flood],
    );
    const sessionId = await openSession('bench-view');
    const idleKiB = rssKiB(backend.child.pid);
    let peakKiB = idleKiB;
    const sampler = setInterval(() => (peakKiB = Math.max(peakKiB, rssKiB(backend.child.pid))), 50);
    const figures = await page.evaluate(
      ([id, command, marker]) => window.runTerminalFlood(id, command, marker),
      [sessionId, ...flood],
    );
    clearInterval(sampler);
    return { ...figures, bytes: file.bytes, socketSeconds: socket.seconds, socketFrames: socket.frames, idleKiB, peakKiB };
  } finally {
    await browser.close();
    await backend.stop();
    await server.close();
    rmSync(work, { recursive: true, force: true });
  }
}

export function printTerminalFigures(f, row) {
  const ms = (value) => `${value.toFixed(1)} ms`;
  const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;
  console.log(`\nFlooding a live terminal with ${(f.bytes / 1024 / 1024).toFixed(0)} MiB of coloured log lines (pty → WebSocket → xterm.js, headless Chromium)`);
  const rate = (seconds) => `${(f.bytes / 1024 / 1024 / seconds).toFixed(1)} MiB/s`;
  row('into xterm.js (shown)', rate(f.seconds), 'goal 20 MB/s');
  row('off the socket alone (nothing drawn)', rate(f.socketSeconds), `${f.socketFrames} frames`);
  row('worst frame / p95 frame', ms(f.worstFrame), ms(f.frameP95));
  row('frames over 100 ms', `${f.framesOver100} of ${f.frames}`);
  row('longest main-thread task', ms(f.longestTask));
  row('backend memory: idle / peak while flooding', mib(f.idleKiB), mib(f.peakKiB));
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const row = (label, a, b = '—') => console.log(`${label.padEnd(48)} ${String(a).padStart(14)}   ${String(b).padStart(14)}`);
  printTerminalFigures(await terminalFigures(), row);
}
