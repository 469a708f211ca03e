// The project flows through the root: sidebar, home screen, start chooser and
// deletion, against a fetch that answers like the backend's project endpoints.

import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import type { ProjectRecord } from '../api';
import { preloadConversationView } from '../conversation';
import { APP_CONTROL_DEFAULTS } from './appControl';
import { AppRoot } from './AppRoot';
import { FIRST_RUN_KEY } from './firstRun';

// The pane is a lazy chunk; compiling it on first use would eat the screens' waiting time.
beforeAll(async () => {
  await preloadConversationView();
}, 60_000);

let registry: ProjectRecord[];

function backendFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  const url = new URL(String(input));
  const json = (body: unknown) => Promise.resolve(new Response(JSON.stringify(body), { headers: { 'Content-Type': 'application/json' } }));
  if (url.pathname === '/api/orchestrator/projects' && (init?.method ?? 'GET') === 'GET') return json(registry);
  const one = /^\/api\/orchestrator\/projects\/([^/]+)(\/status)?$/.exec(url.pathname);
  if (one?.[2]) return json({ project: { updated_at: new Date(Date.now() - 3 * 3600_000).toISOString() } });
  if (one && init?.method === 'DELETE') {
    registry = registry.filter((p) => p.slug !== one[1]);
    return json({ ok: true });
  }
  if (url.pathname === '/api/orchestrator/providers') return json(catalogue);
  if (url.pathname === '/api/orchestrator/secrets' && (init?.method ?? 'GET') === 'GET') return json(['GITHUB_TOKEN']);
  if (/^\/api\/orchestrator\/projects\/shop\/(tracker|vcs|llm)$/.test(url.pathname)) return json({});
  return Promise.reject(new TypeError('Failed to fetch'));
}

const catalogue = {
  tracker: [
    {
      id: 'github-projects',
      display_name: 'GitHub Projects',
      secrets: [{ name: 'GITHUB_TOKEN', label: 'Token', kind: 'password', required: true }],
      config_fields: [{ name: 'owner', label: 'Owner', required: true }],
    },
  ],
  vcs: [],
  llm: [],
};

beforeEach(() => {
  registry = [
    { slug: 'shop', name: 'Shop', local_path: '/p/shop', status: 'prd', preset: 'nodejs-saas' },
    { slug: 'blog', name: 'Blog', local_path: '/p/blog' },
  ];
  localStorage.setItem(FIRST_RUN_KEY, JSON.stringify({ tourSeen: true, consentGiven: true, permissionsSeen: true }));
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  vi.stubGlobal('fetch', vi.fn(backendFetch));
});
afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.unstubAllGlobals();
});

const auth = { status: vi.fn(async () => ({ signed_in: true, user: { user_id: 'u1', email: 'ada@example.com', display_name: 'Ada', roles: [] } })) };

it('opens, deletes and starts projects through the sidebar and home screen', async () => {
  const user = userEvent.setup();
  render(<AppRoot auth={auth} fetchAppControl={async () => ({ ...APP_CONTROL_DEFAULTS })} />);
  const home = await screen.findByTestId('home-screen');
  await within(home).findByText('PRD');
  expect(await within(home).findAllByText('3h ago')).toHaveLength(2);

  const projects = screen.getByRole('navigation', { name: 'Projects' });
  await user.click(within(projects).getByRole('button', { name: /^Shop/ }));
  expect((await screen.findByTestId('conversation-view')).getAttribute('aria-label')).toBe('Shop');

  // Deleting the active project returns to the home screen with the reloaded list.
  await user.click(within(projects).getByRole('button', { name: 'Delete Shop' }));
  await user.type(screen.getByPlaceholderText('Shop'), 'Shop');
  await user.click(screen.getByRole('button', { name: 'Delete project' }));
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  await screen.findByTestId('home-screen');
  await waitFor(() => expect(within(projects).queryByRole('button', { name: /^Shop/ })).toBeNull());

  // The add card after the remaining project's card.
  await user.click(within(screen.getByTestId('home-screen')).getAllByRole('button', { name: 'Start a project' }).at(-1)!);
  await user.click(screen.getByRole('button', { name: /From scratch/ }));
  const dialog = screen.getByRole('dialog', { name: 'Start a new project' });
  await user.click(within(dialog).getByRole('button', { name: 'Close' }));
  expect(screen.queryByRole('dialog')).toBeNull();
});

it('an active project that leaves the list gives way to the home screen', { timeout: 30000 }, async () => {
  const user = userEvent.setup();
  render(<AppRoot auth={auth} fetchAppControl={async () => ({ ...APP_CONTROL_DEFAULTS })} />);
  await screen.findByTestId('home-screen');
  const projects = screen.getByRole('navigation', { name: 'Projects' });
  await user.click(within(projects).getByRole('button', { name: /^Shop/ }));
  // The pane is loaded on first use.
  await screen.findByTestId('conversation-view', {}, { timeout: 15000 });

  // Removed elsewhere; the next reload (here after deleting Blog) no longer lists it.
  registry = registry.filter((p) => p.slug !== 'shop');
  await user.click(within(projects).getByRole('button', { name: 'Delete Blog' }));
  await user.type(screen.getByPlaceholderText('Blog'), 'Blog');
  await user.click(screen.getByRole('button', { name: 'Delete project' }));
  await screen.findByTestId('home-screen', {}, { timeout: 15000 });
  expect(screen.queryByTestId('conversation-view')).toBeNull();
  expect(within(screen.getByRole('navigation', { name: 'Quick actions' })).getByRole('button', { name: 'Home' }).className).toContain('side-row--active');
});

it("opens the project's integration settings from the rail's gear, saves, and leaves for Connections", { timeout: 30000 }, async () => {
  const user = userEvent.setup();
  render(<AppRoot auth={auth} fetchAppControl={async () => ({ ...APP_CONTROL_DEFAULTS })} />);
  const projects = await screen.findByRole('navigation', { name: 'Projects' });
  await user.click(await within(projects).findByRole('button', { name: /^Shop/ }));
  await screen.findByTestId('conversation-view');

  await user.click(screen.getByRole('button', { name: 'Project settings' }));
  const dialog = await screen.findByRole('dialog', { name: 'Project settings — shop' });
  await user.selectOptions(await within(dialog).findByRole('combobox', { name: 'Provider' }), 'github-projects');
  await user.type(within(dialog).getByRole('textbox', { name: 'Owner' }), 'acme');
  const listReads = () => vi.mocked(fetch).mock.calls.filter(([input, init]) => String(input).endsWith('/api/orchestrator/projects') && !init?.method).length;
  const before = listReads();
  await user.click(within(dialog).getByRole('button', { name: 'Save' }));
  await within(dialog).findByText('tracker saved');
  // Saved: the application reads its project list again.
  await waitFor(() => expect(listReads()).toBeGreaterThan(before));

  await user.click(within(dialog).getByRole('button', { name: 'Manage in Connections' }));
  expect(screen.queryByRole('dialog')).toBeNull();
  expect(await screen.findByTestId('settings-section-connections')).toBeTruthy();
});
