// The update check of the page start in an ordinary browser: the built UI
// finds no host, ends the flow with "skipped_no_runtime" and asks nothing of
// anybody (no request leaves the page for it).
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launchChromium } from './support/chromium.mjs';
import { waitFor } from './support/process.mjs';
import { serveUi } from './support/static-server.mjs';

describe('the update check in a plain browser', { timeout: 60000 }, () => {
  let ui;
  let browser;
  before(async () => {
    ui = await serveUi();
    browser = await launchChromium();
  });
  after(async () => {
    await browser?.close();
    await ui?.close();
  });

  it('ends with skipped_no_runtime', async () => {
    const page = await browser.context.newPage();
    const requests = [];
    page.on('request', (request) => requests.push(request.url()));
    await page.goto(`${ui.origin}/index.html`);
    const outcome = await waitFor(
      () => page.evaluate(() => document.documentElement.dataset.updateOutcome ?? null),
      { what: 'the update flow to end' },
    );
    assert.equal(outcome, 'skipped_no_runtime');
    assert.deepEqual(
      requests.filter((url) => /update|latest\.json/i.test(url)),
      [],
    );
    await page.close();
  });
});
