// Ctrl+C (SIGINT) and SIGTERM end the real desktop host the way its close
// button does: the backend it started goes with it and port 8005 is freed.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { backendHealthy } from './support/backend.mjs';
import { pidsOf, running } from './support/desktop-processes.mjs';
import { backendBin, hostBin } from './support/paths.mjs';
import { waitFor } from './support/process.mjs';
import { startDesktopHost } from './support/webdriver.mjs';

describe('desktop host stop signals', { timeout: 180000 }, () => {
  const cases = [
    { name: 'SIGINT', signals: ['SIGINT'] },
    { name: 'SIGTERM', signals: ['SIGTERM'] },
    // A second Ctrl+C while the first is being handled.
    { name: 'SIGINT twice', signals: ['SIGINT', 'SIGINT'] },
  ];
  for (const { name, signals } of cases) {
    it(`${name} closes the window and ends the backend`, async () => {
      const host = await startDesktopHost();
      try {
        await waitFor(backendHealthy, { what: 'the backend' });
        const [hostPid] = pidsOf(hostBin, host.home);
        const [backendPid] = pidsOf(backendBin, host.home);
        assert.ok(hostPid && backendPid, `host ${hostPid}, backend ${backendPid}`);

        for (const signal of signals) process.kill(hostPid, signal);

        await waitFor(() => !running(hostPid), { what: 'the host to exit' });
        await waitFor(() => !running(backendPid), { what: 'the backend to end' });
        assert.equal(await backendHealthy(), false);
        assert.deepEqual(pidsOf(backendBin, host.home), []);
      } finally {
        await host.stop();
      }
    });
  }
});
