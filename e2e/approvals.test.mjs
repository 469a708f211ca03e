// Approval requests in Chromium against the real backend. The owner's own
// conversation raises requests at the PRD and architecture gates; the owner
// (an admin allowed to approve their own requests) decides them in the rail's
// inbox, and the conversation, which polls its request, follows: an approval
// waits for Continue, a rejection resumes the agent at once with the note. A
// reload while a card waits picks the poll up again from the cache. A second
// local account without a role sees no Approvals tab and is refused.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startAppInBrowser } from './support/app-in-browser.mjs';
import { backendRequest } from './support/backend.mjs';
import { phaseLabel } from './support/phases.mjs';
import { saveScreenshot } from './support/screenshots.mjs';
import { signInLocally, skipFirstRun } from './support/signed-in.mjs';

async function until(check, what = 'the condition') {
  for (const started = Date.now(); !check(); ) {
    if (Date.now() - started > 20000) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

describe('approvals inbox and the conversation that waits on it', { timeout: 360000 }, () => {
  let app;
  let page;
  let workDir;
  const resumes = [];
  const consoleLines = [];

  const composer = () => page.getByTestId('composer').locator('textarea');
  const idle = () => page.getByRole('button', { name: 'Send', exact: true }).waitFor({ timeout: 30000 });
  const waitingCard = (phase) =>
    page.locator('[data-testid="phase-approval"][data-state="approval"]').filter({ hasText: `Approval · ${phaseLabel(phase)}` });
  const inbox = () => page.getByRole('complementary', { name: 'Approvals inbox' });
  const inboxCard = (title) => inbox().getByTestId('approval-card').filter({ has: page.getByRole('heading', { name: title }) });
  const approvalsTab = () => page.getByRole('tab', { name: /^Approvals/ });
  const pendingIds = async () => (await backendRequest('GET', '/api/auth/approvals/pending')).body.approvals.map((request) => request.id);

  async function openProject() {
    await page.getByRole('navigation', { name: 'Projects' }).getByRole('button', { name: 'Clinic', exact: true }).click();
    await page.getByTestId('conversation-view').waitFor();
  }

  // Shows the inbox afresh: a remount lists at once instead of at the next 20-second tick.
  async function openInbox() {
    await page.getByRole('tab', { name: 'Files', exact: true }).click();
    await approvalsTab().click();
    await inbox().waitFor();
  }

  before(async () => {
    workDir = mkdtempSync(join(tmpdir(), 'kestrova-e2e-approvals-'));
    app = await startAppInBrowser({ backendEnv: { KESTROVA_SCRIPTED_TOKEN_DELAY_MS: '2' } });
    await signInLocally();
    const made = await backendRequest('POST', '/api/orchestrator/projects', { name: 'Clinic', path: join(workDir, 'clinic') });
    assert.ok(made.status < 300, JSON.stringify(made));
    await skipFirstRun(app.browser.context);
    page = await app.browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 900 });
    page.on('request', (request) => {
      if (request.method() === 'POST' && request.url().endsWith('/api/agent/resume')) resumes.push(JSON.parse(request.postData()).resume_value);
    });
    page.on('console', (message) => consoleLines.push(message.text()));
    await page.goto(app.ui.origin);
    await openProject();
  });
  after(async () => {
    await app?.stop();
    if (workDir) rmSync(workDir, { recursive: true, force: true });
  });

  it('approves the PRD request in the inbox; the card then waits for Continue', async () => {
    await composer().fill('A shift planner for a small clinic');
    await composer().press('Enter');
    const question = page.locator('[data-testid="phase-approval"][data-state="question"]');
    await question.locator('input').waitFor({ timeout: 30000 });
    await question.locator('input').fill('Night-shift nurses');
    await question.locator('input').press('Enter');
    await waitingCard('prd').waitFor({ timeout: 30000 });
    await idle();

    await openInbox();
    const request = inboxCard('Prd · clinic');
    await request.waitFor();
    assert.match(await request.textContent(), /just now/);
    assert.match(await request.textContent(), /ALAda Lovelace/);
    await page.getByRole('tab', { name: 'Approvals (1 pending)' }).waitFor();
    await saveScreenshot(page, 'approvals-inbox.png');

    const [prdId] = await pendingIds();
    const resumesBefore = resumes.length;
    await request.getByRole('button', { name: 'Approve' }).click();
    await inbox().getByText('No approvals waiting on you').waitFor();

    const approved = page.locator('[data-testid="phase-approval"][data-state="externally_approved"]');
    await approved.waitFor({ timeout: 20000 });
    assert.equal(await approved.locator('.approval-card__title').textContent(), '✓ Approved — ready to continue · PRD');
    await saveScreenshot(page, 'approvals-ready-to-continue.png');
    // Another poll round passes without resuming anything.
    await page.waitForTimeout(11000);
    assert.equal(resumes.length, resumesBefore);

    await approved.getByRole('button', { name: 'Continue' }).click();
    await waitingCard('ux_design').waitFor({ timeout: 30000 });
    // The word to go on names the request it answers.
    assert.deepEqual(
      resumes.slice(resumesBefore).map(({ approved, approval_id }) => ({ approved, approval_id })),
      [{ approved: true, approval_id: prdId }],
    );
    assert.ok(resumes.at(-1).interrupt_id);
    assert.equal((await backendRequest('GET', `/api/auth/approvals/${prdId}`)).body.status, 'approved');

    // The UX design is approved on its own card; the architecture follows.
    await idle();
    await waitingCard('ux_design').getByRole('button', { name: 'Approve', exact: true }).click();
    await waitingCard('architecture').waitFor({ timeout: 30000 });
  });

  it('rejects the architecture request with a note; the agent resumes at once with it', async () => {
    await idle();
    await openInbox();
    const request = inboxCard('Architecture · clinic');
    await request.getByRole('button', { name: 'Reject' }).click();
    await request.getByPlaceholder('Note (optional)').fill('Split scheduling from payroll');
    await saveScreenshot(page, 'approvals-reject-note.png');
    const resumesBefore = resumes.length;
    await request.getByRole('button', { name: 'Confirm' }).click();
    await inbox().getByText('No approvals waiting on you').waitFor();

    const rejected = page.locator('[data-testid="phase-approval"][data-state="rejected"]').filter({ hasText: 'Split scheduling from payroll' });
    await rejected.waitFor({ timeout: 20000 });
    await until(() => resumes.length > resumesBefore);
    assert.deepEqual(
      resumes.slice(resumesBefore, resumesBefore + 1).map(({ approved, feedback }) => ({ approved, feedback })),
      [{ approved: false, feedback: 'Split scheduling from payroll' }],
    );
    assert.ok(resumes[resumesBefore].interrupt_id && resumes[resumesBefore].approval_id);
    // The revised architecture comes back as a new request.
    await waitingCard('architecture').waitFor({ timeout: 30000 });
    await idle();
    await rejected.scrollIntoViewIfNeeded();
    await saveScreenshot(page, 'approvals-rejected-in-conversation.png');
  });

  it('restores a waiting card after a reload and polls its request again', async () => {
    const [id] = await pendingIds();
    assert.ok(id, 'the revised architecture waits');
    consoleLines.length = 0;
    await page.reload();
    await openProject();
    await waitingCard('architecture').waitFor({ timeout: 30000 });
    assert.ok(consoleLines.some((line) => line.startsWith('[approval-cache] cached blocks') && line.endsWith(`pendingFromCache ${id}`)), consoleLines.join('\n'));
    assert.ok(consoleLines.includes(`[approval-poll] starting poll for ${id} ${id}`), consoleLines.join('\n'));

    // Decided by someone else (here: straight at the backend); the next poll brings it in.
    assert.equal((await backendRequest('POST', `/api/auth/approvals/${id}/approve`, {})).status, 200);
    await page.locator('[data-testid="phase-approval"][data-state="externally_approved"]').last().waitFor({ timeout: 20000 });
    assert.ok(consoleLines.includes(`[approval-poll] got status approved ${id}`));
    await page.locator('[data-testid="phase-approval"][data-state="externally_approved"]').last().getByRole('button', { name: 'Continue' }).click();
    await waitingCard('epics_and_stories').waitFor({ timeout: 30000 });
    await idle();
  });

  it('shows no Approvals tab to an account without a role, and the backend refuses its decision', async () => {
    const [id] = await pendingIds();
    assert.ok(id, 'the stories wait');
    await signInLocally({ email: 'bob@example.com', name: 'Bob Builder' });
    await page.reload();
    await page.getByTestId('rail').waitFor({ timeout: 30000 });
    await page.getByRole('tab', { name: 'Files', exact: true }).waitFor();
    assert.equal(await approvalsTab().count(), 0);
    await saveScreenshot(page, 'approvals-non-approver.png');

    const refused = await backendRequest('POST', `/api/auth/approvals/${id}/approve`, {});
    assert.equal(refused.status, 403, JSON.stringify(refused));
    assert.equal((await backendRequest('GET', `/api/auth/approvals/${id}`)).body.status, 'pending');
  });
});
