// The real desktop host under Xvfb: window, embedded page, bridge, supervised
// backend, its registration with the desktop, and the close request that ends
// the backend.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { backendHealthy } from './support/backend.mjs';
import { pidsOf } from './support/desktop-processes.mjs';
import { backendBin } from './support/paths.mjs';
import { waitFor } from './support/process.mjs';
import { startDesktopHost } from './support/webdriver.mjs';
import { kestrovaWindowProperty, netWmState, screenshotDisplay } from './support/x11.mjs';


describe('desktop host', { timeout: 90000 }, () => {
  let host;
  before(async () => {
    host = await startDesktopHost();
  });
  after(async () => {
    await host?.stop();
  });

  it('opens the Kestrova window on the embedded page', async () => {
    assert.equal(await host.title(), 'Kestrova');
    assert.equal(await host.url(), 'kestrova-ui://localhost/index.html');
    const runtime = await waitFor(
      () => host.execute("return document.querySelector('[data-testid=runtime]')?.textContent"),
      { what: 'the placeholder screen' },
    );
    assert.equal(runtime, 'desktop host');
    // Scripts and styles came from the embedded table through the custom scheme
    // (the script has run: it drew the screen above; the styles have rules).
    const resources = await host.execute(`return [...document.querySelectorAll('script[src], link[rel=stylesheet]')]
      .map((e) => e.src || e.href)`);
    assert.ok(resources.length >= 2, `resources: ${resources}`);
    assert.ok(resources.every((url) => url.startsWith('kestrova-ui://localhost/assets/')), `${resources}`);
    const rules = await host.execute('return [...document.styleSheets].reduce((n, s) => n + s.cssRules.length, 0)');
    assert.ok(rules > 0);
  });

  it('starts and supervises the backend', async () => {
    await waitFor(backendHealthy, { what: 'backend health through the host' });
    assert.equal(pidsOf(backendBin, host.home).length, 1);
    await waitFor(() => host.output.text.includes('[backend] '), { what: 'relayed backend output' });
    assert.doesNotMatch(host.output.text, /backend failed to start/);
  });

  it('answers bridge commands and refuses unknown ones', async () => {
    assert.equal(await host.execute("return window.__KESTROVA_HOST__.invoke('focus_window')"), null);
    const refused = await host.execute(
      "return window.__KESTROVA_HOST__.invoke('spawn', {program: 'sh'}).then(() => 'ran', (e) => e.message)",
    );
    assert.equal(refused, 'unknown command: spawn');
    const received = await host.execute(`
      return new Promise((resolve) => {
        const stop = window.__KESTROVA_HOST__.listen('external-message', (m) => { stop(); resolve(m); });
        window.__KESTROVA_HOST__.invoke('send_external_message', {message: 'hi', source: 'e2e'});
      });`);
    assert.equal(received.text, 'hi');
    assert.equal(received.source, 'e2e');
    assert.ok(received.timestamp > 1.7e12);
  });

  it('maximizes, restores and minimizes the window', async () => {
    const invoke = (cmd) => host.execute(`return window.__KESTROVA_HOST__.invoke('${cmd}')`);
    const maximized = () => invoke('window_is_maximized');
    assert.equal(await maximized(), false);
    await invoke('window_toggle_maximize');
    await waitFor(maximized, { what: 'the window to maximize' });
    await invoke('window_toggle_maximize');
    await waitFor(async () => !(await maximized()), { what: 'the window to restore' });

    await invoke('window_minimize');
    await waitFor(() => netWmState().includes('_NET_WM_STATE_HIDDEN'), { what: 'the window to minimize' });
    assert.equal(await invoke('focus_window'), null);
    await waitFor(() => !netWmState().includes('_NET_WM_STATE_HIDDEN'), { what: 'the window to come back' });
  });

  it('registers with the desktop: icon, desktop entry, scheme handler', async () => {
    const data = join(host.home, 'data');
    for (const size of [32, 128, 256]) {
      const png = readFileSync(join(data, 'icons', 'hicolor', `${size}x${size}`, 'apps', 'dev.kestrova.png'));
      assert.equal(png.toString('latin1', 1, 4), 'PNG');
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [size, size]);
    }
    const entry = readFileSync(join(data, 'applications', 'dev.kestrova.desktop'), 'utf8');
    assert.match(entry, /^Icon=dev\.kestrova$/m);
    assert.match(entry, /^MimeType=x-scheme-handler\/kestrova;$/m);
    // The desktop matches the running window to the entry by its class.
    const wmClass = /^StartupWMClass=(.+)$/m.exec(entry)?.[1];
    assert.match(kestrovaWindowProperty('WM_CLASS'), new RegExp(`"${wmClass}"$`, 'm'));
    assert.match(kestrovaWindowProperty('_NET_WM_ICON'), /Icon \(32 x 32\)/);
    // Our default sits beside what was there before.
    const mimeapps = readFileSync(join(host.home, 'config', 'mimeapps.list'), 'utf8');
    assert.match(mimeapps, /^x-scheme-handler\/kestrova=dev\.kestrova\.desktop$/m);
    assert.match(mimeapps, /^x-scheme-handler\/https=recording-browser\.desktop$/m);
  });

  it('draws the window (screenshot artefact)', async () => {
    await new Promise((resolve) => setTimeout(resolve, 500));
    screenshotDisplay('desktop-host.png');
  });

  it('kills the backend when the window is asked to close', async () => {
    const [pid] = pidsOf(backendBin, host.home);
    assert.ok(pid);
    await host.execute("window.__KESTROVA_HOST__.invoke('window_close'); return null;").catch(() => {});
    await waitFor(() => pidsOf(backendBin, host.home).length === 0, { what: 'the backend to end' });
    await waitFor(async () => !(await backendHealthy()), { what: 'port 8005 to close' });
  });
});
