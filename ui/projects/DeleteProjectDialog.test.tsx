import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DeleteProjectAnswer, ProjectRecord } from '../api';
import { DeleteProjectDialog } from './DeleteProjectDialog';

const captureEvent = vi.hoisted(() => vi.fn());
vi.mock('../telemetry', async (original) => ({ ...(await original<typeof import('../telemetry')>()), captureEvent }));

const projects: ProjectRecord[] = [{ slug: 'shop-app', name: 'Shop App', local_path: '/home/u/shop-app' }];

function renderDialog(
  deleteProject: (slug: string, options: { purgeFiles?: boolean }) => Promise<DeleteProjectAnswer | void>,
) {
  const onClose = vi.fn();
  const onDeleted = vi.fn();
  render(
    <DeleteProjectDialog projects={projects} slug="shop-app" onClose={onClose} onDeleted={onDeleted} deleteProject={deleteProject} />,
  );
  const field = screen.getByPlaceholderText('Shop App') as HTMLInputElement;
  const confirm = () => screen.getByRole('button', { name: /^(Delete project|Deleting…)/ }) as HTMLButtonElement;
  return { onClose, onDeleted, field, confirm };
}

afterEach(cleanup);

describe('DeleteProjectDialog', () => {
  it('shows nothing when the project is no longer listed', () => {
    render(<DeleteProjectDialog projects={projects} slug="gone" onClose={vi.fn()} onDeleted={vi.fn()} />);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each([
    ['Shop App', true],
    ['  Shop App ', true],
    ['shop app', false],
    ['Shop', false],
  ])('typing %j enables confirm: %s', (typed, enabled) => {
    const { field, confirm } = renderDialog(vi.fn());
    expect(screen.getByRole('dialog', { name: 'Delete Shop App?' })).toBeTruthy();
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: typed } });
    expect(confirm().disabled).toBe(!enabled);
  });

  it('deletes with files when asked, blocking Escape, backdrop and Cancel while running', async () => {
    let finish = () => {};
    const deleteProject = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const { onClose, onDeleted, field, confirm } = renderDialog(deleteProject);
    fireEvent.change(field, { target: { value: 'Shop App' } });
    fireEvent.click(screen.getByRole('checkbox', { name: /Also delete files on disk at \/home\/u\/shop-app/ }));
    expect(confirm().textContent).toBe('Delete project + files');
    fireEvent.click(confirm());

    expect(confirm().textContent).toBe('Deleting…');
    expect((screen.getByRole('button', { name: 'Cancel' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.mouseDown(screen.getByTestId('modal-backdrop'));
    expect(onClose).not.toHaveBeenCalled();

    await act(async () => finish());
    expect(deleteProject).toHaveBeenCalledWith('shop-app', { purgeFiles: true });
    expect(captureEvent).toHaveBeenCalledWith('project_deleted', { slug: 'shop-app', purged_files: true });
    expect(onDeleted).toHaveBeenCalledWith('shop-app');
  });

  it('keeps the dialog open with the message after a failure; Escape then closes it', async () => {
    const { onClose, onDeleted, field, confirm } = renderDialog(vi.fn(async () => Promise.reject(new Error('refused: no marker'))));
    fireEvent.change(field, { target: { value: 'Shop App' } });
    await act(async () => fireEvent.click(confirm()));
    expect(screen.getByRole('alert').textContent).toBe('refused: no marker');
    expect(captureEvent).toHaveBeenCalledWith('error_surfaced', { surface: 'project.delete', code: 'refused: no marker' });
    expect(onDeleted).not.toHaveBeenCalled();
    expect(confirm().disabled).toBe(false);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each(['close', 'escape'])('tells what was kept of a folder Kestrova did not make, then closes (%s)', async (how) => {
    const message = 'Kept /home/u/shop-app: Kestrova did not create this folder, so it removed only what it added there';
    const answer: DeleteProjectAnswer = { deleted: 'shop-app', purged_files: true, folder_kept: true, message };
    const { onClose, onDeleted, field, confirm } = renderDialog(vi.fn(async () => answer));
    fireEvent.change(field, { target: { value: 'Shop App' } });
    fireEvent.click(screen.getByRole('checkbox'));
    await act(async () => fireEvent.click(confirm()));

    expect(screen.getByRole('status').textContent).toBe(message);
    expect(onDeleted).not.toHaveBeenCalled();
    expect(screen.queryByRole('button', { name: 'Cancel' })).toBeNull();
    if (how === 'close') fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    else fireEvent.keyDown(window, { key: 'Escape' });
    expect(onDeleted).toHaveBeenCalledWith('shop-app');
    expect(onClose).not.toHaveBeenCalled();
  });
});
