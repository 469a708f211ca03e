// Deep links into the running desktop app: a second start with a kestrova:
// link hands it over the session bus to the running instance and ends, and
// the running instance brings its window forward and tells the page. The
// second start never touches the running instance's backend.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { backendHealthy } from './support/backend.mjs';
import { pidsOf, startSessionBus } from './support/desktop-processes.mjs';
import { backendBin, hostBin } from './support/paths.mjs';
import { startProcess, stopProcess, waitFor } from './support/process.mjs';
import { startDesktopHost } from './support/webdriver.mjs';
import { netWmState } from './support/x11.mjs';

describe('deep links into the running app', { timeout: 120000 }, () => {
  let bus;
  let host;
  let backendPid;
  before(async () => {
    bus = await startSessionBus();
    host = await startDesktopHost({ env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
    await waitFor(backendHealthy, { what: 'the backend' });
    [backendPid] = pidsOf(backendBin);
    // Record every "approval-deep-link" the page hears.
    await host.execute(`
      window.__deepLinks = [];
      window.__KESTROVA_HOST__.listen('approval-deep-link', (id) => window.__deepLinks.push(id));
      return null;`);
  });
  after(async () => {
    await host?.stop();
    bus?.stop();
  });

  // A second start of the app, as the desktop does when a link is opened.
  async function openLink(url) {
    const second = startProcess(hostBin, url === undefined ? [] : [url], {
      env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address, HOME: host.home },
    });
    const exited = await Promise.race([
      second.exited,
      new Promise((resolve) => setTimeout(() => resolve(null), 20000)),
    ]);
    if (!exited) await stopProcess(second, 'SIGKILL');
    assert.deepEqual(exited, { code: 0, signal: null }, `the second start should end at once\n${second.output.text}`);
    return second.output.text;
  }

  const heard = () => host.execute('return window.__deepLinks');

  it('hands an approval link to the running window and ends', async () => {
    await host.execute("return window.__KESTROVA_HOST__.invoke('window_minimize')");
    await waitFor(() => netWmState().includes('_NET_WM_STATE_HIDDEN'), { what: 'the window to minimize' });

    const output = await openLink('kestrova://approvals/7');

    assert.deepEqual(await waitFor(async () => (await heard()).length && heard(), { what: 'the event' }), ['7']);
    await waitFor(() => !netWmState().includes('_NET_WM_STATE_HIDDEN'), { what: 'the window to come forward' });
    assert.doesNotMatch(output, /port 8005|backend/);
    assert.deepEqual(pidsOf(backendBin), [backendPid], 'the running backend was left alone');
    assert.equal(pidsOf(hostBin).length, 1);
  });

  it('brings the window forward when started again without a link', async () => {
    await host.execute("return window.__KESTROVA_HOST__.invoke('window_minimize')");
    await waitFor(() => netWmState().includes('_NET_WM_STATE_HIDDEN'), { what: 'the window to minimize' });
    await host.execute('window.__deepLinks = []; return null;');

    await openLink();

    await waitFor(() => !netWmState().includes('_NET_WM_STATE_HIDDEN'), { what: 'the window to come forward' });
    assert.deepEqual(await heard(), []);
    assert.deepEqual(pidsOf(backendBin), [backendPid]);
  });

  it('passes links on verbatim and logs the ones it does not know', async () => {
    await host.execute('window.__deepLinks = []; return null;');
    await openLink('kestrova://approvals/a%2Fb?x=1#y');
    await openLink('kestrova://APPROVALS/1');
    await waitFor(() => host.output.text.includes('[kestrova] unhandled deep link: kestrova://APPROVALS/1\n'), {
      what: 'the unhandled line',
    });
    assert.deepEqual(await heard(), ['a%2Fb']);
    assert.deepEqual(pidsOf(backendBin), [backendPid]);
  });
});
