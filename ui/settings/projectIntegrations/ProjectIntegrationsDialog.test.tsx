import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ProviderCatalogue } from '../../api';
import { held, useRoutedBackend, type RoutedAnswer, type RoutedRequest } from '../../testing/heldRoutesBackend';
import { ProjectIntegrationsDialog } from './ProjectIntegrationsDialog';

const backend = useRoutedBackend();

const catalogue: ProviderCatalogue = {
  tracker: [
    {
      id: 'jira',
      display_name: 'Jira',
      description: 'Atlassian Jira Cloud',
      secrets: [
        { name: 'JIRA_TOKEN', label: 'API token', kind: 'password', required: true, scopes_hint: 'write:jira-work' },
        { name: 'JIRA_EMAIL', label: 'Account email', kind: 'text', required: false },
      ],
      config_fields: [
        { name: 'base_url', label: 'Site URL', kind: 'url', required: true, placeholder: 'https://acme.atlassian.net' },
        { name: 'project_key', label: 'Project key', required: true, help: 'The short key, e.g. SHOP' },
        { name: 'board', label: 'Board', required: false },
      ],
    },
    {
      id: 'linear',
      display_name: 'Linear',
      stub: true,
      secrets: [],
      config_fields: [{ name: 'project_key', label: 'Team key', required: true }],
    },
  ],
  vcs: [{ id: 'github', display_name: 'GitHub', secrets: [{ name: 'GITHUB_TOKEN', label: 'Token', kind: 'password', required: true }], config_fields: [] }],
  llm: [
    {
      id: 'azure-openai',
      display_name: 'Azure OpenAI',
      secrets: [],
      config_fields: [
        { name: 'deployment', label: 'Deployment', required: true },
        { name: 'api_version', label: 'API version', kind: 'select', options: ['2024-10-21', '2025-01-01'], default: '2024-10-21' },
      ],
    },
  ],
};

let stored: string[];
let log: string[];

function serve(request: RoutedRequest): RoutedAnswer | Promise<RoutedAnswer> {
  const key = `${request.method} ${request.path}`;
  if (request.method !== 'GET') log.push(`${key} ${request.body}`);
  else if (request.path === '/api/orchestrator/secrets') log.push(key);
  switch (key) {
    case 'GET /api/orchestrator/providers':
      return { body: catalogue };
    case 'GET /api/orchestrator/projects/shop/tracker':
      return { body: { provider: null, config: null } };
    case 'GET /api/orchestrator/projects/shop/vcs':
      return { status: 500, body: { detail: 'broken' } };
    case 'GET /api/orchestrator/projects/shop/llm':
      return { body: { configured: true, config: { provider: 'azure-openai', version: 2, deployment: 'prod' } } };
    case 'GET /api/orchestrator/secrets':
      return { body: stored };
    case 'POST /api/orchestrator/secrets':
      stored = [...stored, (JSON.parse(request.body) as { name: string }).name];
      return { body: {} };
    default:
      return { body: {} };
  }
}

beforeEach(() => {
  stored = ['JIRA_TOKEN'];
  log = [];
  backend.route = serve;
});
afterEach(cleanup);

const dialog = () => within(screen.getByRole('dialog'));

async function openDialog(props: { onOpenConnections?: () => void } = {}) {
  const onSaved = vi.fn();
  const onClose = vi.fn();
  render(<ProjectIntegrationsDialog slug="shop" onClose={onClose} onSaved={onSaved} {...props} />);
  await dialog().findByRole('combobox', { name: 'Provider' });
  log = [];
  return { onSaved, onClose };
}

describe('project integration dialog', { timeout: 30_000 }, () => {
  it('saves the tracker: typed secrets one by one, then the setting, then the stored names again', async () => {
    const user = userEvent.setup();
    const onOpenConnections = vi.fn();
    const { onSaved } = await openDialog({ onOpenConnections });
    expect(screen.getByRole('heading', { name: 'Project settings — shop' })).toBeTruthy();
    expect((dialog().getByRole('button', { name: 'Save' }) as HTMLButtonElement).disabled).toBe(true);

    await user.selectOptions(dialog().getByRole('combobox', { name: 'Provider' }), 'jira');
    expect(dialog().getByText('Atlassian Jira Cloud')).toBeTruthy();
    // The stored token is shown as such; only Overwrite opens a field for it.
    const box = within(dialog().getByTestId('stored-secret-JIRA_TOKEN'));
    expect(box.getByText('Stored globally')).toBeTruthy();
    expect(box.getByText('Scopes: write:jira-work')).toBeTruthy();
    await user.click(box.getByRole('button', { name: 'Manage in Connections' }));
    expect(onOpenConnections).toHaveBeenCalledTimes(1);
    await user.click(box.getByRole('button', { name: 'Overwrite' }));
    const token = dialog().getByLabelText('API token — env name JIRA_TOKEN · overwriting stored value') as HTMLInputElement;
    expect(token.type).toBe('password');
    expect(token.placeholder).toBe('•••••••• (already stored)');
    await user.type(token, ' new-token ');
    await user.type(dialog().getByLabelText('Account email — env name JIRA_EMAIL · optional'), 'ada@example.com');
    await user.type(dialog().getByRole('textbox', { name: 'Site URL' }), 'https://acme.atlassian.net');
    await user.type(dialog().getByRole('textbox', { name: 'Project key' }), 'SHOP');
    expect(dialog().getByText('The short key, e.g. SHOP')).toBeTruthy();
    await user.click(dialog().getByRole('button', { name: 'Save' }));

    expect(await dialog().findByText('tracker saved')).toBeTruthy();
    expect(log).toEqual([
      'POST /api/orchestrator/secrets {"name":"JIRA_TOKEN","value":"new-token"}',
      'POST /api/orchestrator/secrets {"name":"JIRA_EMAIL","value":"ada@example.com"}',
      'PUT /api/orchestrator/projects/shop/tracker {"provider":"jira","config":{"base_url":"https://acme.atlassian.net","project_key":"SHOP"}}',
      'GET /api/orchestrator/secrets',
    ]);
    expect(onSaved).toHaveBeenCalledTimes(1);
    // Both are stored now: the typed values are gone, each shown as stored.
    expect(dialog().getByTestId('stored-secret-JIRA_TOKEN')).toBeTruthy();
    expect(dialog().getByTestId('stored-secret-JIRA_EMAIL')).toBeTruthy();
  });

  it('keeps what was typed and shows the refusal when the save fails', async () => {
    const user = userEvent.setup();
    backend.route = (request) =>
      request.method === 'PUT' ? { status: 422, body: { detail: 'base_url is not a URL' } } : serve(request);
    const { onSaved } = await openDialog();
    await user.selectOptions(dialog().getByRole('combobox', { name: 'Provider' }), 'jira');
    await user.type(dialog().getByRole('textbox', { name: 'Site URL' }), 'acme');
    await user.click(dialog().getByRole('button', { name: 'Save' }));
    expect((await dialog().findByRole('alert')).textContent).toBe('422 Unprocessable Entity: base_url is not a URL');
    expect((dialog().getByRole('textbox', { name: 'Site URL' }) as HTMLInputElement).value).toBe('acme');
    expect(onSaved).not.toHaveBeenCalled();
  });

  it('opens each tab from what is stored and warns about preview providers', async () => {
    const user = userEvent.setup();
    await openDialog();
    await user.click(dialog().getByRole('tab', { name: 'LLM' }));
    expect((dialog().getByRole('combobox', { name: 'Provider' }) as HTMLSelectElement).value).toBe('azure-openai');
    expect((dialog().getByRole('textbox', { name: 'Deployment' }) as HTMLInputElement).value).toBe('prod');
    expect((dialog().getByRole('combobox', { name: 'API version · optional' }) as HTMLSelectElement).value).toBe('2024-10-21');
    await user.click(dialog().getByRole('button', { name: 'Save' }));
    expect(await dialog().findByText('llm saved')).toBeTruthy();
    expect(log[0]).toBe(
      'PUT /api/orchestrator/projects/shop/llm {"provider":"azure-openai","deployment":"prod","model":null,"endpoint":null,"endpoint_secret_name":null,"api_version":"2024-10-21"}',
    );

    // A tab whose setting could not be read starts empty; switching tabs clears the message.
    await user.click(dialog().getByRole('tab', { name: 'VCS' }));
    expect(dialog().queryByText('llm saved')).toBeNull();
    expect((dialog().getByRole('combobox', { name: 'Provider' }) as HTMLSelectElement).value).toBe('');

    await user.click(dialog().getByRole('tab', { name: 'Tracker' }));
    await user.selectOptions(dialog().getByRole('combobox', { name: 'Provider' }), 'jira');
    await user.type(dialog().getByRole('textbox', { name: 'Project key' }), 'SHOP');
    await user.selectOptions(dialog().getByRole('combobox', { name: 'Provider' }), 'Linear (preview)');
    expect(dialog().getByText(/This provider is a preview stub\./)).toBeTruthy();
    expect((dialog().getByRole('textbox', { name: 'Team key' }) as HTMLInputElement).value).toBe('SHOP');
  });

  it('shows a catalogue that cannot be read, and drops an answer that comes after it closed', async () => {
    backend.route = (request) =>
      request.path === '/api/orchestrator/providers' ? { status: 503, body: { detail: 'catalogue offline' } } : serve(request);
    const { unmount } = render(<ProjectIntegrationsDialog slug="shop" onClose={vi.fn()} onSaved={vi.fn()} />);
    expect(dialog().getByText('Loading providers…')).toBeTruthy();
    expect((await dialog().findByRole('alert')).textContent).toBe('Failed to load: 503 Service Unavailable: catalogue offline');
    unmount();

    const late = held<RoutedAnswer>();
    backend.route = (request) => (request.path === '/api/orchestrator/providers' ? late.promise : serve(request));
    const closed = render(<ProjectIntegrationsDialog slug="shop" onClose={vi.fn()} onSaved={vi.fn()} />);
    await waitFor(() => expect(backend.requests('/api/orchestrator/providers').length).toBe(2));
    closed.unmount();
    await waitFor(() => expect(backend.requests('/api/orchestrator/providers')[1]?.aborted).toBe(true));
    late.release({ body: catalogue });
  });
});
