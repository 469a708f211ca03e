import { createServer } from 'node:net';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { hostBin } from './paths.mjs';
import { startProcess, stopProcess, waitFor } from './process.mjs';

async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// The real desktop host driven through WebKitWebDriver: the host is started by
// the driver under automation, with a fresh home and data folder.
export async function startDesktopHost({ env = {} } = {}) {
  const home = mkdtempSync(join(tmpdir(), 'kestrova-e2e-home-'));
  // A window manager, so that maximize and minimize mean something on the
  // virtual display.
  const windowManager = startProcess('openbox', ['--sm-disable'], {
    env: { ...process.env, HOME: home },
  });
  const port = await freePort();
  const driver = startProcess('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_CACHE_HOME: join(home, 'cache'),
      KESTROVA_DATA_DIR: join(home, 'kestrova-data'),
      KESTROVA_AUTOMATION: '1',
      WEBKIT_DISABLE_COMPOSITING_MODE: '1',
      ...env,
    },
  });
  const base = `http://127.0.0.1:${port}`;
  await waitFor(async () => (await fetch(`${base}/status`)).ok, { what: 'WebKitWebDriver' });

  async function call(method, path, body) {
    const response = await fetch(`${base}${path}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  const session = await call('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: hostBin, args: [] } } },
  });
  const id = session.sessionId;
  return {
    output: driver.output,
    title: () => call('GET', `/session/${id}/title`),
    url: () => call('GET', `/session/${id}/url`),
    execute: (script, args = []) => call('POST', `/session/${id}/execute/sync`, { script, args }),
    closeWindow: () => call('DELETE', `/session/${id}/window`),
    async stop() {
      await fetch(`${base}/session/${id}`, { method: 'DELETE' }).catch(() => {});
      await stopProcess(driver);
      await stopProcess(windowManager);
      rmSync(home, { recursive: true, force: true });
    },
  };
}
