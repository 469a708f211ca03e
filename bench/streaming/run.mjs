// Builds the streaming bench page, opens it in headless Chromium and prints
// its figures. Called by bench/run.mjs; runs on its own too.
import { spawnSync } from 'node:child_process';
import { resolve } from 'node:path';
import { launchChromium } from '../../e2e/support/chromium.mjs';
import { serveUi } from '../../e2e/support/static-server.mjs';

const root = resolve(import.meta.dirname, '..', '..');
const outDir = resolve(root, 'build', 'bench-streaming');

export async function streamingFigures() {
  const build = spawnSync(process.execPath, [resolve(root, 'node_modules/vite/bin/vite.js'), 'build', '--config', resolve(import.meta.dirname, 'vite.config.ts')], {
    cwd: root,
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  if (build.status !== 0) throw new Error('bench page build failed');
  const server = await serveUi(outDir);
  const browser = await launchChromium();
  try {
    const page = await browser.context.newPage();
    await page.goto(server.origin);
    return await page.evaluate(() => window.runStreamingBench());
  } finally {
    await browser.close();
    await server.close();
  }
}

export function printStreamingFigures(figures, row) {
  const ms = (value) => `${value.toFixed(3)} ms`;
  for (const [label, run] of [
    ['50 blocks', figures.small],
    ['500 blocks', figures.large],
  ]) {
    console.log(`\nStreaming a ${run.tokens}-token reply into a thread of ${label} (headless Chromium)`);
    row('per token, median / p95', `${ms(run.perTokenMedian)}`, ms(run.perTokenP95));
    row('per token, first 500 / last 500 (median)', ms(run.firstMedian), ms(run.lastMedian));
    row('slowest token', ms(run.perTokenMax));
    row('worst frame / p95 frame', ms(run.worstFrame), ms(run.frameP95));
    row('frames over 50 ms', `${run.framesOver50} of ${run.frameCount}`);
    row(`save of the block list (${(run.savedBytes / 1024).toFixed(0)} KiB JSON)`, ms(run.saveMedian));
    row(`whole-message render of the reply (${run.replyChars} chars)`, ms(run.wholeRender));
  }
  const p = figures.parser;
  console.log(`\nStream parser (${(p.inputBytes / 1024 / 1024).toFixed(2)} MiB, ${p.events.callback} events, 4 KiB chunks)`);
  row('readEventStream / eventsource-parser', `${p.callbackMBs.toFixed(1)} MiB/s`, `${p.referenceMBs.toFixed(1)} MiB/s`);
  row('parseEventStream (async generator)', `${p.generatorMBs.toFixed(1)} MiB/s`);
  const us = (value) => `${value.toFixed(1)} µs`;
  console.log('\nShell output into an open shell block, 100 lines per chunk, drawn and saved per chunk (headless Chromium)');
  for (const run of figures.shell) {
    const lines = run.lines.toLocaleString('en-US');
    row(`${lines} lines: per line (apply, draw, save) / wall clock`, us(run.perLineUs), `${(run.totalMs / 1000).toFixed(2)} s`);
    row(`${lines} lines: per line, first / last tenth`, us(run.firstTenthUs), us(run.lastTenthUs));
    row(`${lines} lines: cached block list`, `${(run.cachedBytes / 1024).toFixed(0)} KiB`);
  }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const row = (label, a, b = '—') => console.log(`${label.padEnd(48)} ${String(a).padStart(14)}   ${String(b).padStart(14)}`);
  printStreamingFigures(await streamingFigures(), row);
}
