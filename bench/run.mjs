#!/usr/bin/env node
// Prints the figures we track: sizes, start-up times and memory of the desktop
// host, each beside a bare WebKitGTK window loading an empty page; then the
// streaming, terminal, and backend load and soak figures (SOAK_SECONDS bounds the soak).
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';
import { setTimeout as sleep } from 'node:timers/promises';

const root = resolve(import.meta.dirname, '..');
const buildDir = resolve(root, process.argv[2] ?? 'build/cmake');
const hostBin = join(buildDir, 'bin', 'kestrova');
const backendBin = join(buildDir, 'bin', 'kestrova-backend');
const bareBin = join(buildDir, 'bench', 'bare_webview');
const uiDir = join(root, 'build', 'ui');
const RUNS = Number(process.env.BENCH_RUNS ?? 5);

if (!process.env.DISPLAY && !process.env.WAYLAND_DISPLAY) {
  const result = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 1400x900x24', process.execPath, ...process.argv.slice(1)], {
    stdio: 'inherit',
  });
  process.exit(result.status ?? 1);
}

const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;
const mib = (bytes) => `${(bytes / 1024 / 1024).toFixed(2)} MiB`;
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const row = (label, ours, floor = '—') => console.log(`${label.padEnd(44)} ${String(ours).padStart(16)}   ${String(floor).padStart(16)}`);

function files(dir) {
  return readdirSync(dir, { recursive: true })
    .map((f) => join(dir, String(f)))
    .filter((f) => statSync(f).isFile());
}

const brotli = (data) => brotliCompressSync(data, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;

// --- sizes -----------------------------------------------------------------
function uiSizes() {
  const all = files(uiDir);
  let raw = 0;
  let packed = 0;
  for (const file of all) {
    const data = readFileSync(file);
    raw += data.length;
    packed += brotli(data);
  }
  const html = readFileSync(join(uiDir, 'index.html'), 'utf8');
  const initial = new Set([...html.matchAll(/(?:src|href)="\.\/(assets\/[^"]+\.js)"/g)].map((m) => m[1]));
  const scripts = all.filter((f) => f.endsWith('.js')).map((f) => f.slice(uiDir.length + 1));
  return { raw, packed, count: all.length, initial, scripts };
}

// --- processes ---------------------------------------------------------------
function children() {
  const byParent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!byParent.has(ppid)) byParent.set(ppid, []);
      byParent.get(ppid).push(Number(name));
    } catch {
      // ended while we looked
    }
  }
  return byParent;
}

function descendants(pid) {
  const byParent = children();
  const out = [];
  const queue = [pid];
  while (queue.length) {
    const next = queue.shift();
    out.push(next);
    queue.push(...(byParent.get(next) ?? []));
  }
  return out;
}

function pssKiB(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return Number(/^Pss:\s+(\d+) kB/m.exec(text)?.[1] ?? 0);
  } catch {
    return 0;
  }
}

function comm(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
}

async function backendHealthy() {
  try {
    return (await fetch('http://127.0.0.1:8005/api/orchestrator/health')).ok;
  } catch {
    return false;
  }
}

// One start of a program: time to first page load (from its trace line), time
// to backend health (host only), and PSS of the window and its WebKit helpers.
async function measure(bin, { waitForBackend }) {
  const started = performance.now();
  const child = spawn(bin, [], {
    // Both windows draw the same way (the host picks this itself without a GPU).
    env: { ...process.env, KESTROVA_TRACE_STARTUP: '1', WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  let backendReadyMs;
  const deadline = Date.now() + 30000;
  while (Date.now() < deadline) {
    const loaded = /page loaded \+(\d+)ms/.exec(stderr);
    if (waitForBackend && backendReadyMs === undefined && (await backendHealthy())) {
      backendReadyMs = performance.now() - started;
    }
    if (loaded && (!waitForBackend || backendReadyMs !== undefined)) break;
    await sleep(5);
  }
  const pageMs = Number(/page loaded \+(\d+)ms/.exec(stderr)?.[1] ?? NaN);
  await sleep(1500); // let the page settle before reading memory
  const pids = descendants(child.pid);
  let pss = 0;
  let backendPss = 0;
  for (const pid of pids) {
    const name = comm(pid);
    if (name.startsWith('kestrova-backen')) backendPss += pssKiB(pid);
    else pss += pssKiB(pid);
  }
  for (const pid of pids.reverse()) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  await new Promise((r) => (child.exitCode !== null ? r() : child.on('exit', r)));
  // The next start must not find a stale backend on the port.
  while (await backendHealthy()) await sleep(20);
  return { pageMs, backendReadyMs, pss: pss * 1024, backendPss: backendPss * 1024 };
}

async function series(bin, options) {
  const runs = [];
  for (let i = 0; i < RUNS; i++) runs.push(await measure(bin, options));
  return {
    pageMs: median(runs.map((r) => r.pageMs)),
    backendReadyMs: options.waitForBackend ? median(runs.map((r) => r.backendReadyMs)) : undefined,
    pss: median(runs.map((r) => r.pss)),
    backendPss: median(runs.map((r) => r.backendPss)),
  };
}

const ui = uiSizes();
console.log(`Kestrova bench (${RUNS} runs each, medians)\n`);
row('figure', 'kestrova', 'bare WebKitGTK');
function strippedSize(bin) {
  const out = join(tmpdir(), `kestrova-bench-stripped-${process.pid}`);
  spawnSync('strip', ['-o', out, bin]);
  const size = statSync(out).size;
  rmSync(out, { force: true });
  return size;
}
row(`embedded UI, raw (${ui.count} files)`, kib(ui.raw), kib(0));
row('embedded UI, Brotli', kib(ui.packed), kib(0));
// The bundle figures need only the UI build; the rest needs the desktop host.
if (existsSync(hostBin) && existsSync(bareBin)) {
  row('executable size (with debug info)', mib(statSync(hostBin).size), mib(statSync(bareBin).size));
  row('executable size (stripped)', mib(strippedSize(hostBin)), mib(strippedSize(bareBin)));
  row('backend executable size (stripped)', mib(strippedSize(backendBin)));

  const host = await series(hostBin, { waitForBackend: true });
  const bare = await series(bareBin, { waitForBackend: false });
  row('start to first page load', `${host.pageMs} ms`, `${bare.pageMs} ms`);
  row('start to backend ready', `${Math.round(host.backendReadyMs)} ms`);
  row('memory PSS (window + WebKit processes)', mib(host.pss), mib(bare.pss));
  row('memory PSS (backend)', mib(host.backendPss));
} else {
  console.log('(desktop host not built: executable, start-up and memory rows skipped)');
}

console.log('\nUI bundle');
let initialRaw = 0;
let initialGzip = 0;
let initialBrotli = 0;
for (const script of ui.initial) {
  const data = readFileSync(join(uiDir, script));
  initialRaw += data.length;
  initialGzip += gzipSync(data, { level: 9 }).length;
  initialBrotli += brotli(data);
}
row('initial JS (raw / gzip / Brotli)', `${kib(initialRaw)}`, `${kib(initialGzip)} / ${kib(initialBrotli)}`);
for (const script of ui.scripts.filter((s) => !ui.initial.has(s))) {
  const data = readFileSync(join(uiDir, script));
  row(`lazy chunk ${script.replace('assets/', '')}`, kib(data.length), `${kib(brotli(data))} br`);
}

console.log('\nModel stream parsers (5,000 events, fed in 1-4 KiB pieces)');
const parsers = spawnSync(join(buildDir, 'bench', 'model_stream_bench'), { encoding: 'utf8' });
if (parsers.status === 0) {
  const figures = JSON.parse(parsers.stdout);
  row('Anthropic Messages stream', `${figures.anthropic_mib_s} MiB/s`, mib(figures.anthropic_bytes));
  row('OpenAI Chat Completions stream', `${figures.openai_mib_s} MiB/s`, mib(figures.openai_bytes));
} else {
  row('model stream parsers', 'failed', parsers.stderr.trim().slice(0, 16));
}

const { streamingFigures, printStreamingFigures } = await import('./streaming/run.mjs');
printStreamingFigures(await streamingFigures(), row);

const { terminalFigures, printTerminalFigures } = await import('./terminal/run.mjs');
printTerminalFigures(await terminalFigures(), row);

const { loadFigures, printLoadFigures } = await import('./load/run.mjs');
printLoadFigures(await loadFigures(), row);
