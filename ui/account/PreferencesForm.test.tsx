import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { applyLanguage, currentUiLanguage } from '../i18n';
import { isTelemetryEnabled, setTelemetryEnabledForTests } from '../telemetry';
import type { KeyValueStore } from '../shared';
import { PreferencesForm } from './PreferencesForm';
import { createPreferencesStore, PREFERENCES_STORAGE_KEY, type PreferencesStore } from './preferencesStore';
import { useRoutedBackend } from '../testing/routedBackend';

const backend = useRoutedBackend();
const PATH = '/api/account/preferences';
const CACHED = { telemetry_opt_in: true, language: 'en', display_name_override: 'Ana', updated_at: null };

let data: Record<string, string>;
const memory: KeyValueStore = { getItem: (key) => data[key] ?? null, setItem: (key, value) => void (data[key] = value) };

beforeEach(() => {
  data = { [PREFERENCES_STORAGE_KEY]: JSON.stringify(CACHED) };
  vi.stubEnv('KESTROVA_OFFLINE', '');
  setTelemetryEnabledForTests(true);
});

afterEach(() => {
  cleanup();
  vi.unstubAllEnvs();
  setTelemetryEnabledForTests(true);
  applyLanguage('en');
});

const checkbox = () => screen.getByRole('checkbox', { name: 'Send anonymous usage and crash reports' }) as HTMLInputElement;
const picker = () => screen.getByRole('combobox') as HTMLSelectElement;
const nameField = () => screen.getByPlaceholderText('Leave blank to use your account name') as HTMLInputElement;
const controls = () => [checkbox(), picker(), nameField()];
const puts = () => backend.requests('PUT', PATH).map((r) => r.body);

/** Renders the form once its load has settled. */
async function renderLoaded(store: PreferencesStore = createPreferencesStore({ store: () => memory })) {
  backend.on('GET', PATH, { body: CACHED });
  render(<PreferencesForm store={store} />);
  await screen.findByDisplayValue('Ana');
  await act(() => backend.whenIdle());
}

describe('PreferencesForm', () => {
  it('shows the cache at once with "Loading…", then the loaded preferences', async () => {
    backend.on('GET', PATH, 'hang');
    render(<PreferencesForm store={createPreferencesStore({ store: () => memory })} />);
    expect(nameField().value).toBe('Ana');
    expect(screen.getByText('Loading…')).toBeTruthy();
    expect(screen.getByText('Honors KESTROVA_TELEMETRY=off and the global opt-out switch.')).toBeTruthy();
    expect([...picker().options].map((o) => o.text)).toEqual(['English', 'Español']);
    cleanup();

    backend.on('GET', PATH, { body: { telemetry_opt_in: false, language: 'fr', display_name_override: 'Bea' } });
    render(<PreferencesForm store={createPreferencesStore({ store: () => memory })} />);
    await screen.findByDisplayValue('Bea');
    expect(screen.queryByText('Loading…')).toBeNull();
    expect([checkbox().checked, picker().value]).toEqual([false, 'en']);
  });

  it('turns telemetry off at once, saves it with every control disabled, then shows the reply', async () => {
    const user = userEvent.setup();
    await renderLoaded();
    backend.on('PUT', PATH, () => 'hang');
    await user.click(checkbox());

    expect(isTelemetryEnabled()).toBe(false);
    expect(checkbox().checked).toBe(false);
    expect(controls().map((c) => c.disabled)).toEqual([true, true, true]);
    await act(() => backend.whenIdle());
    expect(puts()).toEqual([{ telemetry_opt_in: false }]);
  });

  it('after a refusal keeps the local change and asks to try again', async () => {
    const user = userEvent.setup();
    await renderLoaded();
    backend.on('PUT', PATH, { status: 400, body: 'bad value' });
    await user.click(checkbox());

    expect((await screen.findByRole('alert')).textContent).toBe('Could not save preferences. Try again.');
    expect([checkbox().checked, isTelemetryEnabled()]).toEqual([false, false]);
    expect(controls().map((c) => c.disabled)).toEqual([false, false, false]);
  });

  it('shows the text of any other save error', async () => {
    const user = userEvent.setup();
    const real = createPreferencesStore({ store: () => memory });
    await renderLoaded({ ...real, save: async () => Promise.reject(new Error('disk full')) });
    await user.click(checkbox());
    expect((await screen.findByRole('alert')).textContent).toBe('disk full');
    expect(checkbox().checked).toBe(false);
  });

  it('with the backend stopped, a language change switches the interface and shows no error', async () => {
    const user = userEvent.setup();
    await renderLoaded();
    backend.on('PUT', PATH, 'drop');
    await user.selectOptions(picker(), 'es');
    await act(() => backend.whenIdle());

    expect(currentUiLanguage()).toBe('es');
    expect(screen.getByText('Idioma')).toBeTruthy();
    expect(picker().value).toBe('es');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each([
    ['cleared', '', [{ display_name_override: null }]],
    ['padded', '  Bea  ', [{ display_name_override: 'Bea' }]],
    ['left as it was', 'Ana', []],
    ['the same after trimming', ' Ana ', []],
  ])('saves the display name on leaving the field when %s', async (_case, typed, expected) => {
    const user = userEvent.setup();
    await renderLoaded();
    backend.on('PUT', PATH, (request) => ({ body: { ...CACHED, ...(request.body as object) } }));
    await user.clear(nameField());
    if (typed) await user.type(nameField(), typed);
    await user.tab();
    await act(() => backend.whenIdle());
    expect(puts()).toEqual(expected);
  });
});
