import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TreeEntry } from '../api';
import { held, useRoutedBackend, type RoutedAnswer } from '../testing/heldRoutesBackend';
import { FilesTab } from './FilesTab';

const backend = useRoutedBackend();
const TREE = '/api/orchestrator/projects/shop/tree';

const dir = (path: string): TreeEntry => ({ path, name: path.split('/').pop()!, kind: 'dir' });
const file = (path: string): TreeEntry => ({ path, name: path.split('/').pop()!, kind: 'file' });

/** The project: folders answer from this table; anything missing fails. */
function serveTree(folders: Record<string, TreeEntry[]>, overrides: Record<string, () => RoutedAnswer | Promise<RoutedAnswer>> = {}) {
  backend.route = (request) => {
    const subpath = request.query.get('subpath') ?? '.';
    const override = overrides[subpath];
    if (override) return override();
    const entries = folders[subpath];
    return entries ? { body: { entries } } : { status: 500, body: { detail: 'cannot list' } };
  };
}

const rows = () =>
  within(screen.getByRole('list', { name: 'Files' }))
    .queryAllByRole('listitem')
    .map((row) => row.textContent);
const folderRequests = (subpath: string) => backend.requests(TREE).filter((r) => r.query.get('subpath') === subpath);

afterEach(cleanup);

// Several real requests per case; the shared machine can be slow.
describe('Files tab', { timeout: 20_000 }, () => {
  it('lists folders lazily, once per row, with a loading row one level deeper', async () => {
    const src = held<RoutedAnswer>();
    serveTree({ '.': [dir('src'), file('README.md')], 'src/lib': [file('src/lib/a.ts')] }, { src: () => src.promise });
    const onOpenFile = vi.fn();
    const user = userEvent.setup();
    render(<FilesTab slug="shop" refresh={0} openFile="README.md" onOpenFile={onOpenFile} />);

    expect(await screen.findByText('README.md')).toBeTruthy();
    expect(rows()).toEqual(['▸📁src', '📝README.md']);
    expect(screen.getByTitle('README.md').getAttribute('aria-current')).toBe('true');

    await user.click(screen.getByTitle('src'));
    expect(rows()).toEqual(['▾📁src', '…', '📝README.md']);
    expect(screen.getByText('…').style.paddingLeft).toBe('20px');
    src.release({ body: { entries: [dir('src/lib'), file('src/main.py')] } });
    await screen.findByText('main.py');
    expect(rows()).toEqual(['▾📁src', '▸📁lib', '🐍main.py', '📝README.md']);

    await user.click(screen.getByTitle('src/lib'));
    await screen.findByText('a.ts');
    expect(screen.getByTitle('src/lib/a.ts').style.paddingLeft).toBe('34px');

    // Closed and opened again: the children are kept, not asked for again.
    await user.click(screen.getByTitle('src'));
    expect(rows()).toEqual(['▸📁src', '📝README.md']);
    await user.click(screen.getByTitle('src'));
    expect(rows()).toEqual(['▾📁src', '▾📁lib', '🟦a.ts', '🐍main.py', '📝README.md']);
    expect(folderRequests('src')).toHaveLength(1);
    expect(folderRequests('src/lib')).toHaveLength(1);

    await user.click(screen.getByTitle('src/main.py'));
    expect(onOpenFile).toHaveBeenCalledWith('src/main.py');
  });

  it('opens a folder that cannot be listed as empty, and keeps it so until a refresh', async () => {
    serveTree({ '.': [dir('locked')] });
    const user = userEvent.setup();
    const { rerender } = render(<FilesTab slug="shop" refresh={0} openFile={null} onOpenFile={() => {}} />);
    await user.click(await screen.findByTitle('locked'));
    await waitFor(() => expect(rows()).toEqual(['▾📁locked']));
    expect(screen.queryByRole('alert')).toBeNull();
    await user.click(screen.getByTitle('locked'));
    await user.click(screen.getByTitle('locked'));
    expect(folderRequests('locked')).toHaveLength(1);

    serveTree({ '.': [dir('locked')], locked: [file('locked/key.pem')] });
    rerender(<FilesTab slug="shop" refresh={1} openFile={null} onOpenFile={() => {}} />);
    await user.click(await screen.findByTitle('locked'));
    expect(await screen.findByText('key.pem')).toBeTruthy();
  });

  it('starts over collapsed on each refresh, dropping answers of the load before', async () => {
    const late = held<RoutedAnswer>();
    serveTree({ '.': [dir('docs'), dir('src')], src: [file('src/a.ts')] }, { docs: () => late.promise });
    const user = userEvent.setup();
    const { rerender } = render(<FilesTab slug="shop" refresh={0} openFile={null} onOpenFile={() => {}} />);
    await user.click(await screen.findByTitle('src'));
    await screen.findByText('a.ts');
    await user.click(screen.getByTitle('docs'));

    rerender(<FilesTab slug="shop" refresh={1} openFile={null} onOpenFile={() => {}} />);
    await waitFor(() => expect(backend.requests(TREE).filter((r) => r.query.get('subpath') === '.')).toHaveLength(2));
    await waitFor(() => expect(rows()).toEqual(['▸📁docs', '▸📁src']));
    late.release({ body: { entries: [file('docs/old.md')] } });
    await waitFor(() => expect(folderRequests('docs')[0]!.aborted).toBe(true));
    // The folder opens afresh and asks again.
    serveTree({ '.': [dir('docs'), dir('src')], docs: [file('docs/new.md')] });
    await user.click(screen.getByTitle('docs'));
    expect(await screen.findByText('new.md')).toBeTruthy();
    expect(screen.queryByText('old.md')).toBeNull();
  });

  it('shows a root failure and retries with dotfiles when the toggle turns on', async () => {
    serveTree({});
    const user = userEvent.setup();
    render(<FilesTab slug="shop" refresh={0} openFile={null} onOpenFile={() => {}} />);
    expect((await screen.findByRole('alert')).textContent).toBe('500 Internal Server Error: cannot list');

    const toggle = screen.getByRole('button', { name: /hiding \.dotfiles/ });
    expect(toggle.getAttribute('title')).toBe('Show dotfiles');
    serveTree({ '.': [] });
    await user.click(toggle);
    expect(await screen.findByText('none yet')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByRole('button', { name: /hiding nothing/ }).getAttribute('title')).toBe('Hide dotfiles');
    expect(backend.requests(TREE).at(-1)!.query.get('show_hidden')).toBe('true');
    expect(backend.requests(TREE)[0]!.query.has('show_hidden')).toBe(false);
  });
});
