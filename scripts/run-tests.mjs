#!/usr/bin/env node
// Runs every suite (C++, UI unit, browser and desktop end-to-end), lets each
// print its own summary, and closes with one line summed over all of them:
// "N passed, N failed[, N skipped]". Exits non-zero when anything failed.
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, existsSync, readdirSync, rmSync } from 'node:fs';
import { join, resolve } from 'node:path';

const root = resolve(import.meta.dirname, '..');
const buildDir = resolve(root, process.argv[2] ?? 'build/cmake');
const results = join(root, 'build', 'test-results');
rmSync(results, { recursive: true, force: true });
mkdirSync(results, { recursive: true });

const totals = { passed: 0, failed: 0, skipped: 0 };
let broken = false;

function run(title, command, args, options = {}) {
  console.log(`\n=== ${title} ===`);
  const result = spawnSync(command, args, { cwd: root, stdio: 'inherit', ...options });
  if (result.error) console.error(`${title}: ${result.error.message}`);
  return result.status ?? 1;
}

function count(suite, passed, failed, skipped, status) {
  totals.passed += passed;
  totals.failed += failed;
  totals.skipped += skipped;
  // A runner that failed without reporting a failed test still fails the run.
  if (status !== 0 && failed === 0) {
    console.error(`${suite}: exited with status ${status}`);
    broken = true;
  }
}

// Type check and lint first: a type error, or an import across a subsystem's
// border, is a failure even when no test notices it.
if (run('TypeScript', 'npx', ['tsc', '--noEmit', '-p', 'tsconfig.json']) !== 0) broken = true;
if (run('Lint (ESLint)', 'npx', ['eslint', '--max-warnings=0', 'ui']) !== 0) broken = true;

{
  const junit = join(results, 'ctest.xml');
  const status = run('C++ (CTest)', 'ctest', [
    '--test-dir', buildDir, '--output-on-failure', '-j2', '--output-junit', junit,
  ]);
  const xml = existsSync(junit) ? readFileSync(junit, 'utf8') : '';
  const attr = (name) => Number(new RegExp(`<testsuite[^>]*\\b${name}="(\\d+)"`).exec(xml)?.[1] ?? 0);
  const skipped = attr('skipped') + attr('disabled');
  count('ctest', attr('tests') - attr('failures') - skipped, attr('failures'), skipped, status);
}

{
  const json = join(results, 'vitest.json');
  const status = run('UI (Vitest)', 'npx', [
    'vitest', 'run', '--reporter=default', '--reporter=json', `--outputFile=${json}`,
  ]);
  const report = existsSync(json) ? JSON.parse(readFileSync(json, 'utf8')) : {};
  count('vitest', report.numPassedTests ?? 0, report.numFailedTests ?? 0,
    (report.numPendingTests ?? 0) + (report.numTodoTests ?? 0), status);
}

{
  const tap = join(results, 'e2e.tap');
  const node = [
    '--test', '--test-concurrency=1',
    '--test-reporter=spec', '--test-reporter-destination=stdout',
    '--test-reporter=tap', `--test-reporter-destination=${tap}`,
    ...readdirSync(join(root, 'e2e'), { recursive: true })
      .filter((file) => String(file).endsWith('.test.mjs'))
      .sort()
      .map((file) => join('e2e', String(file))),
  ];
  const env = { ...process.env, KESTROVA_BUILD_DIR: buildDir };
  // The desktop host needs an X server; give the suite one when there is none.
  const hasDisplay = Boolean(process.env.DISPLAY || process.env.WAYLAND_DISPLAY);
  const status = hasDisplay
    ? run('End to end (Chromium, desktop host)', 'node', node, { env })
    : run('End to end (Chromium, desktop host under Xvfb)', 'xvfb-run',
      ['-a', '-s', '-screen 0 1400x900x24', 'node', ...node], { env });
  const text = existsSync(tap) ? readFileSync(tap, 'utf8') : '';
  const tally = (name) => Number(new RegExp(`^# ${name} (\\d+)$`, 'm').exec(text)?.[1] ?? 0);
  count('e2e', tally('pass'), tally('fail') + tally('cancelled'), tally('skipped') + tally('todo'), status);
}

const skipped = totals.skipped ? `, ${totals.skipped} skipped` : '';
console.log(`\n${totals.passed} passed, ${totals.failed} failed${skipped}`);
process.exit(totals.failed > 0 || broken ? 1 : 0);
