import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiError, type PresetRecord, type ProjectRecord, type TakeoverAnswer } from '../api';
import type { CreationClient } from './creationClient';
import { NewProjectDialog } from './NewProjectDialog';
import { TakeoverDialog } from './TakeoverDialog';

const preset = (name: string, extra: Partial<PresetRecord> = {}): PresetRecord => ({
  name,
  language: null,
  runtime: null,
  description: null,
  default_mcps: [],
  default_skills: [],
  ...extra,
});

function fakeClient(overrides: Partial<CreationClient> = {}): CreationClient {
  return {
    projectsDir: vi.fn(async () => '/home/u/'),
    presets: vi.fn(async () => [preset('nodejs-saas', { language: 'typescript', runtime: 'node', description: 'SaaS starter' }), preset('static')]),
    pickFolder: vi.fn(async () => null),
    createStream: vi.fn(async () => ({ kind: 'ended' as const })),
    takeover: vi.fn(async () => ({})),
    list: vi.fn(async () => []),
    ...overrides,
  };
}

const type = (placeholder: string | RegExp, value: string) =>
  fireEvent.change(screen.getByPlaceholderText(placeholder), { target: { value } });
const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
const settle = () => act(async () => {});

afterEach(cleanup);

describe('NewProjectDialog', () => {
  it('takes the parent folder and presets at open and only creates into an absolute folder', async () => {
    const client = fakeClient();
    render(<NewProjectDialog onClose={vi.fn()} onCreated={vi.fn()} client={client} />);
    await settle();
    expect((screen.getByRole('combobox') as HTMLSelectElement).value).toBe('nodejs-saas');
    expect(screen.getByRole('option', { name: 'nodejs-saas (typescript, node)' })).toBeTruthy();
    expect(screen.getByText('SaaS starter')).toBeTruthy();

    type('ExpenseTracker', '?!');
    expect(button('Create project').disabled).toBe(true);
    type('ExpenseTracker', 'Shop App');
    expect(screen.getByText('/home/u/shop-app')).toBeTruthy();

    fireEvent.change(screen.getByLabelText('Parent folder'), { target: { value: 'projects' } });
    fireEvent.click(button('Create project'));
    expect(screen.getByRole('alert').textContent).toBe('Pick a parent folder (absolute path).');
    expect(client.createStream).not.toHaveBeenCalled();
  });

  it('streams output, then shows a refusal with the Git hint and the last lines', async () => {
    let finish: (message: string) => void = () => {};
    const createStream = vi.fn<CreationClient['createStream']>(
      (_request, onLine) =>
        new Promise((resolve) => {
          onLine('cloning template');
          finish = (message) => resolve({ kind: 'failed', message });
        }),
    );
    const onClose = vi.fn();
    render(<NewProjectDialog onClose={onClose} onCreated={vi.fn()} client={fakeClient({ createStream })} />);
    await settle();
    type('ExpenseTracker', ' Shop App ');
    type('AcmeCorp', '  ');
    fireEvent.click(button('Create project'));

    expect(createStream.mock.calls[0]![0]).toEqual({ path: '/home/u/shop-app', name: 'Shop App', preset: 'nodejs-saas' });
    expect(screen.getByText('Live output (1 lines)')).toBeTruthy();
    expect(button('Creating…').disabled).toBe(true);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();

    await act(async () => finish('bmad init: git not found on PATH'));
    expect(screen.getByText('bmad init output (1 lines)')).toBeTruthy();
    const alert = screen.getByRole('alert').textContent ?? '';
    expect(alert).toContain('Git is required but was not found on your PATH.');
    expect(alert).toContain('Last lines from bmad init:cloning template');
    expect(button('Create project').disabled).toBe(false);
  });

  it('hands the created project on', async () => {
    const project: ProjectRecord = { slug: 'shop-app', name: 'Shop App', local_path: '/home/u/shop-app' };
    const onCreated = vi.fn();
    render(<NewProjectDialog onClose={vi.fn()} onCreated={onCreated} client={fakeClient({ createStream: async () => ({ kind: 'created', project }) })} />);
    await settle();
    type('ExpenseTracker', 'Shop App');
    await act(async () => fireEvent.click(button('Create project')));
    expect(onCreated).toHaveBeenCalledWith(project);
  });
});

describe('TakeoverDialog', () => {
  it('clones into the parent folder and shows a refusal with its hint, Connections link and details', async () => {
    const takeover = vi.fn(async () => {
      throw new ApiError(400, 'Bad Request', { detail: { reason: 'clone failed', code: 'auth', hint: 'Add a GitHub token in connections.', stderr: 'fatal: auth' } });
    });
    const onOpenConnections = vi.fn();
    render(
      <TakeoverDialog initialRepo="git@github.com:acme/legacy-app.GIT" onClose={vi.fn()} onTakenOver={vi.fn()} onOpenConnections={onOpenConnections} client={fakeClient({ takeover })} />,
    );
    await settle();
    expect(button('Scaffold takeover').disabled).toBe(true);
    type('AcmeLegacy', 'Acme Legacy');
    expect(screen.getByText('/home/u/legacy-app')).toBeTruthy();
    await act(async () => fireEvent.click(button('Scaffold takeover')));

    expect(takeover).toHaveBeenCalledWith({ name: 'Acme Legacy', repo: 'git@github.com:acme/legacy-app.GIT', path: '/home/u/legacy-app', preset: 'auto' });
    expect(screen.getByRole('alert').textContent).toContain('clone failed');
    fireEvent.click(button('Open Connections'));
    expect(onOpenConnections).toHaveBeenCalled();
    expect(screen.getByText('Details')).toBeTruthy();
    expect(screen.getByText('fatal: auth')).toBeTruthy();
  });

  it('uses a local checkout and hands on the record found in the list, even after the dialog closed', async () => {
    const listed: ProjectRecord = { slug: 'acme-legacy', name: 'Acme Legacy', local_path: '/src/legacy' };
    let answer: (value: TakeoverAnswer) => void = () => {};
    const takeover = vi.fn(() => new Promise<TakeoverAnswer>((resolve) => (answer = resolve)));
    const onTakenOver = vi.fn();
    const onClose = vi.fn();
    const { unmount } = render(
      <TakeoverDialog onClose={onClose} onTakenOver={onTakenOver} onOpenConnections={vi.fn()} client={fakeClient({ takeover, list: async () => [listed] })} />,
    );
    await settle();
    type('AcmeLegacy', 'Acme Legacy');
    fireEvent.click(screen.getByRole('radio', { name: 'Use existing local checkout' }));
    type('/Users/you/projects/legacy-app', ' /src/legacy ');
    fireEvent.click(button('Scaffold takeover'));
    expect(takeover).toHaveBeenCalledWith({ name: 'Acme Legacy', path: '/src/legacy', preset: 'auto' });
    expect(button('Scaffolding…').disabled).toBe(true);

    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalled();
    unmount();
    await act(async () => answer({ ok: true }));
    expect(onTakenOver).toHaveBeenCalledWith(listed);
  });
});
