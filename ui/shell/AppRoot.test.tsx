import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AuthStatus } from '../account';
import { preloadConversationView } from '../conversation';
import { APP_CONTROL_DEFAULTS } from './appControl';
import { AppRoot } from './AppRoot';
import type { HostRuntime } from '../shared';
import { FIRST_RUN_KEY } from './firstRun';

// The pane is a lazy chunk; compiling it on first use would eat the screens' waiting time.
beforeAll(async () => {
  await preloadConversationView();
}, 60_000);

const signedIn: AuthStatus = {
  signed_in: true,
  user: { user_id: 'u1', email: 'ada@example.com', display_name: 'Ada', roles: ['developer'] },
};

function renderRoot(status: AuthStatus = signedIn) {
  const auth = { status: vi.fn(async () => status) };
  return render(<AppRoot auth={auth} fetchAppControl={async () => ({ ...APP_CONTROL_DEFAULTS })} />);
}

beforeEach(() => {
  // jsdom has no 2D canvas; the splash's rain then simply draws nothing.
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  // The backend is down for everything but the injected status.
  vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))));
});
afterEach(() => {
  cleanup();
  localStorage.clear();
  delete window.__KESTROVA_HOST__;
  vi.unstubAllGlobals();
});

describe('first run', () => {
  it('shows a signed-in user the tour first, then consent, permissions and the workspace; a reload goes straight there', async () => {
    const user = userEvent.setup();
    renderRoot();
    await user.click(await screen.findByRole('button', { name: 'Skip tour' }));

    expect(screen.getByRole('heading', { name: 'A couple of preferences' })).toBeTruthy();
    const continueButton = screen.getByRole('button', { name: 'Continue' }) as HTMLButtonElement;
    // The telemetry box alone is not enough: the terms are required.
    expect(continueButton.disabled).toBe(true);
    await user.click(screen.getByRole('checkbox', { name: /Send anonymous usage/ }));
    await user.click(screen.getByRole('checkbox', { name: /terms of service/ }));
    expect(continueButton.disabled).toBe(false);
    await user.click(continueButton);

    expect(JSON.parse(localStorage.getItem(FIRST_RUN_KEY)!)).toMatchObject({
      tourSeen: true,
      consentGiven: true,
      telemetryOptIn: false,
      consentedAt: expect.any(String),
    });
    await user.click(screen.getByRole('button', { name: "Got it, let's go" }));
    expect(screen.getByTestId('workspace-frame')).toBeTruthy();

    cleanup();
    renderRoot();
    expect(await screen.findByTestId('workspace-frame')).toBeTruthy();
  });

  it('keeps a signed-out user who finished the first run at sign-in only', async () => {
    localStorage.setItem(FIRST_RUN_KEY, JSON.stringify({ tourSeen: true, consentGiven: true, permissionsSeen: true }));
    renderRoot({ signed_in: false, user: null });
    expect(await screen.findByRole('heading', { name: 'Sign in to Kestrova' })).toBeTruthy();
  });
});

describe('workspace frame', () => {
  beforeEach(() => {
    localStorage.setItem(FIRST_RUN_KEY, JSON.stringify({ tourSeen: true, consentGiven: true, permissionsSeen: true }));
  });

  it('collapses and expands the sidebar, storing the flag at once', async () => {
    const user = userEvent.setup();
    renderRoot();
    await user.click(await screen.findByRole('button', { name: 'Collapse sidebar' }));
    expect(localStorage.getItem('kestrova.ui.sidebarCollapsed')).toBe('1');
    expect(document.querySelector('.frame__sidebar')!.getAttribute('aria-hidden')).toBe('true');
    await user.click(screen.getByRole('button', { name: 'Expand sidebar' }));
    expect(localStorage.getItem('kestrova.ui.sidebarCollapsed')).toBe('0');
    expect(document.querySelector('.frame__sidebar')!.hasAttribute('aria-hidden')).toBe(false);
  });

  it('turns an approval deep link into the approvals tab on an opened rail, leaving the stored flag', async () => {
    localStorage.setItem('kestrova.ui.railCollapsed', '1');
    const handlers = new Map<string, (payload: unknown) => void>();
    const host: HostRuntime = {
      invoke: vi.fn(async () => false),
      listen: (event, handler) => {
        handlers.set(event, handler);
        return () => handlers.delete(event);
      },
    };
    window.__KESTROVA_HOST__ = host;
    const user = userEvent.setup();
    renderRoot();
    await user.click(await screen.findByRole('button', { name: 'Settings' }));
    expect(screen.queryByRole('button', { name: 'Expand panel' })).toBeNull();

    act(() => handlers.get('approval-deep-link')?.('ap-42'));
    // Still in Settings: the rail stays hidden until the user returns.
    expect(document.querySelector('.frame__rail')!.getAttribute('aria-hidden')).toBe('true');
    // The settings window loads on first opening.
    await user.click(await screen.findByRole('button', { name: 'Close settings' }, { timeout: 15_000 }));
    const rail = screen.getByTestId('rail');
    // A developer gets the inbox from the link, though no Approvals tab.
    expect(within(rail).getByRole('complementary', { name: 'Approvals inbox' })).toBeTruthy();
    expect(within(rail).queryByRole('tab', { name: /Approvals/ })).toBeNull();
    expect(document.querySelector('.frame__rail')!.hasAttribute('aria-hidden')).toBe(false);
    expect(localStorage.getItem('kestrova.ui.railCollapsed')).toBe('1');
  });

  it("counts an approver's pending requests on the Approvals tab and leaves the count alone after a failure", async () => {
    let answer: () => Promise<Response> = async () =>
      new Response(JSON.stringify({ approvals: [{ id: 'a1' }, { id: 'a2' }] }), { headers: { 'Content-Type': 'application/json' } });
    vi.stubGlobal(
      'fetch',
      vi.fn(async (input: RequestInfo | URL) =>
        new URL(String(input)).pathname === '/api/auth/approvals/pending' ? answer() : Promise.reject(new TypeError('Failed to fetch')),
      ),
    );
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    try {
      renderRoot({ ...signedIn, user: { ...signedIn.user!, roles: ['business'] } });
      const tab = await screen.findByRole('tab', { name: 'Approvals (2 pending)' });
      expect(tab.querySelector('.rail__badge')).not.toBeNull();
      answer = async () => new Response('{"detail":"down"}', { status: 503 });
      await act(() => vi.advanceTimersByTimeAsync(30_000));
      expect(screen.getByRole('tab', { name: 'Approvals (2 pending)' })).toBeTruthy();
      answer = async () => new Response(JSON.stringify({ approvals: [] }), { headers: { 'Content-Type': 'application/json' } });
      await act(() => vi.advanceTimersByTimeAsync(30_000));
      expect(await screen.findByRole('tab', { name: 'Approvals' })).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('conversation threads', () => {
  beforeEach(() => {
    localStorage.setItem(FIRST_RUN_KEY, JSON.stringify({ tourSeen: true, consentGiven: true, permissionsSeen: true }));
    const projects = [
      { slug: 'shop', name: 'Shop', local_path: '/p/shop' },
      { slug: 'blog', name: 'Blog', local_path: '/p/blog' },
    ];
    vi.stubGlobal(
      'fetch',
      vi.fn(async (input: RequestInfo | URL) =>
        new URL(String(input)).pathname === '/api/orchestrator/projects'
          ? new Response(JSON.stringify(projects), { headers: { 'Content-Type': 'application/json' } })
          : Promise.reject(new TypeError('Failed to fetch')),
      ),
    );
  });

  const stored = (slug: string) => JSON.parse(localStorage.getItem(`kestrova.threads.${slug}`) ?? '[]') as Array<{ id: string; title: string }>;
  const rows = () => within(screen.getByTestId('chats-list')).queryAllByRole('button', { name: /^(?!New conversation|Delete conversation)/ });
  const active = () => screen.getByTestId('chats-list').querySelector('[aria-current="true"]')?.textContent ?? null;

  it('opens a project on its first thread, adds, retitles, selects and deletes threads', async () => {
    const user = userEvent.setup();
    renderRoot();
    const projects = await screen.findByRole('navigation', { name: 'Projects' });
    await user.click(await within(projects).findByRole('button', { name: /^Shop/ }));
    await user.click(screen.getByRole('tab', { name: 'Conversations' }));
    expect(stored('shop')).toEqual([expect.objectContaining({ id: 'shop', title: 'Conversation 1' })]);
    expect(active()).toMatch(/^Conversation 1/);

    await user.click(screen.getByRole('button', { name: 'New conversation' }));
    expect(stored('shop').map((t) => t.title)).toEqual(['New conversation', 'Conversation 1']);
    expect(active()).toMatch(/^New conversation/);

    // The first message after arriving on a thread names it.
    await user.type(await screen.findByRole('textbox', { name: 'Ask Shop anything…' }), 'Add a checkout page{Enter}');
    await screen.findByText(/^⚠ /);
    expect(stored('shop')[0]!.title).toBe('Add a checkout page');

    await user.click(rows().find((row) => row.title === 'Conversation 1')!);
    expect(active()).toMatch(/^Conversation 1/);
    // Deleting another thread keeps the active one; the delete does not select its row.
    await user.click(within(screen.getByTestId('chats-list')).getAllByRole('button', { name: 'Delete conversation' })[0]!);
    expect(stored('shop').map((t) => t.title)).toEqual(['Conversation 1']);
    expect(active()).toMatch(/^Conversation 1/);
    // Deleting the last thread leaves a fresh one, active.
    await user.click(screen.getByRole('button', { name: 'Delete conversation' }));
    expect(stored('shop')).toEqual([expect.objectContaining({ title: 'New conversation' })]);
    expect(stored('shop')[0]!.id).not.toBe('shop');
    expect(active()).toMatch(/^New conversation/);

    await user.click(within(projects).getByRole('button', { name: /^Blog/ }));
    expect(active()).toMatch(/^Conversation 1/);
    await user.click(within(projects).getByRole('button', { name: /^Shop/ }));
    expect(active()).toMatch(/^New conversation/);
  });
});
