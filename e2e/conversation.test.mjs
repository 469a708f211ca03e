// A conversation with the agent in Chromium against the real backend and its
// scripted provider: streaming, a written file with its diff, an edited shell
// command run for real, a decision that runs only what it was shown, Stop, a second conversation, a reload, and a question
// answered from the composer. The last step saves every kind of block.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startAppInBrowser } from './support/app-in-browser.mjs';
import { BACKEND } from './support/paths.mjs';
import { waitFor } from './support/process.mjs';
import { saveScreenshot } from './support/screenshots.mjs';
import { signInLocally, skipFirstRun } from './support/signed-in.mjs';

async function createProject(name, path) {
  const response = await fetch(`${BACKEND}/api/orchestrator/projects`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ name, path }),
  });
  const text = await response.text();
  assert.equal(response.status, 201, text);
  return JSON.parse(text);
}

describe('conversation', { timeout: 240000 }, () => {
  let app;
  let page;
  let workDir;
  let projectDir;

  const composer = () => page.getByTestId('composer').locator('textarea');
  const assistantBlocks = () => page.getByTestId('assistant-block');
  const lastAssistantText = async () => (await assistantBlocks().last().textContent()) ?? '';
  const idle = () => page.getByRole('button', { name: 'Send', exact: true }).waitFor({ timeout: 30000 });
  async function send(text) {
    await composer().fill(text);
    await composer().press('Enter');
  }
  const conversationsTab = () => page.getByRole('tab', { name: 'Conversations' });

  before(async () => {
    workDir = mkdtempSync(join(tmpdir(), 'kestrova-e2e-chat-'));
    projectDir = join(workDir, 'ledger');
    // A little pacing so that streaming can be watched.
    app = await startAppInBrowser({ backendEnv: { KESTROVA_SCRIPTED_TOKEN_DELAY_MS: '20' } });
    await signInLocally();
    await createProject('Ledger', projectDir);
    await skipFirstRun(app.browser.context);
    page = await app.browser.context.newPage();
    await page.goto(app.ui.origin);
    await page.getByRole('navigation', { name: 'Projects' }).getByRole('button', { name: 'Ledger', exact: true }).click();
    await page.getByTestId('conversation-view').waitFor();
  });
  after(async () => {
    await app?.stop();
    if (workDir) rmSync(workDir, { recursive: true, force: true });
  });

  it('streams the reply token by token', async () => {
    await send('/slow 12');
    await page.getByRole('button', { name: 'Stop' }).waitFor();
    const seen = new Set();
    await waitFor(
      async () => {
        if ((await assistantBlocks().count()) > 0) seen.add(await lastAssistantText());
        return (await page.getByRole('button', { name: 'Send', exact: true }).count()) > 0;
      },
      { timeout: 30000, interval: 40, what: 'the end of the reply' },
    );
    assert.ok(seen.size >= 4, `the text grew in steps: ${[...seen].join(' | ')}`);
    assert.match(await lastAssistantText(), /word12/);
    assert.equal(await page.getByTestId('user-block').last().textContent(), '/slow 12');
  });

  it('opens a written file with its diff', async () => {
    await send('/write notes/plan.md\n# Plan\n\n- first step\n- second step');
    const tool = page.getByTestId('tool-block').filter({ hasText: /Writing file|Wrote file/ }).last();
    const diff = tool.getByTestId('diff');
    await diff.waitFor();
    assert.match(await diff.textContent(), /notes\/plan\.md/);
    assert.match(await diff.textContent(), /# Plan/);
    await idle();
    assert.equal(readFileSync(join(projectDir, 'notes', 'plan.md'), 'utf8').includes('- second step'), true);
  });

  it('runs an edited shell command for real and shows its output', async () => {
    await send('/shell echo proposed');
    const input = page.getByRole('textbox', { name: 'proposed command' });
    await input.waitFor();
    assert.equal(await input.inputValue(), 'echo proposed');
    await input.fill('echo edited-output && pwd');
    await input.press('Enter');
    const shell = page.locator('[data-testid="shell-block"][data-phase="done"]').last();
    await shell.waitFor({ timeout: 30000 });
    await shell.getByRole('button', { name: 'show terminal' }).click();
    const output = await shell.locator('pre').textContent();
    assert.match(output, /edited-output/);
    assert.match(output, new RegExp(projectDir.replaceAll('/', '\\/')));
    await idle();
  });

  it('runs the command that was approved, not a later proposal', async () => {
    const doneShells = page.locator('[data-testid="shell-block"][data-phase="done"]');
    const doneBefore = await doneShells.count();
    await send('/shell echo older > older.txt');
    const input = page.getByRole('textbox', { name: 'proposed command' });
    await input.waitFor();
    await idle();
    // A second proposal cannot open while the first waits: the message is refused.
    await send('/shell echo newer > newer.txt');
    await assistantBlocks().filter({ hasText: 'a proposed command is waiting for your decision' }).waitFor();
    await idle();
    assert.equal(await input.count(), 1, 'one command waits');
    await input.press('Enter');
    await waitFor(() => existsSync(join(projectDir, 'older.txt')), { what: 'the approved command to run' });
    // Its own block, not the one an earlier case left done.
    await waitFor(async () => (await doneShells.count()) > doneBefore, { what: 'the command block to finish', timeout: 30000 });
    assert.match(await doneShells.last().textContent(), /echo older/);
    await idle();
    assert.equal(existsSync(join(projectDir, 'newer.txt')), false);
  });

  it('keeps what arrived when the reply is stopped', async () => {
    const warningsBefore = await assistantBlocks().filter({ hasText: '⚠' }).count();
    await send('/slow 100');
    await waitFor(async () => (await lastAssistantText()).split(/\s+/).filter(Boolean).length >= 5, {
      what: 'a few streamed words',
    });
    await page.getByRole('button', { name: 'Stop' }).click();
    await idle();
    const kept = await lastAssistantText();
    await page.waitForTimeout(1000);
    assert.equal(await lastAssistantText(), kept, 'nothing arrives after Stop');
    assert.ok(!kept.includes('word100'), 'the reply was cut short');
    assert.equal(await assistantBlocks().filter({ hasText: '⚠' }).count(), warningsBefore, 'no error is shown');
  });

  it('keeps a second conversation apart and switches back', async () => {
    await conversationsTab().click();
    await page.getByRole('button', { name: 'New conversation' }).click();
    await waitFor(async () => (await page.getByTestId('user-block').count()) === 0, { what: 'an empty thread' });
    await send('/echo hello from the second thread');
    await page.getByTestId('assistant-block').filter({ hasText: 'hello from the second thread' }).waitFor();
    await idle();

    await page.getByTestId('chats-list').getByTitle('/slow 12', { exact: true }).click();
    await page.getByTestId('tool-block').first().waitFor();
    assert.equal(await page.getByTestId('thread').getByText('hello from the second thread').count(), 0);
  });

  it('finds the blocks again after a reload', async () => {
    await page.reload();
    // The window comes back on the conversation it showed, with no click.
    await page.getByTestId('diff').first().waitFor();
    const shell = page.locator('[data-testid="shell-block"][data-phase="done"]');
    await shell.first().waitFor();
    await shell.first().getByRole('button', { name: 'show terminal' }).click();
    assert.match(await shell.first().locator('pre').textContent(), /edited-output/);
  });

  it('takes a typed answer to an open question', async () => {
    const usersBefore = await page.getByTestId('user-block').count();
    await send('/ask What should the app be called?');
    await page.getByTestId('phase-approval').filter({ hasText: 'What should the app be called?' }).waitFor();
    await idle();
    assert.equal(await composer().getAttribute('placeholder'), 'Type your answer…');
    await send('Ledgerly');
    await assistantBlocks().filter({ hasText: 'You answered: Ledgerly' }).waitFor();
    assert.equal(await page.getByTestId('user-block').count(), usersBefore + 1, 'the answer is no new message');
  });

  it('shows every kind of block', async () => {
    await conversationsTab().click();
    await page.getByRole('button', { name: 'New conversation' }).click();
    await send('/tour');
    const input = page.getByRole('textbox', { name: 'proposed command' });
    await input.waitFor({ timeout: 30000 });
    await saveScreenshot(page, 'conversation-shell-pending.png');
    await input.press('Enter');
    await page.locator('[data-testid="shell-block"][data-phase="done"]').waitFor({ timeout: 30000 });
    await idle();
    await page.getByRole('button', { name: 'show terminal' }).click();
    await send('/error The scan service did not answer');
    await idle();
    await send('/approve prd');
    await page.getByTestId('phase-approval').waitFor();
    await idle();
    await page.setViewportSize({ width: 1280, height: 2200 });
    await page.waitForTimeout(600);
    await saveScreenshot(page, 'conversation-blocks.png');
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.waitForTimeout(600);
    await saveScreenshot(page, 'conversation-view.png');

    // Without a stored key every model shows as needing one and none can be chosen.
    await page.getByTitle('Change model').click();
    const options = page.getByRole('option');
    assert.equal(await options.count(), 16);
    assert.equal(await options.first().getAttribute('aria-disabled'), 'true');
    await saveScreenshot(page, 'conversation-model-picker.png');
    await page.keyboard.press('Escape');
    assert.equal(await options.count(), 0);
  });
});
