// Confirming a project's deletion: the user types the name; the files on disk
// go too only when asked. A failure keeps the dialog open for another try. A
// folder Kestrova did not make is kept by the backend; the dialog then says so
// before it closes.

import { useCallback, useEffect, useRef, useState } from 'react';
import { orchestratorApi, type DeleteProjectAnswer, type DeleteProjectOptions, type ProjectRecord } from '../api';
import { messageOf, ModalDialog } from '../shared';
import { captureEvent } from '../telemetry';

export type DeleteProject = (slug: string, options: DeleteProjectOptions) => Promise<DeleteProjectAnswer | void>;

export interface DeleteProjectDialogProps {
  projects: ProjectRecord[];
  slug: string | null;
  onClose: () => void;
  /** Called after a deletion succeeded; the root clears state and reloads. */
  onDeleted: (slug: string) => void;
  deleteProject?: DeleteProject;
}

type Phase = { kind: 'idle'; error: string | null } | { kind: 'deleting' } | { kind: 'kept'; message: string };

const defaultDelete: DeleteProject = (slug, options) => orchestratorApi.deleteProject(slug, options);

export function DeleteProjectDialog({ projects, slug, ...rest }: DeleteProjectDialogProps) {
  const project = projects.find((p) => p.slug === slug);
  // Keyed by slug so that a new request starts from an empty form.
  return project ? <DeleteForm key={project.slug} project={project} {...rest} /> : null;
}

function DeleteForm({
  project,
  onClose,
  onDeleted,
  deleteProject = defaultDelete,
}: Omit<DeleteProjectDialogProps, 'projects' | 'slug'> & { project: ProjectRecord }) {
  const [typed, setTyped] = useState('');
  const [purge, setPurge] = useState(false);
  const [phase, setPhase] = useState<Phase>({ kind: 'idle', error: null });
  const mounted = useRef(true);
  useEffect(() => () => void (mounted.current = false), []);

  const deleting = phase.kind === 'deleting';
  const kept = phase.kind === 'kept';
  const canConfirm = !deleting && !kept && typed.trim() === project.name;
  const close = useCallback(() => {
    if (kept) onDeleted(project.slug);
    else if (!deleting) onClose();
  }, [deleting, kept, onClose, onDeleted, project.slug]);

  const confirm = async () => {
    setPhase({ kind: 'deleting' });
    try {
      const answer = await deleteProject(project.slug, { purgeFiles: purge });
      captureEvent('project_deleted', { slug: project.slug, purged_files: purge });
      if (answer?.folder_kept && answer.message && mounted.current) {
        setPhase({ kind: 'kept', message: answer.message });
        return;
      }
      onDeleted(project.slug);
    } catch (error) {
      const message = messageOf(error);
      // The event cuts the text to its first 200 characters itself.
      captureEvent('error_surfaced', { surface: 'project.delete', code: message });
      if (mounted.current) setPhase({ kind: 'idle', error: message });
    }
  };

  const label = deleting ? 'Deleting…' : purge ? 'Delete project + files' : 'Delete project';
  return (
    <ModalDialog
      title={`Delete ${project.name}?`}
      onClose={close}
      busy={deleting}
      footer={
        kept ? (
          <button type="button" className="button" onClick={close} autoFocus>
            Close
          </button>
        ) : (
          <>
            <button type="button" className="button" onClick={onClose} disabled={deleting}>
              Cancel
            </button>
            <button
              type="button"
              className={`button${canConfirm ? ' button--danger' : ''}`}
              disabled={!canConfirm}
              onClick={() => void confirm()}
            >
              {label}
            </button>
          </>
        )
      }
    >
      <p className="modal-note">
        This removes the project from the registry. The agent will lose its history, approvals, deployments, and
        tracker mappings for this project.
      </p>
      <label className="modal-field">
        <span>
          Type <code>{project.name}</code> to confirm
        </span>
        <input
          className="modal-input"
          value={typed}
          placeholder={project.name}
          onChange={(event) => setTyped(event.target.value)}
          autoFocus
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="off"
          spellCheck={false}
          disabled={deleting || kept}
        />
      </label>
      <label className="modal-check">
        <input
          type="checkbox"
          checked={purge}
          onChange={(event) => setPurge(event.target.checked)}
          disabled={deleting || kept}
        />
        <span>
          Also delete files on disk at <code>{project.local_path}</code>
        </span>
      </label>
      <p className="modal-note">
        The backend refuses to remove a directory that doesn't contain a Kestrova project marker (<code>_bmad/</code>,{' '}
        <code>_bmad-output/</code>, or <code>AGENTS.md</code>) so a misconfigured local_path can't accidentally wipe
        $HOME.
      </p>
      {phase.kind === 'kept' && (
        <p className="modal-note" role="status">
          {phase.message}
        </p>
      )}
      {phase.kind === 'idle' && phase.error !== null && (
        <p className="modal-error" role="alert">
          {phase.error}
        </p>
      )}
    </ModalDialog>
  );
}
