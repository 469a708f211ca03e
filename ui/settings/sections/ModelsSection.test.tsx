import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiError, type AgentSettings, type AgentSettingsUpdate } from '../../api';
import type { AgentSettingsClient } from '../agentSettingsClient';
import ContextSection from './ContextSection';
import ModelsSection from './ModelsSection';

vi.mock('../../api/connectionsApi', () => ({ connectionsApi: { credentials: async () => ({ credentials: [] }) } }));

afterEach(cleanup);

function settingsClient(stored: AgentSettings, failSave?: Error) {
  const sent: AgentSettingsUpdate[] = [];
  const client: AgentSettingsClient = {
    read: async () => stored,
    save: async (update) => {
      sent.push(update);
      if (failSave) throw failSave;
      return {};
    },
  };
  return { client, sent };
}

const mainModel = () => screen.getByRole('combobox', { name: /Main model/ }) as HTMLSelectElement;
const provider = () => screen.getByRole('combobox', { name: 'Provider' }) as HTMLSelectElement;

describe('Models section', { timeout: 60_000 }, () => {
  it('opens a stored id outside the catalog in custom entry, and typing a catalog id leaves it', async () => {
    const user = userEvent.setup();
    const { client, sent } = settingsClient({ provider: 'azure-openai', env_overrides: { KESTROVA_AZURE_OPENAI_DEPLOYMENT: 'my-deployment-7' } });
    render(<ModelsSection settings={client} />);
    const custom = (await screen.findByRole('textbox', { name: 'Other… (custom id / deployment)' })) as HTMLInputElement;
    expect(custom.value).toBe('my-deployment-7');
    expect(provider().value).toBe('azure-openai');

    await user.clear(custom);
    await user.type(custom, 'gpt-4o');
    expect(screen.queryByRole('textbox', { name: 'Other… (custom id / deployment)' })).toBeNull();
    expect(mainModel().value).toBe('gpt-4o');

    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(sent).toEqual([{ provider: 'azure-openai', model: 'gpt-4o', summary_model: '', embeddings_model: '' }]);
    expect(await screen.findByText('Saved')).toBeTruthy();
    // Any edit hides "Saved".
    await user.type(screen.getByRole('combobox', { name: /Summary model/ }), 'a');
    expect(screen.queryByText('Saved')).toBeNull();
  });

  it('switches provider by the catalog rule, shows the description, and "Other…" starts an empty, focused custom id', async () => {
    const user = userEvent.setup();
    const { client, sent } = settingsClient({ provider: 'anthropic', env_overrides: { KESTROVA_ANTHROPIC_MODEL: 'claude-haiku-4-5' } });
    render(<ModelsSection settings={client} />);
    await act(async () => {});
    expect(mainModel().value).toBe('claude-haiku-4-5');
    expect(screen.getByText(/Fastest, near-frontier/)).toBeTruthy();

    await user.selectOptions(provider(), 'openai');
    expect(mainModel().value).toBe('gpt-5.5');

    await user.selectOptions(mainModel(), 'Other… (custom id / deployment)');
    const custom = screen.getByRole('textbox', { name: 'Other… (custom id / deployment)' }) as HTMLInputElement;
    expect(custom.value).toBe('');
    expect(custom.placeholder).toBe('gpt-5.5');
    expect(document.activeElement).toBe(custom);

    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(sent[0]).toEqual({ provider: 'openai', summary_model: '', embeddings_model: '' });
  });

  it('keeps the input and shows the error when the save fails', async () => {
    const user = userEvent.setup();
    const { client } = settingsClient({}, new ApiError(422, 'Unprocessable Entity', { detail: 'model must be one line of at most 200 characters' }));
    render(<ModelsSection settings={client} />);
    await act(async () => {});
    await user.type(screen.getByRole('combobox', { name: /Embeddings model/ }), 'openai:text-embedding-3-small');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect((await screen.findByRole('alert')).textContent).toBe('422 Unprocessable Entity: model must be one line of at most 200 characters');
    expect((screen.getByRole('combobox', { name: /Embeddings model/ }) as HTMLInputElement).value).toBe('openai:text-embedding-3-small');
  });
});

describe('Context section', { timeout: 60_000 }, () => {
  it('sends 0 for cleared fields and the typed number otherwise', async () => {
    const user = userEvent.setup();
    const { client, sent } = settingsClient({
      provider: 'openai',
      env_overrides: { KESTROVA_COMPACTION_TRIGGER_TOKENS: '120000', KESTROVA_TRIM_MAX_TOKENS: '60000' },
    });
    render(<ContextSection settings={client} />);
    const compaction = (await screen.findByDisplayValue('120000')) as HTMLInputElement;
    const trim = screen.getByDisplayValue('60000');
    await user.clear(compaction);
    await user.clear(trim);
    await user.click(screen.getByRole('button', { name: 'Save' }));
    await user.type(compaction, '20000');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(sent).toEqual([
      { provider: 'openai', compaction_trigger_tokens: 0, trim_max_tokens: 0 },
      { provider: 'openai', compaction_trigger_tokens: 20000, trim_max_tokens: 0 },
    ]);
  });
});
