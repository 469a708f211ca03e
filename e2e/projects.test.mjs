// Projects in Chromium against the real backend: the list while the backend
// cannot be reached, creating a project with its live output, taking over a
// local git checkout, both shown with their phase, and deleting one with its
// files. Each screen is saved to e2e/artifacts/ along the way.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startAppInBrowser } from './support/app-in-browser.mjs';
import { BACKEND } from './support/paths.mjs';
import { saveScreenshot } from './support/screenshots.mjs';
import { signInLocally, skipFirstRun } from './support/signed-in.mjs';

const git = (cwd, ...args) => execFileSync('git', args, { cwd, stdio: 'pipe' });

function makeCheckout(parent) {
  const repo = join(parent, 'legacy-ledger');
  execFileSync('git', ['init', '-q', '-b', 'main', repo]);
  writeFileSync(join(repo, 'package.json'), JSON.stringify({ name: 'legacy-ledger', version: '1.0.0' }));
  writeFileSync(join(repo, 'README.md'), '# Legacy ledger\n');
  git(repo, 'add', '.');
  git(repo, '-c', 'user.name=Test', '-c', 'user.email=test@example.com', 'commit', '-q', '-m', 'initial');
  return repo;
}

describe('projects', { timeout: 180000 }, () => {
  let app;
  let page;
  let workDir;
  const sidebarRow = (name) => page.getByRole('navigation', { name: 'Projects' }).getByRole('button', { name, exact: true });

  before(async () => {
    workDir = mkdtempSync(join(tmpdir(), 'kestrova-e2e-projects-'));
    // Paced so that the creation's output can be watched line by line.
    app = await startAppInBrowser({ backendEnv: { KESTROVA_SCAFFOLD_LINE_DELAY_MS: '120' } });
    await signInLocally();
    await skipFirstRun(app.browser.context);
    page = await app.browser.context.newPage();
  });
  after(async () => {
    await app?.stop();
    if (workDir) rmSync(workDir, { recursive: true, force: true });
  });

  it('shows the unreachable footer and the getting-started home while the backend cannot be reached, then the list within a retry', async () => {
    // The workspace needs one sign-in answer to open, so the project
    // endpoints are refused at the connection, which is what a stopped
    // backend looks like to the page.
    const refuse = (route) => route.abort('connectionrefused');
    await page.route(`${BACKEND}/api/orchestrator/**`, refuse);
    await page.goto(app.ui.origin);
    await page.getByTestId('home-screen').waitFor();
    const footer = page.locator('.sidebar__error');
    await footer.waitFor();
    assert.equal(await footer.textContent(), 'backend unreachable at 127.0.0.1:8005');
    await page.getByRole('heading', { name: 'What do you want to build?' }).waitFor();
    await saveScreenshot(page, 'projects-home-unreachable.png');

    await page.unroute(`${BACKEND}/api/orchestrator/**`, refuse);
    await footer.waitFor({ state: 'detached', timeout: 5000 });
    await page.getByText('No projects yet.').waitFor();
    await saveScreenshot(page, 'projects-home-empty.png');
  });

  it('creates a project from scratch and shows the live output', async () => {
    await page.getByRole('button', { name: 'Start a project' }).first().click();
    await page.getByRole('button', { name: /From scratch/ }).waitFor();
    await saveScreenshot(page, 'projects-start-chooser.png');
    await page.getByRole('button', { name: /From scratch/ }).click();

    const dialog = page.getByRole('dialog', { name: 'Start a new project' });
    await dialog.waitFor();
    await dialog.getByLabel('Project name').fill('Expense Tracker');
    await dialog.getByLabel('What are we building?').fill('Receipts and budgets for small teams');
    await dialog.getByLabel('Parent folder').fill(workDir);
    await dialog.getByText(`Will be created at ${join(workDir, 'expense-tracker')}`).waitFor();
    await saveScreenshot(page, 'projects-new-dialog.png');
    // The dialog closes as soon as the project exists, so the lines the output
    // box shows on the way are collected as they are added.
    await page.evaluate(() => {
      window.__outputLines = [];
      new MutationObserver((records) => {
        for (const record of records) {
          for (const node of record.addedNodes) {
            if (node instanceof HTMLElement && node.parentElement?.dataset.testid === 'creation-output') {
              window.__outputLines.push(node.textContent);
            }
          }
        }
      }).observe(document.body, { childList: true, subtree: true });
    });
    await dialog.getByRole('button', { name: 'Create project' }).click();
    await dialog.getByText(/^Live output \([1-9]\d* lines\)$/i).waitFor();
    await saveScreenshot(page, 'projects-new-dialog-running.png');
    await dialog.waitFor({ state: 'detached', timeout: 30000 });
    const lines = await page.evaluate(() => window.__outputLines.filter((line) => line !== ''));
    assert.match(lines[0], /^Creating Expense Tracker at /);
    assert.equal(lines.at(-1), 'Registered project expense-tracker');
    assert.ok(existsSync(join(workDir, 'expense-tracker', '_bmad-output')), 'the scaffold is on disk');
    await sidebarRow('Expense Tracker').waitFor();
  });

  it('takes over a local git checkout', async () => {
    const checkout = makeCheckout(workDir);
    await page.getByRole('navigation', { name: 'Quick actions' }).getByRole('button', { name: 'Start a project' }).click();
    await page.getByRole('button', { name: /Take over existing/ }).click();
    const dialog = page.getByRole('dialog', { name: 'Take over an existing project' });
    await dialog.getByLabel('Project name').fill('Legacy Ledger');
    await dialog.getByRole('radio', { name: 'Use existing local checkout' }).click();
    await dialog.getByLabel('Local path').fill(checkout);
    await saveScreenshot(page, 'projects-takeover-dialog.png');
    await dialog.getByRole('button', { name: 'Scaffold takeover' }).click();
    await dialog.waitFor({ state: 'detached', timeout: 30000 });
    await sidebarRow('Legacy Ledger').waitFor();
    assert.ok(existsSync(join(checkout, '.git')), 'the checkout stays a git repository');
  });

  it('lists both projects in the sidebar and on home with their phase', async () => {
    await page.getByRole('button', { name: 'Go to home' }).click();
    const cards = page.locator('.home-card:not(.home-card--add)');
    await cards.nth(1).waitFor();
    const names = await cards.locator('.home-card__name').allTextContents();
    assert.deepEqual([...names].sort(), ['Expense Tracker', 'Legacy Ledger']);
    for (const phase of await cards.locator('.home-card__phase').allTextContents()) {
      assert.match(phase, /^(Intake|Intake brief|PRD|UX design|Architecture|Epics & stories|Story development)$/);
    }
    await page.locator('.home-card__age').first().waitFor();
    await saveScreenshot(page, 'projects-home-with-projects.png');
  });

  it('deletes a project together with its files', async () => {
    const folder = join(workDir, 'expense-tracker');
    await sidebarRow('Expense Tracker').hover();
    await page.getByRole('button', { name: 'Delete Expense Tracker' }).click();
    const dialog = page.getByRole('dialog', { name: 'Delete Expense Tracker?' });
    const confirm = dialog.getByRole('button', { name: /^Delete project/ });
    assert.equal(await confirm.isDisabled(), true);
    await dialog.getByRole('textbox').fill('Expense Tracker');
    await dialog.getByRole('checkbox').check();
    await saveScreenshot(page, 'projects-delete-dialog.png');
    await dialog.getByRole('button', { name: 'Delete project + files' }).click();
    await dialog.waitFor({ state: 'detached', timeout: 15000 });
    await sidebarRow('Expense Tracker').waitFor({ state: 'detached' });
    assert.equal(existsSync(folder), false, 'the folder is gone');
    await sidebarRow('Legacy Ledger').waitFor();
  });

  it('keeps a checkout it only took over, and says so', async () => {
    const checkout = join(workDir, 'legacy-ledger');
    await sidebarRow('Legacy Ledger').hover();
    await page.getByRole('button', { name: 'Delete Legacy Ledger' }).click();
    const dialog = page.getByRole('dialog', { name: 'Delete Legacy Ledger?' });
    await dialog.getByRole('textbox').fill('Legacy Ledger');
    await dialog.getByRole('checkbox').check();
    await dialog.getByRole('button', { name: 'Delete project + files' }).click();
    await dialog.getByRole('status').getByText(`Kept ${checkout}`, { exact: false }).waitFor();
    await saveScreenshot(page, 'projects-delete-kept-folder.png');
    await dialog.getByRole('button', { name: 'Close' }).click();
    await dialog.waitFor({ state: 'detached' });
    await sidebarRow('Legacy Ledger').waitFor({ state: 'detached' });
    assert.ok(existsSync(join(checkout, '.git')), 'the checkout is still there');
  });
});
