import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { SettingsWindow, type SettingsWindowProps } from './SettingsWindow';

vi.mock('../api/connectionsApi', () => ({
  connectionsApi: {
    credentials: async () => ({ credentials: [], stored_names: [] }),
    integrations: async () => ({ integrations: [] }),
    mcpServers: async () => ({ servers: [] }),
  },
}));

afterEach(cleanup);

// Sections load on first showing, which takes a while on a busy machine.
const LAZY = { timeout: 15_000 };

function open(overrides: Partial<SettingsWindowProps> = {}) {
  const onClose = vi.fn();
  render(
    <SettingsWindow
      section="connections"
      project={null}
      userRoles={[]}
      userId={null}
      onClose={onClose}
      onSignedOut={() => {}}
      onSignedIn={() => {}}
      onRolesChanged={() => {}}
      clients={{ settings: { read: async () => ({}), save: async () => ({}) } }}
      {...overrides}
    />,
  );
  return onClose;
}

const item = (name: string) => screen.getByRole('button', { name });

describe('Settings window', { timeout: 60_000 }, () => {
  it('opens on the section asked for, marks it, and shows another when chosen', async () => {
    const user = userEvent.setup();
    open({ section: 'models' });
    expect(item('Models').getAttribute('aria-current')).toBe('page');
    expect(await screen.findByRole('heading', { name: 'Models' }, LAZY)).toBeTruthy();
    await user.click(item('Editor'));
    expect(item('Editor').getAttribute('aria-current')).toBe('page');
    expect(item('Models').getAttribute('aria-current')).toBeNull();
    expect(await screen.findByText('Coming soon.', undefined, LAZY)).toBeTruthy();
    expect(screen.getByText('This section is being updated. The relevant controls are still accessible from the main app.')).toBeTruthy();
  });

  it('lists the groups in order with their sections', () => {
    open();
    const nav = screen.getByRole('navigation');
    expect([...nav.querySelectorAll('.settings-nav__group-label')].map((n) => n.textContent)).toEqual(['General', 'Agent', 'System']);
    expect([...nav.querySelectorAll('[data-section]')].map((n) => n.textContent)).toEqual([
      'Account', 'Team', 'Appearance', 'Language', 'Security', 'Models', 'Context', 'Connections', 'Editor', 'Support', 'About',
    ]);
  });

  it('search dims every section but the matching ones, keeps them clickable, and does not change the shown one', async () => {
    const user = userEvent.setup();
    open();
    const search = screen.getByPlaceholderText('Search settings…');
    expect(screen.getByText('⌘K')).toBeTruthy();
    await user.type(search, 'lang');
    const dimmed = [...document.querySelectorAll('[data-dimmed]')].map((n) => n.textContent);
    expect(dimmed).toHaveLength(10);
    expect(dimmed).not.toContain('Language');
    expect(item('Connections').getAttribute('aria-current')).toBe('page');
    await user.click(item('About'));
    expect(item('About').getAttribute('aria-current')).toBe('page');
  });

  it.each([
    ['Escape', async (user: ReturnType<typeof userEvent.setup>) => user.keyboard('{Escape}')],
    ['Back', async (user: ReturnType<typeof userEvent.setup>) => user.click(item('Back'))],
    ['Close', async (user: ReturnType<typeof userEvent.setup>) => user.click(item('Close settings'))],
  ])('%s closes the window', async (_name, act) => {
    const user = userEvent.setup();
    const onClose = open();
    await act(user);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('mounts the Team slot, Account and Support sections', async () => {
    const user = userEvent.setup();
    open({ section: 'team' });
    expect(await screen.findByRole('heading', { name: 'Team' }, LAZY)).toBeTruthy();
    await user.click(item('Support'));
    expect(await screen.findByRole('heading', { name: 'Support' }, LAZY)).toBeTruthy();
    await act(async () => {});
  });
});
