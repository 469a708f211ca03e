// Usage events and error reports really leave the page of a built UI, in
// Chromium, for a real analytics client and a real error-reporting client; and
// a build with telemetry off sends nothing and never even loads them. Both
// services are stood in for by one local capture server that decodes what
// arrives the way the services would.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';
import { gunzipSync } from 'node:zlib';
import { launchChromium } from './support/chromium.mjs';
import { repoRoot } from './support/paths.mjs';
import { waitFor } from './support/process.mjs';
import { serveUi } from './support/static-server.mjs';

const ANALYTICS_KEY = 'phc_' + 'e2eTelemetryKey0'.repeat(3).slice(0, 44);
const SENTRY_PUBLIC_KEY = '0123456789abcdef0123456789abcdef';

/** The events of one analytics request body: gzip, base64 or form-encoded, one event or a batch. */
function analyticsEvents(body, contentType = '') {
  let bytes = body;
  if (bytes[0] === 0x1f && bytes[1] === 0x8b) bytes = gunzipSync(bytes);
  let text = bytes.toString('utf8');
  if (contentType.includes('application/x-www-form-urlencoded') || text.startsWith('data=')) {
    text = new URLSearchParams(text).get('data') ?? '';
  }
  let payload;
  try {
    payload = JSON.parse(text);
  } catch {
    payload = JSON.parse(Buffer.from(text, 'base64').toString('utf8'));
  }
  const list = Array.isArray(payload) ? payload : Array.isArray(payload.batch) ? payload.batch : [payload];
  return list.filter((event) => typeof event?.event === 'string');
}

/** The error events of one error-reporting envelope: a header line, then item header and payload pairs. */
function envelopeErrors(body) {
  const lines = body.toString('utf8').split('\n').filter(Boolean);
  const errors = [];
  for (let i = 1; i + 1 < lines.length; i += 2) {
    const item = JSON.parse(lines[i]);
    if (item.type === 'event') errors.push(JSON.parse(lines[i + 1]));
  }
  return errors;
}

/** A stand-in for both services on 127.0.0.1 that records what arrives. */
async function startCaptureServer() {
  const seen = { requests: [], events: [], errors: [], problems: [] };
  const server = createServer(async (req, res) => {
    // The page has another origin; answer like the real services do.
    res.setHeader('Access-Control-Allow-Origin', req.headers.origin ?? '*');
    res.setHeader('Access-Control-Allow-Credentials', 'true');
    res.setHeader('Access-Control-Allow-Headers', req.headers['access-control-request-headers'] ?? '*');
    res.setHeader('Access-Control-Allow-Methods', 'GET, POST, OPTIONS');
    if (req.method === 'OPTIONS') return res.writeHead(204).end();

    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const body = Buffer.concat(chunks);
    const { pathname } = new URL(req.url, 'http://capture');
    seen.requests.push(`${req.method} ${pathname}`);
    const json = (value) => res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(value));
    try {
      if (/^\/api\/\d+\/envelope\/?$/.test(pathname)) {
        seen.errors.push(...envelopeErrors(body));
        return json({});
      }
      if (/^\/(e|i\/v0\/e|batch|capture|track)\/?$/.test(pathname)) {
        if (body.length > 0) seen.events.push(...analyticsEvents(body, req.headers['content-type']));
        return json({ status: 1 });
      }
      if (/^\/(flags|decide)\/?$/.test(pathname)) {
        // No flags and nothing switched on from the service's side.
        return json({ featureFlags: {}, featureFlagPayloads: {}, flags: {}, errorsWhileComputingFlags: false });
      }
      return json({});
    } catch (error) {
      seen.problems.push(`${pathname}: ${error.message}`);
      return json({});
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    seen,
    close: () => {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

/**
 * Builds the UI into `outDir` with these build-time settings. Vite's
 * one-build-per-project lock is bypassed: each build has its own output folder,
 * and another build of the project may well be running at the same time.
 */
async function buildUi(outDir, settings) {
  const env = { ...process.env, KESTROVA_OFFLINE: '', KESTROVA_TELEMETRY: '', ...settings };
  await promisify(execFile)(
    process.execPath,
    [join(repoRoot, 'node_modules', 'vite', 'bin', 'vite.js'), 'build', '--outDir', outDir, '--emptyOutDir', '--bypass-lock'],
    { cwd: repoRoot, env },
  );
}

/** Opens the build in a page that can reach loopback addresses only; records every address it asks for. */
async function openUi(browser, origin) {
  const page = await browser.context.newPage();
  // The analytics client drops the events of browsers that look automated, as
  // headless Chromium under a driver does; the app's web view does not.
  await page.addInitScript(() => {
    const userAgent = navigator.userAgent.replace('HeadlessChrome', 'Chrome');
    for (const [name, value] of [['userAgent', userAgent], ['userAgentData', undefined], ['webdriver', false]]) {
      Object.defineProperty(Navigator.prototype, name, { get: () => value, configurable: true });
    }
  });
  const requested = [];
  const blocked = [];
  await page.route('**/*', (route) => {
    const url = route.request().url();
    requested.push(url);
    if (['127.0.0.1', 'localhost', '[::1]'].includes(new URL(url).hostname)) return route.continue();
    blocked.push(url);
    return route.abort();
  });
  await page.goto(origin);
  await page.locator('#root > *').first().waitFor();
  return { page, requested, blocked };
}

/** Throws from a timer, so that only the global handlers can see the error. */
function throwUncaught(page, message) {
  return page.evaluate((text) => {
    setTimeout(() => {
      throw new Error(text);
    });
  }, message);
}

describe('telemetry of a built UI in Chromium', { timeout: 120000 }, () => {
  let capture;
  let browser;
  const builds = {};
  const servers = {};

  before(async () => {
    capture = await startCaptureServer();
    const services = {
      KESTROVA_POSTHOG_HOST: capture.origin,
      KESTROVA_POSTHOG_KEY: ANALYTICS_KEY,
      KESTROVA_SENTRY_DSN: `http://${SENTRY_PUBLIC_KEY}@${capture.origin.slice('http://'.length)}/7`,
      KESTROVA_APP_VERSION: 'v0.2.28',
      KESTROVA_ENV: 'alpha',
    };
    builds.on = mkdtempSync(join(tmpdir(), 'kestrova-ui-'));
    builds.off = mkdtempSync(join(tmpdir(), 'kestrova-ui-'));
    await Promise.all([
      buildUi(builds.on, services),
      buildUi(builds.off, { ...services, KESTROVA_TELEMETRY: ' Off ' }),
    ]);
    servers.on = await serveUi(builds.on);
    servers.off = await serveUi(builds.off);
    browser = await launchChromium();
  });

  after(async () => {
    await browser?.close();
    await servers.on?.close();
    await servers.off?.close();
    await capture?.close();
    for (const dir of Object.values(builds)) rmSync(dir, { recursive: true, force: true });
  });

  it('sends app_started and uncaught errors to the configured services', async () => {
    const { page, blocked } = await openUi(browser, servers.on.origin);

    const started = await waitFor(() => capture.seen.events.find((event) => event.event === 'app_started'), {
      timeout: 20000,
      what: `app_started at the capture server (seen: ${capture.seen.requests.join(', ')})`,
    });
    assert.deepEqual(
      { surface: started.properties.surface, app_version: started.properties.app_version, env: started.properties.env },
      { surface: 'frontend', app_version: 'v0.2.28', env: 'alpha' },
    );
    assert.equal(started.properties.token, ANALYTICS_KEY);

    // Uncaught errors are reported by the library's own handlers, once it has loaded.
    const report = await waitFor(
      async () => {
        await throwUncaught(page, 'telemetry e2e: uncaught');
        await sleep(300);
        return capture.seen.errors.find((error) =>
          error.exception?.values?.some((value) => value.value === 'telemetry e2e: uncaught'));
      },
      { timeout: 20000, what: 'the error report at the capture server' },
    );
    assert.equal(report.release, 'v0.2.28');
    assert.equal(report.environment, 'alpha');

    // With error reporting on, a failed request still fails with the browser's own text, which
    // the screens show and match on; and no flags are fetched from the analytics service.
    const failure = await page.evaluate(() => fetch('http://127.0.0.1:9/unreachable').then(() => 'answered', (error) => error.message));
    assert.equal(failure, 'Failed to fetch');
    assert.deepEqual(capture.seen.requests.filter((request) => /\/(flags|decide)\b/.test(request)), []);

    // Nothing beyond our own vocabulary: none of the client's own page views,
    // clicks and the like (its names start with "$"). Other events of ours,
    // such as backend_unreachable when no backend runs, may come along.
    const names = [...new Set(capture.seen.events.map((event) => event.event))];
    assert.ok(names.includes('app_started'));
    assert.deepEqual(names.filter((name) => name.startsWith('$')), []);
    assert.deepEqual(capture.seen.problems, []);
    assert.deepEqual(blocked, []);
    await page.close();
  });

  it('sends nothing and loads neither library when the build turns telemetry off', async () => {
    const requestsBefore = capture.seen.requests.length;
    const { page, requested, blocked } = await openUi(browser, servers.off.origin);
    await throwUncaught(page, 'telemetry e2e: must stay here');
    await sleep(1000);
    // Leaving the page is when a client would flush what it still holds.
    await page.close({ runBeforeUnload: true });
    await sleep(500);

    assert.deepEqual(capture.seen.requests.slice(requestsBefore), []);
    const html = readFileSync(join(builds.off, 'index.html'), 'utf8');
    const scripts = requested.filter((url) => url.endsWith('.js')).map((url) => new URL(url).pathname.slice(1));
    assert.ok(scripts.length > 0);
    for (const script of scripts) assert.ok(html.includes(script), `${script} is loaded on demand only`);
    assert.deepEqual(blocked, []);
  });
});
