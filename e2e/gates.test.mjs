// The pipeline's human gates in Chromium against the real backend: a question
// answered on its card, changes requested on the PRD, approvals recorded with
// the orchestrator (a double click sends one), and the security gate blocking
// on a real vulnerable dependency: overridden with a justification in one
// project, fixed and re-scanned in another. Then who may decide: a decision
// answers only the request it was made for, one click wins, a refusal shows
// its reason and lets nothing go on, and an account holding only the business
// role gets past neither the architecture nor the security gate by any button.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startAppInBrowser } from './support/app-in-browser.mjs';
import { backendJson } from './support/backend.mjs';
import { setSignedInRoles } from './support/roles.mjs';
import { phaseLabel } from './support/phases.mjs';
import { saveScreenshot } from './support/screenshots.mjs';
import { signInLocally, skipFirstRun } from './support/signed-in.mjs';

// A lock whose project entry names `pinned` (name → range) as its own dependencies.
function lockFile(packages, pinned = undefined) {
  const project = pinned ? { name: 'demo', dependencies: pinned } : { name: 'demo' };
  return JSON.stringify(
    {
      name: 'demo',
      lockfileVersion: 3,
      packages: Object.fromEntries([['', project], ...packages.map(([name, version]) => [`node_modules/${name}`, { version }])]),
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
    const card = page.locator('[data-testid="phase-approval"][data-state="approval"]').filter({ hasText: `Approval · ${phaseLabel(phase)}` });
    await card.waitFor({ timeout: 30000 });
    await card.getByRole('button', { name: 'Approve', exact: true }).click();
    await page.getByText(`✓ Approve · ${phaseLabel(phase)}`).waitFor({ timeout: 30000 });
  }

  // From a new idea to the security gate: question, PRD, architecture, stories, the command.
  async function walkToSecurity(idea) {
    await composer().fill(idea);
    await composer().press('Enter');
    const question = lastCard();
    await question.locator('input').waitFor({ timeout: 30000 });
    await question.locator('input').fill('Pharmacists who check orders');
    await question.locator('input').press('Enter');
    for (const phase of ['prd', 'ux_design', 'architecture', 'epics_and_stories']) await approvePhase(phase);
    await page.getByRole('button', { name: 'approve', exact: true }).click();
    await approvePhase('story_development');
  }

  before(async () => {
    workDir = mkdtempSync(join(tmpdir(), 'kestrova-e2e-gates-'));
    app = await startAppInBrowser({ backendEnv: { KESTROVA_SCRIPTED_TOKEN_DELAY_MS: '2' } });
    await signInLocally();
    for (const [name, files] of [
      ['Clinic', { 'package-lock.json': lockFile([['lodash', '4.17.20'], ['axios', '0.21.0']]) }],
      [
        'Pharmacy',
        {
          'package.json': `${JSON.stringify({ name: 'demo', dependencies: { minimist: '1.2.5' } }, null, 2)}\n`,
          'package-lock.json': lockFile([['minimist', '1.2.5']], { minimist: '1.2.5' }),
          'requirements.txt': 'requests==2.19.1\nflask>=2.0\n',
        },
      ],
    ]) {
      const folder = join(workDir, name.toLowerCase());
      mkdirSync(folder, { recursive: true });
      for (const [file, text] of Object.entries(files)) writeFileSync(join(folder, file), text);
      folders[name] = folder;
      await backendJson('POST', '/api/orchestrator/projects', { name, path: folder });
    }
    await backendJson('PUT', '/api/orchestrator/security-gate', { enabled: true, severity: 'high' });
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
    await page.locator('[data-testid="phase-approval"][data-state="approval"]').filter({ hasText: 'Approval · UX design' }).waitFor({ timeout: 30000 });
    assert.equal(gateRequests.filter((url) => url.endsWith('/gates/prd/approve')).length, 1);
    const record = await backendJson('GET', '/api/orchestrator/projects/clinic/gates/prd');
    assert.equal(record.status, 'approved');
    assert.equal(record.decisions, 1);
    // Ada founded the team and holds admin: she decides as admin, never in a role she lacks.
    assert.equal(record.last_decision.role, 'admin');
    assert.equal(record.last_decision.user_email, 'ada@example.com');
  });

  it('blocks the security gate on a vulnerable dependency until an audited override', async () => {
    await approvePhase('ux_design');
    await approvePhase('architecture');
    await approvePhase('epics_and_stories');
    await page.getByRole('button', { name: 'approve', exact: true }).click();
    // QA closes the code phase: the check the user allowed, written down for review.
    await approvePhase('story_development');
    assert.match(readFileSync(join(folders.Clinic, '_bmad-output', 'implementation-artifacts', 'qa-report.md'), 'utf8'), /- `[^`]+`: passed \(exit code 0\)/);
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

    const audit = await backendJson('GET', '/api/orchestrator/projects/clinic/gates/security/audit');
    assert.equal(audit.decisions.length, 1);
    assert.equal(audit.decisions[0].decision, 'override');
    assert.equal(audit.decisions[0].notes, justification);
    assert.equal(audit.decisions[0].role, 'admin');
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
    const fix = page.getByTestId('tool-block').filter({ hasText: /Applying dependency fixes|Applied dependency fixes/ });
    await fix.waitFor({ timeout: 30000 });
    const passed = page.locator('[data-testid="phase-approval"][data-state="approval"]').filter({ hasText: 'Approval · security' });
    await passed.waitFor({ timeout: 30000 });
    await idle();
    assert.match(await passed.textContent(), /No findings/);
    assert.match(readFileSync(join(folders.Pharmacy, 'requirements.txt'), 'utf8'), /^requests==2\.20\.0\nflask>=2\.0\n$/);
    const lock = JSON.parse(readFileSync(join(folders.Pharmacy, 'package-lock.json'), 'utf8'));
    assert.equal(lock.packages['node_modules/minimist'].version, '1.2.6');
    // The manifest and the lock's copy of it move too, or the next install brings 1.2.5 back.
    assert.equal(lock.packages[''].dependencies.minimist, '1.2.6');
    assert.equal(JSON.parse(readFileSync(join(folders.Pharmacy, 'package.json'), 'utf8')).dependencies.minimist, '1.2.6');
    await fix.click();
    await fix.getByText('package.json').first().waitFor();
    await passed.scrollIntoViewIfNeeded();
    await saveScreenshot(page, 'gates-rescanned.png');

    await passed.getByRole('button', { name: 'Approve', exact: true }).click();
    await page.getByText('✓ Approve · security').waitFor({ timeout: 30000 });
    const record = await backendJson('GET', '/api/orchestrator/projects/pharmacy/gates/security');
    assert.equal(record.verdict.blocked, false);
    assert.equal(record.last_decision.decision, 'approved');
  });
});

describe('who decides, and on what', { timeout: 420000 }, () => {
  let app;
  let page;
  let workDir;
  const gatePosts = [];
  const resumes = [];

  const approvalCard = (phase, target = page) =>
    target.locator('[data-testid="phase-approval"][data-state="approval"]').filter({ hasText: `Approval · ${phaseLabel(phase)}` });
  const idle = (target = page) => target.getByRole('button', { name: 'Send', exact: true }).waitFor({ timeout: 30000 });
  const composer = (target = page) => target.getByTestId('composer').locator('textarea');
  const posts = (gate) => gatePosts.filter((post) => post.gate === gate);
  const pending = async () => (await backendJson('GET', '/api/auth/approvals/pending')).approvals;
  const gate = (name) => backendJson('GET', `/api/orchestrator/projects/ward/gates/${name}`);
  const inbox = () => page.getByRole('complementary', { name: 'Approvals inbox' });

  // Follows what the page sends: gate decisions and resumes, with their bodies.
  function record(target) {
    target.on('request', (request) => {
      if (request.method() !== 'POST') return;
      const gateMatch = /\/gates\/([^/]+)\/approve$/.exec(request.url());
      if (gateMatch) gatePosts.push({ gate: gateMatch[1], body: JSON.parse(request.postData()) });
      if (request.url().endsWith('/api/agent/resume')) resumes.push(JSON.parse(request.postData()).resume_value);
    });
  }

  async function openWard(target = page) {
    await target.getByRole('navigation', { name: 'Projects' }).getByRole('button', { name: 'Ward', exact: true }).click();
    await target.getByTestId('conversation-view').waitFor();
  }

  // Roles change on the backend; `reload` lets the page learn them too.
  async function becomes(roles, { reload }) {
    setSignedInRoles(app.backend.dataDir, roles);
    if (!reload) return;
    await page.reload();
    await openWard();
  }

  before(async () => {
    workDir = mkdtempSync(join(tmpdir(), 'kestrova-e2e-decisions-'));
    app = await startAppInBrowser({ backendEnv: { KESTROVA_SCRIPTED_TOKEN_DELAY_MS: '2' } });
    await signInLocally();
    const folder = join(workDir, 'ward');
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, 'package-lock.json'), lockFile([['lodash', '4.17.20']]));
    await backendJson('POST', '/api/orchestrator/projects', { name: 'Ward', path: folder });
    await backendJson('PUT', '/api/orchestrator/security-gate', { enabled: true, severity: 'high' });
    await skipFirstRun(app.browser.context);
    page = await app.browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 900 });
    record(page);
    await page.goto(app.ui.origin);
    await openWard();
  });
  after(async () => {
    await app?.stop();
    if (workDir) rmSync(workDir, { recursive: true, force: true });
  });

  it('a card left open in another window answers nothing once its request was answered, and says so', async () => {
    await composer().fill('A ward round planner');
    await composer().press('Enter');
    const question = page.locator('[data-testid="phase-approval"][data-state="question"]');
    await question.locator('input').waitFor({ timeout: 30000 });
    await idle();

    // A second window on the same conversation shows the same question.
    const other = await app.browser.context.newPage();
    await other.setViewportSize({ width: 1280, height: 900 });
    record(other);
    await other.goto(app.ui.origin);
    await openWard(other);
    const stale = other.locator('[data-testid="phase-approval"][data-state="question"]');
    await stale.locator('input').waitFor({ timeout: 30000 });

    await question.locator('input').fill('Ward nurses');
    await question.locator('input').press('Enter');
    await approvalCard('prd').waitFor({ timeout: 30000 });
    await idle();

    const before = resumes.length;
    await stale.locator('input').fill('Porters');
    await stale.locator('input').press('Enter');
    const superseded = other.locator('[data-testid="phase-approval"][data-state="superseded"]');
    await superseded.waitFor({ timeout: 30000 });
    assert.match(await superseded.textContent(), /^QuestionSuperseded — a newer request is waiting/);
    assert.equal(await superseded.locator('input, button').count(), 0);
    await superseded.scrollIntoViewIfNeeded();
    await saveScreenshot(other, 'decisions-superseded.png');
    await other.close();
    // Refused before anything ran: the PRD still waits, and the answer stands.
    assert.equal(resumes.length, before + 1);
    assert.equal((await pending()).length, 1);
    assert.equal(await page.locator('[data-testid="phase-approval"][data-state="answered"]').filter({ hasText: 'Ward nurses' }).count(), 1);
  });

  it("typed feedback is the open card's decision: the card shows the changes requested", async () => {
    const [first] = await pending();
    const before = resumes.length;
    await composer().fill('Name the charge nurse as the main user');
    await composer().press('Enter');
    const marked = page.locator('[data-testid="phase-approval"][data-state="rejected"]').filter({ hasText: 'Name the charge nurse as the main user' });
    await marked.waitFor({ timeout: 30000 });
    assert.match(await marked.textContent(), /✓ Request changes · PRD/);
    const sent = resumes.slice(before);
    assert.equal(sent.length, 1);
    assert.deepEqual(sent[0], { approved: false, feedback: 'Name the charge nurse as the main user', interrupt_id: sent[0].interrupt_id, approval_id: first.id });
    assert.ok(sent[0].interrupt_id, 'the reply names the interrupt it answers');
    await approvalCard('prd').waitFor({ timeout: 30000 });
    await idle();
    assert.equal((await backendJson('GET', `/api/auth/approvals/${first.id}`)).status, 'changes_requested');
    const [revised] = await pending();
    assert.notEqual(revised.id, first.id);
    await marked.scrollIntoViewIfNeeded();
    await saveScreenshot(page, 'decisions-changes-requested.png');
  });

  it('a double click on Approve records one decision', async () => {
    const before = { posts: posts('prd').length, resumes: resumes.length };
    await approvalCard('prd').getByRole('button', { name: 'Approve', exact: true }).dblclick();
    await approvalCard('ux_design').waitFor({ timeout: 30000 });
    await idle();
    assert.equal(posts('prd').length - before.posts, 1);
    assert.equal(resumes.length - before.resumes, 1);
    assert.equal(resumes.at(-1).approved, true);
    const record = await gate('prd');
    assert.equal(record.status, 'approved');
    assert.equal(record.last_decision.decision, 'approved');
    await approvalCard('ux_design').getByRole('button', { name: 'Approve', exact: true }).click();
    await approvalCard('architecture').waitFor({ timeout: 30000 });
    await idle();
  });

  it('a refusal shows its reason on the card, in the inbox and the conversation, and nothing goes on', async () => {
    // The inbox lists the request while the user is an admin...
    await page.getByRole('tab', { name: /^Approvals/ }).click();
    const request = inbox().getByTestId('approval-card').filter({ hasText: 'architecture' });
    await request.waitFor({ timeout: 30000 });
    // ...then the team takes the admin role away; the open page still believes it.
    await becomes(['business'], { reload: false });
    await request.getByRole('button', { name: 'Approve' }).click();
    await request.getByRole('alert').waitFor({ timeout: 30000 });
    assert.equal(await request.getByRole('alert').textContent(), 'this request waits for the architect role, which you do not hold');
    assert.equal(await request.count(), 1, 'the refused request stays in the inbox');
    await saveScreenshot(page, 'decisions-inbox-refused.png');
    await page.getByRole('tab', { name: 'Files', exact: true }).click();

    const card = approvalCard('architecture');
    const before = resumes.length;
    await card.getByRole('button', { name: 'Approve', exact: true }).click();
    const reason = card.getByRole('alert');
    await reason.waitFor({ timeout: 30000 });
    assert.equal(await reason.textContent(), 'you do not hold the admin role');
    assert.equal(posts('architecture').length, 1);
    assert.equal(resumes.length, before, 'nothing resumed');
    assert.equal(await card.getByRole('button', { name: 'Approve', exact: true }).isEnabled(), true, 'the card stays decidable');
    assert.equal((await gate('architecture')).decisions, 0);
    assert.equal((await pending()).length, 0, 'nothing waits on a business-only user');
    await card.scrollIntoViewIfNeeded();
    await saveScreenshot(page, 'decisions-refused.png');
  });

  it('an account holding only business gets past the architecture gate by no button', async () => {
    await becomes(['business'], { reload: true });
    const card = approvalCard('architecture');
    await card.waitFor({ timeout: 30000 });
    assert.match(await card.textContent(), /Waiting for architect approval/);
    assert.equal(await card.getByRole('button', { name: 'Approve', exact: true }).isDisabled(), true);
    assert.equal(await composer().isDisabled(), true, 'typing cannot answer it either');
    await page.getByRole('tab', { name: /^Approvals/ }).click();
    await inbox().getByText('No approvals waiting on you').waitFor({ timeout: 30000 });
    await page.getByRole('tab', { name: 'Files', exact: true }).click();
    assert.equal((await gate('architecture')).decisions, 0);
    await card.scrollIntoViewIfNeeded();
    await saveScreenshot(page, 'decisions-business-architecture.png');
  });

  it('Approve followed at once by Request changes records one decision', async () => {
    await becomes(['admin'], { reload: true });
    const card = approvalCard('architecture');
    await card.waitFor({ timeout: 30000 });
    const before = { posts: posts('architecture').length, resumes: resumes.length };
    // Both clicks land before the card can redraw.
    await card.evaluate((element) => {
      const buttons = [...element.querySelectorAll('button')];
      buttons.find((button) => button.textContent === 'Approve').click();
      buttons.find((button) => button.textContent === 'Request changes').click();
    });
    await page.getByText('✓ Approve · architecture').waitFor({ timeout: 30000 });
    await approvalCard('epics_and_stories').waitFor({ timeout: 30000 });
    await idle();
    assert.equal(posts('architecture').length - before.posts, 1);
    assert.deepEqual(resumes.slice(before.resumes).map((value) => value.approved), [true]);
    assert.equal((await gate('architecture')).decisions, 1);
  });

  it('the blocked security gate: the inbox shows why, and an account holding only business gets past it by no button', async () => {
    await approvalCard('epics_and_stories').getByRole('button', { name: 'Approve', exact: true }).click();
    await page.getByRole('button', { name: 'approve', exact: true }).click();
    await approvalCard('story_development').getByRole('button', { name: 'Approve', exact: true }).click();
    await page.getByTestId('security-gate-blocked').waitFor({ timeout: 30000 });
    await idle();
    const before = resumes.length;

    // Even an admin cannot approve the blocked gate in the inbox: only an override passes it.
    await page.getByRole('tab', { name: /^Approvals/ }).click();
    const request = inbox().getByTestId('approval-card').filter({ hasText: 'security' });
    await request.getByRole('button', { name: 'Approve' }).click();
    await request.getByRole('alert').waitFor({ timeout: 30000 });
    assert.match(await request.getByRole('alert').textContent(), /security gate blocked/i);
    await saveScreenshot(page, 'decisions-inbox-security-blocked.png');
    await page.getByRole('tab', { name: 'Files', exact: true }).click();

    await becomes(['business'], { reload: true });
    const blocked = page.getByTestId('security-gate-blocked');
    await blocked.waitFor({ timeout: 30000 });
    assert.match(await blocked.textContent(), /Waiting for architect approval/);
    assert.equal(await blocked.getByRole('button').count(), 0);
    assert.equal(await composer().isDisabled(), true);
    await blocked.scrollIntoViewIfNeeded();
    await saveScreenshot(page, 'decisions-security-business.png');
    assert.equal(resumes.length, before);
    const record = await gate('security');
    assert.equal(record.decisions, 0);
    assert.equal(record.verdict.blocked, true);
  });
});
