import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CredentialList, IntegrationRecord, McpServerRecord, McpTemplate } from '../../api';
import { held, useRoutedBackend, type RoutedAnswer, type RoutedRequest } from '../../testing/heldRoutesBackend';
import ConnectionsSection from '../sections/ConnectionsSection';

const backend = useRoutedBackend();

/** What the stand-in backend holds; each test changes what it needs. */
interface Held {
  global: McpServerRecord[];
  project: McpServerRecord[];
  templates: McpTemplate[];
  credentials: CredentialList;
  integrations: IntegrationRecord[];
  failDelete: Set<string>;
  diagnose: () => RoutedAnswer | Promise<RoutedAnswer>;
}

let held_: Held;

function serve(request: RoutedRequest): RoutedAnswer | Promise<RoutedAnswer> {
  const { method, path } = request;
  const key = `${method} ${path}`;
  if (key === 'GET /api/connections/credentials') return { body: held_.credentials };
  if (key === 'GET /api/connections/integrations') return { body: { integrations: held_.integrations } };
  if (key === 'GET /api/connections/mcp/templates') return { body: { templates: held_.templates } };
  if (key === 'GET /api/connections/mcp/global') return { body: { servers: held_.global } };
  if (key === 'GET /api/connections/mcp/project/shop') return { body: { servers: held_.project } };
  if (key === 'POST /api/connections/mcp/diagnose') return held_.diagnose();
  if (method === 'PUT' && path.startsWith('/api/connections/mcp/')) return { body: {} };
  if (method === 'POST' && path.endsWith(':install-template')) return { body: {} };
  if (key === 'POST /api/orchestrator/secrets') return { body: {} };
  if (method === 'DELETE' && path.startsWith('/api/orchestrator/secrets/')) {
    const name = decodeURIComponent(path.slice('/api/orchestrator/secrets/'.length));
    return held_.failDelete.has(name) ? { status: 500, body: { detail: 'keyring locked' } } : { body: {} };
  }
  return { status: 404, body: { detail: 'Not Found' } };
}

const shop = { slug: 'shop', name: 'Shop' };
const writes = (path: string) => backend.requests(path, 'PUT').map((request) => request.body);
let confirm: ReturnType<typeof vi.fn<(message?: string) => boolean>>;

beforeEach(() => {
  held_ = {
    global: [],
    project: [],
    templates: [
      { name: 'filesystem', description: 'Read and write files', required_env_vars: [] },
      { name: 'github', description: 'Issues and pull requests', required_env_vars: ['GITHUB_TOKEN'] },
    ],
    credentials: { credentials: [], stored_names: [], secret_store: 'keyring' },
    integrations: [],
    failDelete: new Set(),
    diagnose: () => ({ body: { servers: [] } }),
  };
  backend.route = serve;
  confirm = vi.fn<(message?: string) => boolean>().mockReturnValue(true);
  vi.stubGlobal('confirm', confirm);
});
afterEach(cleanup);

const mcp = () => within(screen.getByTestId('mcp-servers'));
const addDialog = () => within(screen.getByTestId('mcp-add-dialog'));

async function openAddDialog(user: ReturnType<typeof userEvent.setup>) {
  await user.click(mcp().getByRole('button', { name: 'Add' }));
  // The first template is chosen once the templates arrive.
  await waitFor(() => expect((addDialog().getByRole('combobox') as HTMLSelectElement).value).toBe('filesystem'));
}

describe('Connections section', { timeout: 30_000 }, () => {
  it('says where secrets are kept as the backend tells', async () => {
    held_.credentials.secret_store = 'file';
    render(<ConnectionsSection project={null} />);
    expect(
      await screen.findByText(
        'Tokens and API keys for the providers Kestrova talks to. Stored in a file only your user can read (no OS keyring answered).',
      ),
    ).toBeTruthy();
    expect(screen.queryByText(/OS keyring\.$/)).toBeNull();
    expect(await mcp().findByText('No global MCP servers yet.')).toBeTruthy();
    expect(mcp().getByText('Open a project to manage its MCP servers.')).toBeTruthy();
  });

  it('refuses a pasted JSON list and writes nothing', async () => {
    const user = userEvent.setup();
    held_.global = [{ name: 'fs', command: 'npx', source: 'global' }];
    render(<ConnectionsSection project={shop} />);
    await openAddDialog(user);
    await user.selectOptions(addDialog().getByRole('combobox'), 'Custom (paste JSON)');
    await user.type(addDialog().getByRole('textbox', { name: 'Install as' }), 'mine');
    const json = addDialog().getByRole('textbox', { name: 'Server config (JSON)' });
    await user.clear(json);
    await user.click(json);
    await user.paste('[{"command":"x"}]');
    await user.click(addDialog().getByRole('button', { name: 'Install' }));
    expect(addDialog().getByRole('alert').textContent).toBe('Install failed: Server config must be a JSON object.');
    expect(backend.seen.filter((request) => request.method !== 'GET')).toEqual([]);
  });

  it('installs a custom server over one of the same name, keeping the others as they were', async () => {
    const user = userEvent.setup();
    held_.project = [
      { name: 'alpha', command: 'node', args: ['a.js'], env: { TOKEN: '${ALPHA_TOKEN}' }, enabled: false, source: 'project' },
      { name: 'beta', transport: 'sse', url: 'http://127.0.0.1:9/sse', args: [], env: {}, source: 'project' },
      { name: 'gamma', command: 'uvx', args: ['gamma'], source: 'project' },
    ];
    render(<ConnectionsSection project={shop} />);
    await mcp().findByTestId('mcp-server-project-beta');
    await openAddDialog(user);
    await user.click(addDialog().getByRole('radio', { name: 'This project only — Shop' }));
    await user.selectOptions(addDialog().getByRole('combobox'), 'Custom (paste JSON)');
    expect((addDialog().getByRole('textbox', { name: 'Install as' }) as HTMLInputElement).placeholder).toBe('my-mcp');
    await user.type(addDialog().getByRole('textbox', { name: 'Install as' }), ' beta ');
    const json = addDialog().getByRole('textbox', { name: 'Server config (JSON)' });
    await user.clear(json);
    await user.click(json);
    await user.paste('{"command":"python3","args":["-m","beta"],"timeout":5}');
    await user.click(addDialog().getByRole('button', { name: 'Install' }));
    await waitFor(() => expect(screen.queryByTestId('mcp-add-dialog')).toBeNull());
    expect(writes('/api/connections/mcp/project/shop')).toEqual([
      JSON.stringify({
        mcpServers: {
          alpha: { command: 'node', args: ['a.js'], env: { TOKEN: '${ALPHA_TOKEN}' }, enabled: false },
          beta: { command: 'python3', args: ['-m', 'beta'], timeout: 5 },
          gamma: { command: 'uvx', args: ['gamma'] },
        },
      }),
    ]);
    expect(writes('/api/connections/mcp/global')).toEqual([]);
    // The lists are read again.
    await waitFor(() => expect(backend.requests('/api/connections/mcp/project/shop', 'GET').length).toBe(3));
  });

  it('installs a template twice under its own and another name, and offers its variables', async () => {
    const user = userEvent.setup();
    render(<ConnectionsSection project={null} />);
    await openAddDialog(user);
    expect((addDialog().getByRole('radio', { name: 'This project only' }) as HTMLInputElement).disabled).toBe(true);
    await user.selectOptions(addDialog().getByRole('combobox'), 'github');
    expect(addDialog().getByText('Issues and pull requests')).toBeTruthy();
    expect((addDialog().getByRole('textbox', { name: 'Install as' }) as HTMLInputElement).value).toBe('github');
    expect(addDialog().getByLabelText('Paste value for GITHUB_TOKEN')).toBeTruthy();
    await user.click(addDialog().getByRole('button', { name: 'Install' }));
    await waitFor(() => expect(screen.queryByTestId('mcp-add-dialog')).toBeNull());

    await openAddDialog(user);
    await user.selectOptions(addDialog().getByRole('combobox'), 'github');
    const name = addDialog().getByRole('textbox', { name: 'Install as' });
    await user.clear(name);
    await user.type(name, 'github-work');
    await user.click(addDialog().getByRole('button', { name: 'Install' }));
    await waitFor(() => expect(screen.queryByTestId('mcp-add-dialog')).toBeNull());
    expect(
      backend.seen.filter((request) => request.method === 'POST' && request.path.endsWith(':install-template')).map((r) => [r.path, r.body]),
    ).toEqual([
      ['/api/connections/mcp/global/github:install-template', '{"template_name":"github","install_as":"github"}'],
      ['/api/connections/mcp/global/github-work:install-template', '{"template_name":"github","install_as":"github-work"}'],
    ]);
  });

  it('shows a refused install in the dialog', async () => {
    const user = userEvent.setup();
    backend.route = (request) =>
      request.path.endsWith(':install-template') ? { status: 409, body: { detail: 'github is installed already' } } : serve(request);
    render(<ConnectionsSection project={null} />);
    await openAddDialog(user);
    await user.click(addDialog().getByRole('button', { name: 'Install' }));
    expect((await addDialog().findByRole('alert')).textContent).toBe('Install failed: 409 Conflict: github is installed already');
  });

  it('removing the only global server writes an empty server map after asking', async () => {
    const user = userEvent.setup();
    held_.global = [{ name: 'fs', command: 'npx', args: ['-y', 'fs'], source: 'global' }];
    render(<ConnectionsSection project={null} />);
    const row = within(await mcp().findByTestId('mcp-server-global-fs'));
    expect(row.getByText('npx -y fs')).toBeTruthy();
    confirm.mockReturnValueOnce(false);
    await user.click(row.getByRole('button', { name: 'Remove MCP server fs' }));
    expect(confirm).toHaveBeenLastCalledWith('Remove MCP server fs?');
    expect(writes('/api/connections/mcp/global')).toEqual([]);
    await user.click(row.getByRole('button', { name: 'Remove MCP server fs' }));
    await waitFor(() => expect(writes('/api/connections/mcp/global')).toEqual(['{"mcpServers":{}}']));
  });

  it('edits the variables a server needs, referenced secrets first', async () => {
    const user = userEvent.setup();
    held_.credentials = { credentials: [], stored_names: ['OPENAI_API_KEY'], secret_store: 'keyring' };
    held_.global = [{ name: 'ai', command: 'ai-mcp', env: { API_KEY: '${OPENAI_API_KEY}' }, source: 'global' }];
    render(<ConnectionsSection project={null} />);
    const row = within(await mcp().findByTestId('mcp-server-global-ai'));
    expect(row.getByText('Env: API_KEY')).toBeTruthy();
    await user.click(row.getByRole('button', { name: 'Edit env' }));
    expect(await row.findByText('Paste each value below. Stored in your OS keyring.')).toBeTruthy();
    const entries = row.getAllByTestId(/^secret-entry-/).map((entry) => entry.dataset.testid);
    expect(entries).toEqual(['secret-entry-OPENAI_API_KEY', 'secret-entry-API_KEY']);
    expect(within(row.getByTestId('secret-entry-OPENAI_API_KEY')).getByText('Stored')).toBeTruthy();
    await user.type(row.getByLabelText('Paste value for API_KEY'), 'k-1{Enter}');
    await waitFor(() => expect(within(row.getByTestId('secret-entry-API_KEY')).queryByLabelText('Paste value for API_KEY')).toBeNull());
    expect(backend.requests('/api/orchestrator/secrets', 'POST').map((r) => r.body)).toEqual(['{"name":"API_KEY","value":"k-1"}']);
  });

  it('tests the servers of the active project and drops an answer meant for the one before', async () => {
    const user = userEvent.setup();
    const late = held<RoutedAnswer>();
    held_.diagnose = () => late.promise;
    const { rerender } = render(<ConnectionsSection project={shop} />);
    await user.click(mcp().getByRole('button', { name: 'Test' }));
    await waitFor(() => expect(backend.requests('/api/connections/mcp/diagnose').length).toBe(1));
    expect(backend.requests('/api/connections/mcp/diagnose')[0]?.body).toBe('{"project_root":"shop"}');
    expect((mcp().getByRole('button', { name: 'Test' }) as HTMLButtonElement).disabled).toBe(true);

    rerender(<ConnectionsSection project={null} />);
    late.release({ body: { servers: [{ name: 'stale', loaded: true, tools: [1] }] } });
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(screen.queryByTestId('mcp-test-result')).toBeNull();
    expect((mcp().getByRole('button', { name: 'Test' }) as HTMLButtonElement).disabled).toBe(false);

    held_.diagnose = () => ({
      body: { servers: [{ name: 'everything', loaded: true, tools: [1, 2, 3] }, { name: 'broken', loaded: false, tools: [], error: 'spawn ENOENT' }] },
    });
    await user.click(mcp().getByRole('button', { name: 'Test' }));
    const panel = within(await screen.findByTestId('mcp-test-result'));
    expect(backend.requests('/api/connections/mcp/diagnose')[1]?.body).toBe('{}');
    expect(panel.getByText('3 tool(s)')).toBeTruthy();
    expect(panel.getByText('Failed')).toBeTruthy();
    expect(panel.getByText('spawn ENOENT')).toBeTruthy();
    expect(panel.getByText('Connection verified. API key validity is only confirmed when a tool is actually used.')).toBeTruthy();
  });

  it('disconnects an integration, removing every secret even when one removal fails', async () => {
    const user = userEvent.setup();
    held_.integrations = [
      {
        id: 'github',
        kind: 'vcs',
        display_name: 'GitHub',
        stub: false,
        connected: true,
        required_secret_names: ['GITHUB_TOKEN', 'GITHUB_APP_KEY'],
        secrets: [{ name: 'GITHUB_TOKEN', label: 'Token', stored: true, scopes_hint: 'repo' }],
      },
      { id: 'jira', kind: 'tracker', display_name: 'Jira', stub: true, connected: false, required_secret_names: [], secrets: [] },
    ];
    held_.failDelete.add('GITHUB_TOKEN');
    render(<ConnectionsSection project={null} />);
    const jira = within(await screen.findByTestId('integration-tracker-jira'));
    expect((jira.getByRole('button', { name: 'Coming soon' }) as HTMLButtonElement).disabled).toBe(true);
    expect(jira.getByText('Project tracker')).toBeTruthy();
    const github = within(screen.getByTestId('integration-vcs-github'));
    expect(github.getByText('Connected')).toBeTruthy();
    await user.click(github.getByRole('button', { name: 'Edit' }));
    expect(github.getByText('Token: repo')).toBeTruthy();
    await user.click(github.getByRole('button', { name: 'Disconnect' }));
    expect(confirm).toHaveBeenLastCalledWith('Remove all stored secrets for GitHub?');
    await waitFor(() => expect(github.queryByRole('button', { name: 'Disconnect' })).toBeNull());
    expect(backend.seen.filter((r) => r.method === 'DELETE').map((r) => r.path)).toEqual([
      '/api/orchestrator/secrets/GITHUB_TOKEN',
      '/api/orchestrator/secrets/GITHUB_APP_KEY',
    ]);
    await waitFor(() => expect(backend.requests('/api/connections/integrations', 'GET').length).toBe(2));
  });
});
