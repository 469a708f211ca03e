// The pipeline's human gates in Chromium against the real backend: a question
// answered on its card, changes requested on the PRD, approvals recorded with
// the orchestrator (a double click sends one), and the security gate blocking
// on a real vulnerable dependency: overridden with a justification in one
// project, fixed and re-scanned in another.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startAppInBrowser } from './support/app-in-browser.mjs';
import { BACKEND } from './support/paths.mjs';
import { saveScreenshot } from './support/screenshots.mjs';
import { signInLocally, skipFirstRun } from './support/signed-in.mjs';

async function api(method, path, body) {
  const response = await fetch(`${BACKEND}${path}`, {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  assert.ok(response.ok, `${method} ${path}: ${response.status} ${text}`);
  return JSON.parse(text);
}

function lockFile(packages) {
  return JSON.stringify(
    {
      name: 'demo',
      lockfileVersion: 3,
      packages: Object.fromEntries([['', { name: 'demo' }], ...packages.map(([name, version]) => [`node_modules/${name}`, { version }])]),
    },
    null,
    2,
  );
}

describe('gates', { timeout: 360000 }, () => {
  let app;
  let page;
  let workDir;
  const folders = {};
  const gateRequests = [];

  const cards = () => page.getByTestId('phase-approval');
  const lastCard = () => cards().last();
  const idle = () => page.getByRole('button', { name: 'Send', exact: true }).waitFor({ timeout: 30000 });
  const composer = () => page.getByTestId('composer').locator('textarea');

  async function openProject(name) {
    await page.getByRole('navigation', { name: 'Projects' }).getByRole('button', { name, exact: true }).click();
    await page.getByTestId('conversation-view').waitFor();
  }

  // Waits for an undecided approval card of `phase` and approves it.
  async function approvePhase(phase) {
    const card = page.locator('[data-testid="phase-approval"][data-state="approval"]').filter({ hasText: `Approval · ${phase}` });
    await card.waitFor({ timeout: 30000 });
    await card.getByRole('button', { name: 'Approve', exact: true }).click();
    await page.getByText(`✓ Approve · ${phase}`).waitFor({ timeout: 30000 });
  }

  // From a new idea to the security gate: question, PRD, architecture, stories, the command.
  async function walkToSecurity(idea) {
    await composer().fill(idea);
    await composer().press('Enter');
    const question = lastCard();
    await question.locator('input').waitFor({ timeout: 30000 });
    await question.locator('input').fill('Pharmacists who check orders');
    await question.locator('input').press('Enter');
    for (const phase of ['prd', 'architecture', 'epics_and_stories']) await approvePhase(phase);
    await page.getByRole('button', { name: 'approve', exact: true }).click();
  }

  before(async () => {
    workDir = mkdtempSync(join(tmpdir(), 'kestrova-e2e-gates-'));
    app = await startAppInBrowser({ backendEnv: { KESTROVA_SCRIPTED_TOKEN_DELAY_MS: '2' } });
    await signInLocally();
    for (const [name, files] of [
      ['Clinic', { 'package-lock.json': lockFile([['lodash', '4.17.20'], ['axios', '0.21.0']]) }],
      ['Pharmacy', { 'package-lock.json': lockFile([['minimist', '1.2.5']]), 'requirements.txt': 'requests==2.19.1\nflask>=2.0\n' }],
    ]) {
      const folder = join(workDir, name.toLowerCase());
      mkdirSync(folder, { recursive: true });
      for (const [file, text] of Object.entries(files)) writeFileSync(join(folder, file), text);
      folders[name] = folder;
      await api('POST', '/api/orchestrator/projects', { name, path: folder });
    }
    await api('PUT', '/api/orchestrator/security-gate', { enabled: true, severity: 'high' });
    await skipFirstRun(app.browser.context);
    page = await app.browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 900 });
    page.on('request', (request) => {
      if (request.method() === 'POST' && /\/gates\/[^/]+\/approve$/.test(request.url())) gateRequests.push(request.url());
    });
    await page.goto(app.ui.origin);
    await openProject('Clinic');
  });
  after(async () => {
    await app?.stop();
    if (workDir) rmSync(workDir, { recursive: true, force: true });
  });

  it('answers a question on its card', async () => {
    await composer().fill('A shift planner for a small clinic');
    await composer().press('Enter');
    const question = page.locator('[data-testid="phase-approval"][data-state="question"]');
    await question.locator('input').waitFor({ timeout: 30000 });
    await idle();
    await saveScreenshot(page, 'gates-question.png');
    await question.locator('input').fill('Night-shift nurses who swap shifts');
    await question.locator('input').press('Enter');
    const answered = page.locator('[data-testid="phase-approval"][data-state="answered"]');
    await answered.waitFor();
    assert.equal(await answered.textContent(), '✓ QuestionNight-shift nurses who swap shifts');
  });

  it('requests changes to the PRD and gets it back with them', async () => {
    const prd = page.locator('[data-testid="phase-approval"][data-state="approval"]').filter({ hasText: 'Approval · prd' });
    await prd.waitFor({ timeout: 30000 });
    await idle();
    assert.match(await prd.textContent(), /ARCHITECT/);
    assert.match(await prd.textContent(), /_bmad-output\/planning-artifacts\/prd\.md/);
    await saveScreenshot(page, 'gates-approval.png');
    await prd.getByRole('button', { name: 'Request changes' }).click();
    await prd.getByPlaceholder('What needs to change?').fill('Add a metric for missed breaks');
    await saveScreenshot(page, 'gates-feedback-form.png');
    await prd.getByRole('button', { name: 'Send feedback' }).click();
    await page.locator('[data-testid="phase-approval"][data-state="rejected"]').filter({ hasText: 'Add a metric for missed breaks' }).waitFor();
    // The revised PRD comes as a new card; nothing went to the orchestrator.
    await page.locator('[data-testid="phase-approval"][data-state="approval"]').filter({ hasText: 'Approval · prd' }).waitFor({ timeout: 30000 });
    const document = readFileSync(join(folders.Clinic, '_bmad-output', 'planning-artifacts', 'prd.md'), 'utf8');
    assert.match(document, /## Changes requested\n\n- Add a metric for missed breaks/);
    assert.deepEqual(gateRequests, []);
  });

  it('approves the PRD once on a double click, records it, and the agent goes on', async () => {
    const prd = page.locator('[data-testid="phase-approval"][data-state="approval"]').filter({ hasText: 'Approval · prd' });
    await prd.getByRole('button', { name: 'Approve', exact: true }).dblclick();
    await page.getByText('✓ Approve · prd').waitFor({ timeout: 30000 });
    await page.locator('[data-testid="phase-approval"][data-state="approval"]').filter({ hasText: 'Approval · architecture' }).waitFor({ timeout: 30000 });
    assert.equal(gateRequests.filter((url) => url.endsWith('/gates/prd/approve')).length, 1);
    const record = await api('GET', '/api/orchestrator/projects/clinic/gates/prd');
    assert.equal(record.status, 'approved');
    assert.equal(record.decisions, 1);
    assert.equal(record.last_decision.role, 'architect');
    assert.equal(record.last_decision.user_email, 'ada@example.com');
  });

  it('blocks the security gate on a vulnerable dependency until an audited override', async () => {
    await approvePhase('architecture');
    await approvePhase('epics_and_stories');
    await page.getByRole('button', { name: 'approve', exact: true }).click();
    const blocked = page.getByTestId('security-gate-blocked');
    await blocked.waitFor({ timeout: 30000 });
    await idle();
    const text = await blocked.textContent();
    assert.match(text, /Security gate blocked · security/);
    assert.match(text, /2 vulnerabilities — 0 critical · 1 high · 1 medium · 0 low/);
    assert.match(text, /CVE-2021-23337 — Command Injection in lodash/);
    await blocked.scrollIntoViewIfNeeded();
    await saveScreenshot(page, 'gates-security-blocked.png');

    await blocked.getByRole('button', { name: 'Override & approve' }).click();
    const justification = 'lodash.template is never called with user input; upgrade scheduled';
    await blocked.getByPlaceholder('Justification (required): why is it safe to ship despite these findings?').fill(justification);
    await saveScreenshot(page, 'gates-override-form.png');
    await blocked.getByRole('button', { name: 'Record override & approve' }).click();
    await page.getByText('✓ Approve · security').waitFor({ timeout: 30000 });
    await page.getByText(/The pipeline is complete/).waitFor({ timeout: 30000 });
    await saveScreenshot(page, 'gates-overridden.png');

    const audit = await api('GET', '/api/orchestrator/projects/clinic/gates/security/audit');
    assert.equal(audit.decisions.length, 1);
    assert.equal(audit.decisions[0].decision, 'override');
    assert.equal(audit.decisions[0].notes, justification);
    assert.equal(audit.decisions[0].role, 'architect');
  });

  it('fixes and re-scans in a second project, and the new card passes', async () => {
    await openProject('Pharmacy');
    await walkToSecurity('An order checker for a pharmacy');
    const blocked = page.getByTestId('security-gate-blocked');
    await blocked.waitFor({ timeout: 30000 });
    await idle();
    await blocked.getByRole('button', { name: 'Fix & re-scan' }).click();
    await page.getByText('🔧 Remediating findings…').waitFor();
    assert.equal(await blocked.count(), 0);
    const fix = page.getByTestId('tool-block').filter({ hasText: 'Applying dependency fixes' });
    await fix.waitFor({ timeout: 30000 });
    const passed = page.locator('[data-testid="phase-approval"][data-state="approval"]').filter({ hasText: 'Approval · security' });
    await passed.waitFor({ timeout: 30000 });
    await idle();
    assert.match(await passed.textContent(), /No findings/);
    assert.match(readFileSync(join(folders.Pharmacy, 'requirements.txt'), 'utf8'), /^requests==2\.20\.0\nflask>=2\.0\n$/);
    assert.match(readFileSync(join(folders.Pharmacy, 'package-lock.json'), 'utf8'), /"version": "1\.2\.6"/);
    await fix.click();
    await passed.scrollIntoViewIfNeeded();
    await saveScreenshot(page, 'gates-rescanned.png');

    await passed.getByRole('button', { name: 'Approve', exact: true }).click();
    await page.getByText('✓ Approve · security').waitFor({ timeout: 30000 });
    const record = await api('GET', '/api/orchestrator/projects/pharmacy/gates/security');
    assert.equal(record.verdict.blocked, false);
    assert.equal(record.last_decision.decision, 'approved');
  });
});
