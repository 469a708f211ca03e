// Load and soak of the real backend over loopback. Load: LOAD_STREAMS concurrent chat streams
// (each turn a long scripted reply, streamed at full speed) beside LOAD_HEALTH clients polling
// health, for LOAD_SECONDS: requests per second, latency percentiles, peak memory. Soak: a
// steadier mix for SOAK_SECONDS (default 600) with the backend's memory sampled throughout, to
// show whether it stays flat. Called by bench/run.mjs; runs on its own too (it needs the
// backend's port 8005 free).
import { readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { startBackend } from '../../e2e/support/backend.mjs';
import { BACKEND } from '../../e2e/support/paths.mjs';

const LOAD_SECONDS = Number(process.env.LOAD_SECONDS ?? 20);
const LOAD_STREAMS = Number(process.env.LOAD_STREAMS ?? 8);
const LOAD_HEALTH = Number(process.env.LOAD_HEALTH ?? 4);
const SOAK_SECONDS = Number(process.env.SOAK_SECONDS ?? 600);
const SOAK_SAMPLE_MS = 5000;

function memoryKiB(pid) {
  try {
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    const field = (name) => Number(new RegExp(`${name}:\\s+(\\d+)`).exec(status)?.[1] ?? 0);
    return { rss: field('VmRSS'), peak: field('VmHWM') };
  } catch {
    return { rss: 0, peak: 0 };
  }
}

const percentile = (sorted, p) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] : NaN);

// One chat turn on a fresh thread, read to its end, then the thread is forgotten so that a long
// run keeps a bounded amount of data.
async function chatTurn(thread, text) {
  const started = performance.now();
  const response = await fetch(`${BACKEND}/api/agent/chat`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'text/event-stream' },
    body: JSON.stringify({ thread_id: thread, text, project_id: null, language: 'en' }),
  });
  const body = await response.text();
  const ms = performance.now() - started;
  if (response.status !== 200 || !body.includes('event: done')) throw new Error(`chat turn failed: ${response.status}`);
  await fetch(`${BACKEND}/api/agent/threads/${thread}`, { method: 'DELETE' }).then((r) => r.arrayBuffer());
  return { ms, bytes: body.length };
}

async function healthRequest() {
  const started = performance.now();
  const response = await fetch(`${BACKEND}/api/orchestrator/health`);
  await response.arrayBuffer();
  if (response.status !== 200) throw new Error(`health answered ${response.status}`);
  return performance.now() - started;
}

// Runs the mix until `seconds` pass; the latencies and counts it saw.
async function drive({ seconds, streams, health, text, onTick }) {
  const until = Date.now() + seconds * 1000;
  const result = { turns: [], health: [], bytes: 0, errors: 0 };
  let turn = 0;
  const streamWorker = async (w) => {
    while (Date.now() < until) {
      try {
        const { ms, bytes } = await chatTurn(`load-${w}-${turn++}`, text);
        result.turns.push(ms);
        result.bytes += bytes;
      } catch {
        result.errors++;
      }
    }
  };
  const healthWorker = async () => {
    while (Date.now() < until) {
      try {
        result.health.push(await healthRequest());
      } catch {
        result.errors++;
      }
    }
  };
  const ticker = onTick ? setInterval(onTick, SOAK_SAMPLE_MS) : null;
  await Promise.all([
    ...Array.from({ length: streams }, (_, w) => streamWorker(w)),
    ...Array.from({ length: health }, healthWorker),
  ]);
  if (ticker) clearInterval(ticker);
  result.turns.sort((a, b) => a - b);
  result.health.sort((a, b) => a - b);
  return result;
}

// Least-squares slope of memory over time, KiB per minute.
function slopePerMinute(samples) {
  const n = samples.length;
  if (n < 2) return 0;
  const mx = samples.reduce((s, p) => s + p.t, 0) / n;
  const my = samples.reduce((s, p) => s + p.kib, 0) / n;
  const num = samples.reduce((s, p) => s + (p.t - mx) * (p.kib - my), 0);
  const den = samples.reduce((s, p) => s + (p.t - mx) ** 2, 0);
  return den === 0 ? 0 : (num / den) * 60000;
}

export async function loadFigures() {
  const backend = await startBackend({ env: { KESTROVA_SCRIPTED_TOKEN_DELAY_MS: '0' } });
  const pid = backend.child.pid;
  try {
    await drive({ seconds: 2, streams: 2, health: 1, text: '/echo warm up' });
    const idle = memoryKiB(pid);
    const load = await drive({ seconds: LOAD_SECONDS, streams: LOAD_STREAMS, health: LOAD_HEALTH, text: '/long 2000' });
    const afterLoad = memoryKiB(pid);

    // Soak: fewer, shorter turns, the way a long working session looks, sampled as it goes.
    const samples = [];
    const started = Date.now();
    const sample = () => samples.push({ t: Date.now() - started, kib: memoryKiB(pid).rss });
    sample();
    const soak = await drive({ seconds: SOAK_SECONDS, streams: 4, health: 2, text: '/long 300', onTick: sample });
    sample();
    // The first minute (or first tenth) settles allocator pools; the slope is read after it.
    const settled = samples.filter((s) => s.t >= Math.min(60000, (SOAK_SECONDS * 1000) / 10));
    return {
      load: {
        seconds: LOAD_SECONDS,
        streams: LOAD_STREAMS,
        healthClients: LOAD_HEALTH,
        turnsPerSecond: load.turns.length / LOAD_SECONDS,
        healthPerSecond: load.health.length / LOAD_SECONDS,
        streamedMiBPerSecond: load.bytes / 1024 / 1024 / LOAD_SECONDS,
        healthP50: percentile(load.health, 50),
        healthP99: percentile(load.health, 99),
        turnP50: percentile(load.turns, 50),
        turnP99: percentile(load.turns, 99),
        errors: load.errors,
        idleKiB: idle.rss,
        peakKiB: afterLoad.peak,
      },
      soak: {
        seconds: SOAK_SECONDS,
        turns: soak.turns.length,
        requests: soak.turns.length + soak.health.length,
        errors: soak.errors,
        firstKiB: (settled[0] ?? samples[0]).kib,
        lastKiB: samples.at(-1).kib,
        minKiB: Math.min(...samples.map((s) => s.kib)),
        maxKiB: Math.max(...samples.map((s) => s.kib)),
        slopeKiBPerMinute: slopePerMinute(settled),
        healthP99: percentile(soak.health, 99),
      },
    };
  } finally {
    await backend.stop();
  }
}

export function printLoadFigures({ load, soak }, row) {
  const ms = (value) => `${value.toFixed(1)} ms`;
  const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;
  console.log(`\nLoad: ${load.streams} concurrent chat streams (/long 2000) + ${load.healthClients} health clients for ${load.seconds} s (loopback, shared machine)`);
  row('chat turns per second', load.turnsPerSecond.toFixed(1));
  row('streamed bytes per second', `${load.streamedMiBPerSecond.toFixed(2)} MiB/s`);
  row('health requests per second', load.healthPerSecond.toFixed(0));
  row('health latency p50 / p99', ms(load.healthP50), ms(load.healthP99));
  row('chat turn p50 / p99', ms(load.turnP50), ms(load.turnP99));
  row('failed requests', String(load.errors));
  row('backend memory: idle RSS / peak (VmHWM)', mib(load.idleKiB), mib(load.peakKiB));
  console.log(`\nSoak: 4 chat streams (/long 300) + 2 health clients for ${soak.seconds} s, RSS every ${SOAK_SAMPLE_MS / 1000} s`);
  row('requests answered / failed', String(soak.requests), String(soak.errors));
  row('RSS after settling / at the end', mib(soak.firstKiB), mib(soak.lastKiB));
  row('RSS min / max', mib(soak.minKiB), mib(soak.maxKiB));
  row('RSS trend after settling', `${soak.slopeKiBPerMinute.toFixed(1)} KiB/min`);
  row('health latency p99 during the soak', ms(soak.healthP99));
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const row = (label, a, b = '—') => console.log(`${label.padEnd(48)} ${String(a).padStart(14)}   ${String(b).padStart(14)}`);
  printLoadFigures(await loadFigures(), row);
}
