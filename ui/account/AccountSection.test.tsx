import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTelemetryEnabledForTests } from '../telemetry';
import { clients, resetClients } from '../testing/telemetryClients';
import { AccountSection } from './AccountSection';
import { createPreferencesStore } from './preferencesStore';
import { useRoutedBackend } from '../testing/routedBackend';
import { ANA, NOBODY, scriptedClient } from '../testing/scriptedAuthClient';
import type { AuthStatus } from './types';

vi.mock('../telemetry/clients', () => import('../testing/telemetryClients'));

const backend = useRoutedBackend();

beforeEach(() => {
  vi.stubEnv('KESTROVA_OFFLINE', '');
  vi.stubEnv('KESTROVA_POSTHOG_KEY', 'phc_test_key');
  setTelemetryEnabledForTests(true);
  resetClients();
  backend.on('GET', '/api/account/preferences', { body: {} });
});

afterEach(() => {
  cleanup();
  vi.unstubAllEnvs();
});

function renderSection(props: { onSignedOut?: () => void; onSignedIn?: (status: AuthStatus) => void } = {}) {
  const client = scriptedClient();
  render(
    <AccountSection
      onSignedOut={props.onSignedOut ?? (() => {})}
      onSignedIn={props.onSignedIn}
      client={client}
      preferences={createPreferencesStore({ store: () => null })}
    />,
  );
  return client;
}

const subtitle = () => screen.getByRole('heading', { name: 'Account' }).nextElementSibling?.textContent;

describe('AccountSection', () => {
  it('shows "…" and a spinner while reading, then the signed-in user', async () => {
    const client = renderSection();
    expect(subtitle()).toBe('…');
    expect(document.querySelector('[aria-busy="true"] .account-spinner')).not.toBeNull();

    await act(async () => client.answerStatus(ANA));
    expect(subtitle()).toBe('Signed in as ana@example.com');
    expect(screen.getByText('Ana Ruiz')).toBeTruthy();
    expect(screen.getByText('ana@example.com · developer, admin')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Preferences' })).toBeTruthy();
    expect(screen.getByText('These follow your account across machines.')).toBeTruthy();
  });

  it('falls back to the email as name and leaves out empty roles', async () => {
    const client = renderSection();
    await act(async () =>
      client.answerStatus({ signed_in: true, user: { user_id: 'u-2', email: 'bo@x.dev', display_name: '', roles: [] } }),
    );
    const row = screen.getByRole('button', { name: 'Sign out' }).closest('.account-row') as HTMLElement;
    expect(within(row).getAllByText('bo@x.dev')).toHaveLength(2);
    expect(row.textContent).not.toContain('·');
  });

  it.each([
    ['answers signed out', NOBODY],
    ['fails', new Error('fetch failed')],
  ])('when the status %s, offers the provider buttons under the sign-in hint', async (_case, outcome) => {
    const client = renderSection();
    await act(async () => client.answerStatus(outcome));
    expect(subtitle()).toBe('Sign in with GitHub or Google to keep your preferences across machines.');
    expect(screen.getByRole('button', { name: 'Continue with GitHub' })).toBeTruthy();
  });

  it('signs out even when the backend fails, records signed_out, re-reads the status and tells the application', async () => {
    const user = userEvent.setup();
    const onSignedOut = vi.fn();
    const client = renderSection({ onSignedOut });
    await act(async () => client.answerStatus(ANA));

    const signOut = screen.getByRole('button', { name: 'Sign out' }) as HTMLButtonElement;
    await user.click(signOut);
    expect(signOut.disabled).toBe(true);
    expect(signOut.querySelector('.account-spinner')).not.toBeNull();

    await act(async () => client.answerSignOut(new Error('500 Internal Server Error: boom')));
    expect(client.pending().status).toBe(1);
    await act(async () => client.answerStatus(new Error('fetch failed')));

    expect(onSignedOut).toHaveBeenCalledOnce();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByRole('button', { name: 'Continue with Google' })).toBeTruthy();
    await backend.whenIdle();
    expect(clients.events).toEqual([{ name: 'signed_out', properties: {} }]);
  });

  it('signs in from the section: opening line, failure with "Try again", then the returned status', async () => {
    const user = userEvent.setup();
    const onSignedIn = vi.fn();
    const client = renderSection({ onSignedIn });
    await act(async () => client.answerStatus(NOBODY));

    await user.click(screen.getByRole('button', { name: 'Continue with GitHub' }));
    expect(screen.getByRole('status').textContent).toBe('Opening browser… finish sign-in there to come back here.');
    await act(async () => client.answerSignIn(new Error('request timed out after 5000 ms')));
    expect(screen.getByRole('alert').textContent).toBe('request timed out after 5000 ms');
    await user.click(screen.getByRole('button', { name: 'Try again' }));

    // An attempt that ends signed out just leaves the buttons.
    await user.click(screen.getByRole('button', { name: 'Continue with Google' }));
    await act(async () => client.answerSignIn(NOBODY));
    expect(screen.queryByRole('alert')).toBeNull();
    expect((screen.getByRole('button', { name: 'Continue with Google' }) as HTMLButtonElement).disabled).toBe(false);

    await user.click(screen.getByRole('button', { name: 'Continue with Google' }));
    await act(async () => client.answerSignIn(ANA));
    expect(subtitle()).toBe('Signed in as ana@example.com');
    expect(onSignedIn).toHaveBeenCalledExactlyOnceWith(ANA);
  });
});
