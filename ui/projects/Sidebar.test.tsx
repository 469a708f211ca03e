import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ProjectRecord } from '../api';
import { Sidebar, type SidebarProps } from './Sidebar';

const projects: ProjectRecord[] = [
  { slug: 'shop', name: 'Shop', local_path: '/p/shop' },
  { slug: 'blog', name: 'Blog', local_path: '/p/blog' },
];

function renderSidebar(overrides: Partial<SidebarProps> = {}) {
  const props: SidebarProps = {
    projects,
    activeSlug: null,
    account: { signedIn: true, email: 'ana@example.com' },
    settingsOpen: false,
    reachable: 'yes',
    listError: null,
    onGoHome: vi.fn(),
    onOpenProject: vi.fn(),
    onStart: vi.fn(),
    onOpenSettings: vi.fn(),
    onOpenAccount: vi.fn(),
    onCollapse: vi.fn(),
    onDeleteProject: vi.fn(),
    ...overrides,
  };
  render(<Sidebar {...props} />);
  return props;
}

const projectRows = () => within(screen.getByRole('navigation', { name: 'Projects' })).queryAllByRole('button', { name: /^(Shop|Blog)/ });

afterEach(cleanup);

describe('Sidebar', () => {
  it('opens a project by click, Enter or Space; its delete button asks to delete without opening', async () => {
    const user = userEvent.setup();
    const props = renderSidebar();
    const [shop, blog] = projectRows();
    await user.click(shop!);
    blog!.focus();
    await user.keyboard('{Enter}');
    shop!.focus();
    await user.keyboard(' ');
    await user.keyboard('a');
    expect(props.onOpenProject).toHaveBeenNthCalledWith(1, 'shop');
    expect(props.onOpenProject).toHaveBeenNthCalledWith(2, 'blog');
    expect(props.onOpenProject).toHaveBeenCalledTimes(3);

    const remove = screen.getByRole('button', { name: 'Delete Blog' });
    expect(remove.getAttribute('title')).toBe('Delete Blog');
    await user.click(remove);
    expect(props.onDeleteProject).toHaveBeenCalledWith('blog');
    expect(props.onOpenProject).toHaveBeenCalledTimes(3);
  });

  it.each([
    { settingsOpen: false, activeSlug: 'blog', active: ['Blog'] },
    { settingsOpen: false, activeSlug: null, active: ['Home'] },
    { settingsOpen: true, activeSlug: 'blog', active: ['Settings'] },
  ])('marks $active active (settings open: $settingsOpen, active: $activeSlug)', ({ settingsOpen, activeSlug, active }) => {
    renderSidebar({ settingsOpen, activeSlug });
    const marked = [...document.querySelectorAll('.side-row--active')].map((row) => row.textContent?.replace('Delete', '').trim());
    expect(marked).toEqual(active);
  });

  it.each([
    { reachable: 'unknown' as const, listError: null, empty: true, footer: null },
    { reachable: 'yes' as const, listError: null, empty: true, footer: null },
    { reachable: 'no' as const, listError: 'backend unreachable at 127.0.0.1:8005', empty: false, footer: 'backend unreachable at 127.0.0.1:8005' },
    { reachable: 'no' as const, listError: null, empty: false, footer: 'backend unreachable' },
  ])('with no projects and backend $reachable shows the right note and footer', ({ reachable, listError, empty, footer }) => {
    renderSidebar({ projects: [], reachable, listError });
    expect(screen.queryByText('No projects yet.') !== null).toBe(empty);
    expect(screen.queryByRole('status')?.textContent ?? null).toBe(footer);
  });

  it('labels the account row by sign-in state and routes the bottom rows', () => {
    const props = renderSidebar({ account: { signedIn: false, email: null } });
    fireEvent.click(screen.getByTestId('account-entry'));
    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    fireEvent.click(screen.getByRole('button', { name: 'Go to home' }));
    expect(screen.getByTestId('account-entry').textContent).toBe('Sign in');
    expect(props.onOpenAccount).toHaveBeenCalledTimes(1);
    expect(props.onOpenSettings).toHaveBeenCalledTimes(1);
    expect(props.onGoHome).toHaveBeenCalledTimes(1);
  });
});
