// A reload while the agent streams a reply: the window comes back on the same
// conversation, the reply goes on from where it was and ends whole, and no
// error shows; Stop still stops the run; a reload after the end shows it whole.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startAppInBrowser } from './support/app-in-browser.mjs';
import { BACKEND } from './support/paths.mjs';
import { waitFor } from './support/process.mjs';
import { saveScreenshot } from './support/screenshots.mjs';
import { signInLocally, skipFirstRun } from './support/signed-in.mjs';

const slowWords = (count) => Array.from({ length: count }, (_, i) => `word${i + 1}`).join(' ');

describe('a reply survives a reload', { timeout: 180000 }, () => {
  let app;
  let page;
  let workDir;

  const composer = () => page.getByTestId('composer').locator('textarea');
  const assistantBlocks = () => page.getByTestId('assistant-block');
  const replyText = async () => ((await assistantBlocks().last().textContent()) ?? '').trim();
  const idle = () => page.getByRole('button', { name: 'Send', exact: true }).waitFor({ timeout: 30000 });
  const busy = () => page.getByRole('button', { name: 'Stop' }).waitFor({ timeout: 10000 });
  async function send(text) {
    await composer().fill(text);
    await composer().press('Enter');
  }
  async function noErrorAnywhere() {
    assert.equal(await page.getByText('network error').count(), 0);
    assert.equal(await assistantBlocks().filter({ hasText: '⚠' }).count(), 0);
  }

  before(async () => {
    workDir = mkdtempSync(join(tmpdir(), 'kestrova-e2e-reattach-'));
    app = await startAppInBrowser({ backendEnv: { KESTROVA_SCRIPTED_TOKEN_DELAY_MS: '20' } });
    await signInLocally();
    const created = await fetch(`${BACKEND}/api/orchestrator/projects`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ name: 'Atlas', path: join(workDir, 'atlas') }),
    });
    assert.equal(created.status, 201, await created.text());
    await skipFirstRun(app.browser.context);
    page = await app.browser.context.newPage();
    await page.goto(app.ui.origin);
    await page.getByRole('navigation', { name: 'Projects' }).getByRole('button', { name: 'Atlas', exact: true }).click();
    await page.getByTestId('conversation-view').waitFor();
  });
  after(async () => {
    await app?.stop();
    if (workDir) rmSync(workDir, { recursive: true, force: true });
  });

  it('goes on with the reply after a reload mid-stream', async () => {
    await send('/echo before the long one');
    await assistantBlocks().filter({ hasText: 'before the long one' }).waitFor();
    await idle();
    await send('/slow 30');
    await waitFor(async () => (await replyText()).split(/\s+/).length >= 5, { what: 'a few streamed words' });

    await page.reload();
    await page.getByTestId('conversation-view').waitFor();
    await busy();
    await saveScreenshot(page, 'reattach-after-reload.png');
    await waitFor(async () => (await replyText()) === slowWords(30), { what: 'the whole reply', timeout: 20000 });
    await idle();
    await noErrorAnywhere();
    // Nothing twice: the earlier turn and this one, each once.
    assert.deepEqual(await page.getByTestId('user-block').allTextContents(), ['/echo before the long one', '/slow 30']);
    assert.equal(await assistantBlocks().count(), 2);

    await page.reload();
    await assistantBlocks().filter({ hasText: 'word30' }).waitFor();
    assert.equal(await replyText(), slowWords(30));
    await noErrorAnywhere();
  });

  it('stops the run with Stop after a reload', async () => {
    await send('/slow 200');
    await waitFor(async () => (await replyText()).startsWith('word1 word2 word3'), { what: 'a few streamed words' });
    await page.reload();
    await busy();
    await waitFor(async () => (await replyText()).split(/\s+/).length >= 6, { what: 'the reply going on' });
    await page.getByRole('button', { name: 'Stop' }).click();
    await idle();
    const kept = await replyText();
    await page.waitForTimeout(1000);
    assert.equal(await replyText(), kept, 'nothing arrives after Stop');
    assert.ok(!kept.includes('word200'));
    const status = await (await fetch(`${BACKEND}/api/agent/status/atlas?project_id=atlas`)).json();
    assert.equal(status.running, false);
    await noErrorAnywhere();
  });

  it('comes back home when home was shown', async () => {
    await page.getByRole('button', { name: 'Go to home' }).click();
    await page.getByTestId('conversation-view').waitFor({ state: 'detached' });
    await page.reload();
    await page.getByRole('navigation', { name: 'Projects' }).waitFor();
    await page.waitForTimeout(1000);
    assert.equal(await page.getByTestId('conversation-view').count(), 0);
  });
});
