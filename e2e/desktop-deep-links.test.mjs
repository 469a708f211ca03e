// Deep links into the running desktop app: a second start with a kestrova:
// link hands it over the session bus to the running instance and ends, and
// the running instance brings its window forward and tells the page, which
// opens the approvals inbox at the linked request. The second start never
// touches the running instance's backend.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { backendHealthy } from './support/backend.mjs';
import { pidsOf, startSessionBus } from './support/desktop-processes.mjs';
import { BACKEND, backendBin, hostBin } from './support/paths.mjs';
import { startProcess, stopProcess, waitFor } from './support/process.mjs';
import { signInLocally } from './support/signed-in.mjs';
import { startDesktopHost } from './support/webdriver.mjs';
import { netWmState, screenshotDisplay } from './support/x11.mjs';

async function post(path, body) {
  const response = await fetch(`${BACKEND}${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  const text = await response.text();
  assert.ok(response.ok, `POST ${path}: ${response.status} ${text}`);
  return text;
}

// The signed-in owner, allowed to approve their own requests, with the PRD of
// a fresh project waiting for approval: the scripted agent asks one question,
// then writes the PRD and raises its request.
async function raiseApprovalRequest(home, projectsDir) {
  await signInLocally();
  mkdirSync(projectsDir, { recursive: true });
  await post('/api/orchestrator/projects', { name: 'Clinic', path: join(projectsDir, 'clinic') });
  const turn = { thread_id: 'clinic', project_id: 'clinic', language: 'en' };
  await post('/api/agent/chat', { ...turn, text: 'A shift planner for a small clinic' });
  // An answer names the question it answers.
  const history = JSON.parse(await (await fetch(`${BACKEND}/api/agent/history?thread_id=clinic&project_id=clinic`)).text());
  const [question] = history.interrupts;
  await post('/api/agent/resume', { ...turn, resume_value: { text: 'Night-shift nurses', interrupt_id: question.interrupt_id } });
  const pending = JSON.parse(await (await fetch(`${BACKEND}/api/auth/approvals/pending`)).text());
  assert.equal(pending.approvals.length, 1, JSON.stringify(pending));
  return pending.approvals[0].id;
}

describe('deep links into the running app', { timeout: 120000 }, () => {
  let bus;
  let host;
  let backendPid;
  let approvalId;
  before(async () => {
    bus = await startSessionBus();
    host = await startDesktopHost({ env: { DBUS_SESSION_BUS_ADDRESS: bus.address, KESTROVA_SCRIPTED_TOKEN_DELAY_MS: '2' } });
    await waitFor(backendHealthy, { what: 'the backend' });
    [backendPid] = pidsOf(backendBin, host.home);
    approvalId = await raiseApprovalRequest(host.home, join(host.home, 'projects'));
    // Straight to the workspace, with the rail collapsed by the user's stored choice.
    await host.execute(`
      localStorage.setItem('kestrova.firstRun', JSON.stringify({ tourSeen: true, consentGiven: true, telemetryOptIn: false, permissionsSeen: true }));
      localStorage.setItem('kestrova.ui.railCollapsed', '1');
      location.reload();
      return null;`);
    await waitFor(() => host.execute("return Boolean(document.querySelector('[data-testid=\"workspace-frame\"]'))"), {
      what: 'the workspace',
    });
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

  it('opens the inbox at the linked request, on a rail opened for this run only', async () => {
    const inboxState = () =>
      host.execute(`
        const rail = document.querySelector('.frame__rail');
        const inbox = document.querySelector('[aria-label="Approvals inbox"]');
        const highlighted = [...document.querySelectorAll('[data-testid="approval-card"][data-highlighted="true"]')];
        return {
          railHidden: rail.getAttribute('aria-hidden') === 'true',
          inbox: Boolean(inbox),
          highlighted: highlighted.map((card) => card.dataset.approvalId),
          tab: document.querySelector('[role="tab"][aria-selected="true"]')?.getAttribute('aria-label') ?? null,
          stored: localStorage.getItem('kestrova.ui.railCollapsed'),
        };`);
    assert.deepEqual(await inboxState(), { railHidden: true, inbox: false, highlighted: [], tab: 'Files', stored: '1' });

    await openLink(`kestrova://approvals/${approvalId}`);

    const state = await waitFor(async () => {
      const now = await inboxState();
      return now.highlighted.length > 0 && now;
    }, { what: 'the highlighted request' });
    assert.deepEqual(state, { railHidden: false, inbox: true, highlighted: [approvalId], tab: 'Approvals (1 pending)', stored: '1' });
    await new Promise((resolve) => setTimeout(resolve, 400)); // mid-pulse
    screenshotDisplay('desktop-approval-deep-link.png');
    assert.deepEqual(pidsOf(backendBin, host.home), [backendPid], 'the running backend was left alone');
  });

  it('hands an approval link to the running window and ends', async () => {
    await host.execute('window.__deepLinks = []; return null;');
    await host.execute("return window.__KESTROVA_HOST__.invoke('window_minimize')");
    await waitFor(() => netWmState().includes('_NET_WM_STATE_HIDDEN'), { what: 'the window to minimize' });

    const output = await openLink('kestrova://approvals/7');

    assert.deepEqual(await waitFor(async () => (await heard()).length && heard(), { what: 'the event' }), ['7']);
    await waitFor(() => !netWmState().includes('_NET_WM_STATE_HIDDEN'), { what: 'the window to come forward' });
    assert.doesNotMatch(output, /port 8005|backend/);
    assert.deepEqual(pidsOf(backendBin, host.home), [backendPid], 'the running backend was left alone');
    assert.equal(pidsOf(hostBin, host.home).length, 1);
  });

  it('brings the window forward when started again without a link', async () => {
    await host.execute("return window.__KESTROVA_HOST__.invoke('window_minimize')");
    await waitFor(() => netWmState().includes('_NET_WM_STATE_HIDDEN'), { what: 'the window to minimize' });
    await host.execute('window.__deepLinks = []; return null;');

    await openLink();

    await waitFor(() => !netWmState().includes('_NET_WM_STATE_HIDDEN'), { what: 'the window to come forward' });
    assert.deepEqual(await heard(), []);
    assert.deepEqual(pidsOf(backendBin, host.home), [backendPid]);
  });

  it('passes links on verbatim and logs the ones it does not know', async () => {
    await host.execute('window.__deepLinks = []; return null;');
    await openLink('kestrova://approvals/a%2Fb?x=1#y');
    await openLink('kestrova://APPROVALS/1');
    await waitFor(() => host.output.text.includes('[kestrova] unhandled deep link: kestrova://APPROVALS/1\n'), {
      what: 'the unhandled line',
    });
    assert.deepEqual(await heard(), ['a%2Fb']);
    assert.deepEqual(pidsOf(backendBin, host.home), [backendPid]);
  });
});
