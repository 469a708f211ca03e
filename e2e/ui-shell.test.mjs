// The UI in an ordinary browser: it loads, knows it has no host runtime, and
// may talk to the backend across origins, while foreign origins may not.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startAppInBrowser } from './support/app-in-browser.mjs';
import { BACKEND } from './support/paths.mjs';

describe('UI in Chromium', { timeout: 60000 }, () => {
  let app;
  let ui;
  let browser;
  before(async () => {
    app = await startAppInBrowser();
    ({ ui, browser } = app);
  });
  after(async () => {
    await app?.stop();
  });

  it('shows the page titled Kestrova with no host runtime', async () => {
    const page = await browser.context.newPage();
    await page.goto(ui.origin);
    assert.equal(await page.title(), 'Kestrova');
    assert.equal(await page.locator('#root').count(), 1);
    assert.equal(await page.getByTestId('runtime').textContent(), 'no runtime');
  });

  it('reaches the backend from the app origin only', async () => {
    const page = await browser.context.newPage();
    await page.goto(ui.origin);
    const status = await page.evaluate(
      async (base) => (await fetch(`${base}/api/orchestrator/health`)).status,
      BACKEND,
    );
    assert.equal(status, 200);

    const evil = await fetch(`${BACKEND}/api/orchestrator/health`, {
      headers: { Origin: 'http://evil.example' },
    });
    assert.equal(evil.status, 403);
    assert.deepEqual(await evil.json(), { detail: 'origin not allowed' });
  });
});
