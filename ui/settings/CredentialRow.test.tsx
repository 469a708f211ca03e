import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiError, type CredentialRecord } from '../api';
import { CredentialList } from './CredentialList';
import { isModelCredential, usedByText } from './credentialRules';

afterEach(cleanup);

const record = (name: string, extra: Partial<CredentialRecord> = {}): CredentialRecord => ({
  name,
  label: name.toLowerCase(),
  stored: false,
  providers: [],
  kind: 'password',
  ...extra,
});

const anthropic = record('ANTHROPIC_API_KEY', { label: 'Anthropic API key', providers: [{ display_name: 'Anthropic (Claude)', kind: 'llm' }] });
const endpoint = record('AZURE_OPENAI_ENDPOINT', { kind: 'url', providers: [{ display_name: 'Azure OpenAI', kind: 'llm' }] });
const github = record('GITHUB_TOKEN', {
  kind: 'token',
  stored: true,
  scopes_hint: 'repo, read:org',
  providers: [
    { display_name: 'GitHub', kind: 'vcs' },
    { display_name: 'GitHub Issues', kind: 'tracker' },
  ],
});
const custom = record('MY_OWN_TOKEN', { stored: true });

/** A backend of credentials held in memory, with the calls it saw. */
function fakeBackend(initial: CredentialRecord[]) {
  let records = initial;
  const calls: string[] = [];
  let failNext: Error | null = null;
  return {
    calls,
    failWith: (error: Error) => (failNext = error),
    load: async () => ({ credentials: records }),
    secrets: {
      async store(name: string, value: string) {
        calls.push(`store ${name}=${value}`);
        if (failNext) throw failNext;
        records = records.map((r) => (r.name === name ? { ...r, stored: true } : r));
      },
      async remove(name: string) {
        calls.push(`remove ${name}`);
        if (failNext) throw failNext;
        records = records.map((r) => (r.name === name ? { ...r, stored: false } : r));
      },
    },
  };
}

describe('credential rules', () => {
  it.each([
    [anthropic, true],
    [endpoint, true],
    [record('AZURE_OPENAI_API_KEY'), true],
    [record('SOME_KEY', { providers: [{ display_name: 'Local model', kind: 'llm' }] }), true],
    [github, false],
    [custom, false],
  ])('%s belongs to Models: %s', (credential, expected) => {
    expect(isModelCredential(credential)).toBe(expected);
  });

  it('names the providers, or "reserved" when none uses it', () => {
    expect(usedByText(github, 'reserved')).toBe('GitHub, GitHub Issues');
    expect(usedByText(custom, 'reserved')).toBe('reserved');
  });
});

describe('CredentialList and CredentialRow', { timeout: 60_000 }, () => {
  it('shows each row collapsed with its status, name and users', async () => {
    const backend = fakeBackend([github, custom]);
    render(<CredentialList include={() => true} load={backend.load} secrets={backend.secrets} />);
    const row = await screen.findByTestId('credential-MY_OWN_TOKEN');
    expect(row.textContent).toContain('MY_OWN_TOKEN · Used by: reserved');
    expect(within(row).getByRole('img', { name: 'Stored' }).getAttribute('title')).toBe('Stored');
    expect(within(screen.getByTestId('credential-GITHUB_TOKEN')).getByText('Stored')).toBeTruthy();
    expect(within(row).getByRole('button', { name: 'Edit MY_OWN_TOKEN' }).getAttribute('title')).toBe('Edit');
  });

  it('edits one row at a time; Enter stores the trimmed value and the list is read again', async () => {
    const user = userEvent.setup();
    const backend = fakeBackend([anthropic, github]);
    render(<CredentialList include={() => true} load={backend.load} secrets={backend.secrets} />);
    await user.click(await screen.findByRole('button', { name: 'Edit ANTHROPIC_API_KEY' }));
    const input = screen.getByLabelText('Paste value for ANTHROPIC_API_KEY') as HTMLInputElement;
    expect(input.type).toBe('password');
    expect(input.placeholder).toBe('Paste your token / API key…');
    expect(document.activeElement).toBe(input);

    // Opening another row closes the first.
    await user.click(screen.getByRole('button', { name: 'Edit GITHUB_TOKEN' }));
    expect(screen.queryByLabelText('Paste value for ANTHROPIC_API_KEY')).toBeNull();
    expect(screen.getByText('Scopes: repo, read:org')).toBeTruthy();
    expect((screen.getByLabelText('Paste value for GITHUB_TOKEN') as HTMLInputElement).placeholder).toBe('•••••••• (overwrite to change)');

    await user.click(screen.getByRole('button', { name: 'Edit ANTHROPIC_API_KEY' }));
    const again = screen.getByLabelText('Paste value for ANTHROPIC_API_KEY');
    await user.keyboard('{Enter}');
    expect(backend.calls).toEqual([]); // nothing typed: nothing sent
    await user.type(again, '  sk-ant-123  {Enter}');
    expect(backend.calls).toEqual(['store ANTHROPIC_API_KEY=sk-ant-123']);
    await waitFor(() => expect(screen.queryByLabelText('Paste value for ANTHROPIC_API_KEY')).toBeNull());
    await waitFor(() => expect(within(screen.getByTestId('credential-ANTHROPIC_API_KEY')).getByText('Stored')).toBeTruthy());
  });

  it('Escape cancels without sending; a value in clear for non-secret kinds', async () => {
    const user = userEvent.setup();
    const backend = fakeBackend([endpoint]);
    const onWindowKey = vi.fn();
    document.addEventListener('keydown', onWindowKey);
    render(<CredentialList include={() => true} load={backend.load} secrets={backend.secrets} />);
    await user.click(await screen.findByRole('button', { name: 'Edit AZURE_OPENAI_ENDPOINT' }));
    const input = screen.getByLabelText('Paste value for AZURE_OPENAI_ENDPOINT') as HTMLInputElement;
    expect(input.type).toBe('text');
    await user.type(input, 'https://x{Escape}');
    expect(screen.queryByLabelText('Paste value for AZURE_OPENAI_ENDPOINT')).toBeNull();
    expect(backend.calls).toEqual([]);
    // The row's Escape does not also close the window.
    expect(onWindowKey.mock.calls.some(([event]) => (event as KeyboardEvent).key === 'Escape')).toBe(false);
    document.removeEventListener('keydown', onWindowKey);
  });

  it('asks before removing, and a failure stays in the row with its text', async () => {
    const user = userEvent.setup();
    const backend = fakeBackend([github]);
    const confirm = vi.fn().mockReturnValueOnce(false).mockReturnValue(true);
    render(<CredentialList include={() => true} load={backend.load} secrets={backend.secrets} confirm={confirm} />);
    await user.click(await screen.findByRole('button', { name: 'Edit GITHUB_TOKEN' }));
    const remove = screen.getByRole('button', { name: 'Remove stored value for GITHUB_TOKEN' });
    await user.click(remove);
    expect(confirm).toHaveBeenCalledWith('Remove the stored value for GITHUB_TOKEN?');
    expect(backend.calls).toEqual([]);

    backend.failWith(new ApiError(503, 'Service Unavailable', { detail: 'secret store unavailable' }));
    await user.click(remove);
    expect(await screen.findByRole('alert')).toHaveProperty('textContent', '503 Service Unavailable: secret store unavailable');
    expect(screen.getByLabelText('Paste value for GITHUB_TOKEN')).toBeTruthy();
    expect(backend.calls).toEqual(['remove GITHUB_TOKEN']);
  });

  it('shows the list failure, the empty hint and the loading text', async () => {
    const { unmount } = render(<CredentialList include={() => true} load={() => new Promise(() => {})} />);
    expect(screen.getByText('Loading credentials…')).toBeTruthy();
    unmount();
    render(<CredentialList include={() => false} load={async () => ({ credentials: [github] })} />);
    expect(await screen.findByText('No credentials are configured for the providers in this build.')).toBeTruthy();
    cleanup();
    render(<CredentialList include={() => true} load={() => Promise.reject(new Error('backend unreachable'))} />);
    expect((await screen.findByRole('alert')).textContent).toBe('backend unreachable');
  });
});
