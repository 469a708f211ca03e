import { cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useRoutedBackend } from '../../testing/heldRoutesBackend';
import { SecretEntryRow } from './SecretEntryRow';

const backend = useRoutedBackend();
afterEach(cleanup);

const field = (name: string) => screen.queryByLabelText(`Paste value for ${name}`) as HTMLInputElement | null;
const stores = () => backend.requests('/api/orchestrator/secrets', 'POST').map((request) => JSON.parse(request.body) as unknown);

describe('SecretEntryRow', { timeout: 30_000 }, () => {
  it('starts in entry mode when nothing is stored; Enter stores the trimmed value and leaves entry mode', async () => {
    backend.route = () => ({ body: {} });
    const user = userEvent.setup();
    const onSaved = vi.fn();
    render(<SecretEntryRow name="GITHUB_TOKEN" stored={false} onSaved={onSaved} />);
    expect(screen.getByText('Missing in Connections → Credentials')).toBeTruthy();
    const input = field('GITHUB_TOKEN') as HTMLInputElement;
    expect(input.type).toBe('password');
    expect(input.placeholder).toBe('Paste your token / API key…');
    const save = screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement;
    // No cancel without a stored value; nothing to save while the text is blank.
    expect(screen.queryByRole('button', { name: 'Cancel' })).toBeNull();
    await user.type(input, '   ');
    expect(save.disabled).toBe(true);
    await user.keyboard('{Enter}');
    expect(stores()).toEqual([]);

    await user.type(input, ' ghp_abc  {Enter}');
    await waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1));
    expect(stores()).toEqual([{ name: 'GITHUB_TOKEN', value: 'ghp_abc' }]);
    expect(field('GITHUB_TOKEN')).toBeNull();
    expect(screen.getByRole('button', { name: 'Edit GITHUB_TOKEN' })).toBeTruthy();
  });

  it('Escape empties the field and leaves entry mode without closing what holds it', async () => {
    const user = userEvent.setup();
    const onWindowKey = vi.fn();
    document.addEventListener('keydown', onWindowKey);
    render(<SecretEntryRow name="API_KEY" stored onSaved={vi.fn()} />);
    expect(screen.getByText('Stored')).toBeTruthy();
    expect(field('API_KEY')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Edit API_KEY' }));
    const input = field('API_KEY') as HTMLInputElement;
    expect(document.activeElement).toBe(input);
    expect(input.placeholder).toBe('•••••••• (overwrite to change)');
    await user.type(input, 'half-typed{Escape}');
    expect(field('API_KEY')).toBeNull();
    expect(onWindowKey.mock.calls.some(([event]) => (event as KeyboardEvent).key === 'Escape')).toBe(false);
    document.removeEventListener('keydown', onWindowKey);

    await user.click(screen.getByRole('button', { name: 'Edit API_KEY' }));
    expect(field('API_KEY')?.value).toBe('');
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(field('API_KEY')).toBeNull();
    expect(stores()).toEqual([]);
  });

  it('keeps entry mode and the typed value with the error text when storing fails', async () => {
    backend.route = () => ({ status: 503, body: { detail: 'secret store unavailable' } });
    const user = userEvent.setup();
    const onSaved = vi.fn();
    render(<SecretEntryRow name="API_KEY" stored startInEntry onSaved={onSaved} />);
    const input = field('API_KEY') as HTMLInputElement;
    await user.type(input, 'sk-1');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect((await screen.findByRole('alert')).textContent).toBe('503 Service Unavailable: secret store unavailable');
    expect(field('API_KEY')?.value).toBe('sk-1');
    expect(onSaved).not.toHaveBeenCalled();
  });
});
