// Connections in Chromium against the real backend: a GitHub token stored
// through its integration, an MCP server installed globally from a template
// and a real one (the "everything" test server) pasted as JSON for the
// project, both tested, one of its tools called from the conversation and
// allowed there, a server removed, and the project's tracker configured
// through the rail's gear.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startAppInBrowser } from './support/app-in-browser.mjs';
import { backendJson } from './support/backend.mjs';
import { saveScreenshot } from './support/screenshots.mjs';
import { signInLocally, skipFirstRun } from './support/signed-in.mjs';

const TOKEN = 'ghp_e2eConnections0123456789abcdef';
const LOCAL_SERVER = 'everything-local';

// The MCP test server from the repository's own dev dependencies, started with this Node.
const everythingEntry = () =>
  join(dirname(createRequire(import.meta.url).resolve('@modelcontextprotocol/server-everything/package.json')), 'dist', 'index.js');

describe('connections', { timeout: 360000 }, () => {
  let app;
  let page;
  let workDir;
  let templateServer;

  const settings = () => page.getByTestId('settings-view');
  const mcp = () => page.getByTestId('mcp-servers');
  const addDialog = () => page.getByTestId('mcp-add-dialog');
  const openConnections = async () => {
    await page.getByRole('navigation', { name: 'Account and settings' }).getByRole('button', { name: 'Settings' }).click();
    await settings().waitFor();
    await page.getByTestId('settings-section-connections').waitFor();
  };
  const composer = () => page.getByTestId('composer').locator('textarea');
  const acceptNextDialog = (asked) =>
    page.once('dialog', (dialog) => {
      asked.push(dialog.message());
      void dialog.accept();
    });

  before(async () => {
    workDir = mkdtempSync(join(tmpdir(), 'kestrova-e2e-connections-'));
    // A template server fetched with npx cannot start without a network: its test gives up sooner.
    app = await startAppInBrowser({ backendEnv: { KESTROVA_MCP_TIMEOUT_MS: '15000' } });
    await signInLocally();
    await backendJson('POST', '/api/orchestrator/projects', { name: 'Harbor', path: join(workDir, 'harbor') });
    await skipFirstRun(app.browser.context);
    page = await app.browser.context.newPage();
    await page.goto(app.ui.origin);
    await page.getByRole('navigation', { name: 'Projects' }).getByRole('button', { name: 'Harbor', exact: true }).click();
    await page.getByTestId('conversation-view').waitFor({ timeout: 60000 });
  });

  after(async () => {
    await app?.stop();
    if (workDir) rmSync(workDir, { recursive: true, force: true });
  });

  it('stores a GitHub token through its integration, never showing it again', async () => {
    await openConnections();
    const github = page.getByTestId(/^integration-[a-z]+-github$/).first();
    await github.getByRole('button', { name: 'Configure' }).click();
    const input = github.getByLabel('Paste value for GITHUB_TOKEN');
    assert.equal(await input.getAttribute('type'), 'password');
    await input.fill(`  ${TOKEN}  `);
    await input.press('Enter');
    await github.getByText('Connected', { exact: true }).waitFor();
    assert.ok((await backendJson('GET', '/api/connections/credentials')).stored_names.includes('GITHUB_TOKEN'));

    await settings().getByRole('button', { name: 'Show raw credentials' }).click();
    const row = page.getByTestId('credential-GITHUB_TOKEN');
    await row.getByRole('img', { name: 'Stored' }).waitFor();
    assert.equal((await settings().textContent()).includes(TOKEN), false);
    await settings().getByRole('button', { name: 'Hide raw credentials' }).click();
    await page.waitForTimeout(300);
    await saveScreenshot(page, 'connections-section.png');
  });

  it('installs a server from a template globally', async () => {
    const { templates } = await backendJson('GET', '/api/connections/mcp/templates');
    // One that needs nothing filled in, so that nothing but the install is shown here.
    templateServer = (templates.find((template) => template.required_env_vars.length === 0) ?? templates[0]).name;
    await mcp().getByRole('button', { name: 'Add', exact: true }).click();
    await addDialog().getByRole('combobox', { name: 'Pick a template' }).selectOption(templateServer);
    assert.equal(await addDialog().getByRole('textbox', { name: 'Install as' }).inputValue(), templateServer);
    await page.waitForTimeout(200);
    await saveScreenshot(page, 'connections-add-dialog.png');
    await addDialog().getByRole('button', { name: 'Install' }).click();
    await addDialog().waitFor({ state: 'detached' });
    await page.getByTestId(`mcp-server-global-${templateServer}`).waitFor();
    const { servers } = await backendJson('GET', '/api/connections/mcp/global');
    assert.deepEqual(
      servers.map((server) => server.name),
      [templateServer],
    );
  });

  it('refuses pasted JSON that is not one server, then installs the test server for the project', async () => {
    await mcp().getByRole('button', { name: 'Add', exact: true }).click();
    await addDialog().getByRole('radio', { name: 'This project only — Harbor' }).check();
    await addDialog().getByRole('combobox', { name: 'Pick a template' }).selectOption({ label: 'Custom (paste JSON)' });
    await addDialog().getByRole('textbox', { name: 'Install as' }).fill(LOCAL_SERVER);
    const json = addDialog().getByRole('textbox', { name: 'Server config (JSON)' });
    await json.fill('[{"command":"node"}]');
    await addDialog().getByRole('button', { name: 'Install' }).click();
    await addDialog().getByText('Install failed: Server config must be a JSON object.').waitFor();

    const entry = everythingEntry();
    await json.fill(JSON.stringify({ command: process.execPath, args: [entry, 'stdio'] }, null, 2));
    await addDialog().getByRole('button', { name: 'Install' }).click();
    await addDialog().waitFor({ state: 'detached' });
    const row = page.getByTestId(`mcp-server-project-${LOCAL_SERVER}`);
    await row.getByText(`${process.execPath} ${entry} stdio`).waitFor();
    const { servers } = await backendJson('GET', '/api/connections/mcp/project/harbor');
    assert.deepEqual(
      servers.filter((server) => server.source !== 'global').map((server) => server.name),
      [LOCAL_SERVER],
    );
  });

  it('tests the servers and shows the tools each one offers', async () => {
    await mcp().getByRole('button', { name: 'Test', exact: true }).click();
    const panel = page.getByTestId('mcp-test-result');
    const local = panel.locator('li').filter({ hasText: LOCAL_SERVER });
    await local.getByText(/^\d+ tool\(s\)$/).waitFor({ timeout: 60000 });
    const count = Number((await local.getByText(/tool\(s\)$/).textContent()).split(' ')[0]);
    assert.ok(count > 0, `${count} tools`);
    await panel.locator('li').filter({ has: page.getByText(templateServer, { exact: true }) }).waitFor();
    await panel.getByText('Connection verified. API key validity is only confirmed when a tool is actually used.').waitFor();
    await saveScreenshot(page, 'connections-test-panel.png');
  });

  it("calls the test server's echo tool from the conversation once allowed", async () => {
    await settings().getByRole('button', { name: 'Close settings' }).click();
    await page.getByTestId('conversation-view').waitFor();
    await composer().fill(`/mcp ${LOCAL_SERVER} echo {"message":"hi"}`);
    await composer().press('Enter');
    // The card shows exactly what will be sent before anything is.
    const call = page.getByTestId('mcp-call');
    await call.waitFor({ timeout: 60000 });
    assert.match(await call.textContent(), new RegExp(`${LOCAL_SERVER} · echo`));
    assert.match(await call.getByLabel('arguments').textContent(), /"message": "hi"/);
    await saveScreenshot(page, 'connections-mcp-tool-ask.png');
    await call.getByRole('button', { name: 'Allow', exact: true }).click();
    // The server's own answer, shown in the conversation.
    const done = page.locator('[data-testid="shell-block"][data-phase="done"]').last();
    await done.getByText(/Echo: hi/).waitFor({ timeout: 60000 });
    await saveScreenshot(page, 'connections-mcp-tool-call.png');
  });

  it('removes the template server after asking', async () => {
    await openConnections();
    const row = page.getByTestId(`mcp-server-global-${templateServer}`);
    const asked = [];
    acceptNextDialog(asked);
    await row.getByRole('button', { name: `Remove MCP server ${templateServer}` }).click();
    await row.waitFor({ state: 'detached' });
    assert.deepEqual(asked, [`Remove MCP server ${templateServer}?`]);
    assert.deepEqual((await backendJson('GET', '/api/connections/mcp/global')).servers, []);
    await mcp().getByText('No global MCP servers yet.').waitFor();
    await page.getByTestId(`mcp-server-project-${LOCAL_SERVER}`).waitFor();
  });

  it("configures the project's tracker through the rail's gear", async () => {
    await settings().getByRole('button', { name: 'Close settings' }).click();
    const catalogue = await backendJson('GET', '/api/orchestrator/providers');
    const tracker = catalogue.tracker.find((provider) => !provider.stub) ?? catalogue.tracker[0];
    await page.getByRole('button', { name: 'Project settings' }).click();
    const dialog = page.getByRole('dialog', { name: 'Project settings — harbor' });
    await dialog.getByRole('combobox', { name: 'Provider' }).selectOption(tracker.id);
    const typed = {};
    for (const field of tracker.config_fields) {
      // The provider's own defaults stand; only what it cannot do without is typed.
      if (!field.required || field.kind === 'select' || field.default !== undefined) continue;
      const value = field.kind === 'url' ? 'https://tracker.example.test' : field.kind === 'integer' ? '7' : `HARBOR-${field.name}`;
      await dialog.getByLabel(new RegExp(`^${field.label}( · optional)?$`)).fill(value);
      typed[field.name] = value;
    }
    await page.waitForTimeout(200);
    await saveScreenshot(page, 'connections-project-dialog.png');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.getByText('tracker saved').waitFor();
    const stored = await backendJson('GET', '/api/orchestrator/projects/harbor/tracker');
    assert.equal(stored.provider, tracker.id);
    for (const [name, value] of Object.entries(typed)) assert.equal(String(stored.config[name]), value);

    // "Manage in Connections" leaves the dialog for the settings.
    const secret = tracker.secrets.find((entry) => entry.name === 'GITHUB_TOKEN');
    if (secret) {
      await dialog.getByRole('button', { name: 'Manage in Connections' }).click();
      await page.getByTestId('settings-section-connections').waitFor();
      assert.equal(await page.getByRole('dialog').count(), 0);
    } else {
      await dialog.getByRole('button', { name: 'Close' }).click();
      await dialog.waitFor({ state: 'detached' });
    }
  });
});
