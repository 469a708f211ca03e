// Taking over an existing code base, cloned from a remote repository or from
// a local checkout. The request and its finalisation run to their end even
// when the dialog is closed; the result is handed on either way.

import { useEffect, useRef, useState } from 'react';
import { ApiError, type ProjectRecord, type TakeoverParams } from '../api';
import { messageOf, ModalDialog } from '../shared';
import { creationClient as defaultClient, type CreationClient } from './creationClient';
import { finalizeTakeover } from './finalizeTakeover';
import { FolderField } from './FolderField';
import { creationTargetPath, repositoryName } from './targetPath';
import './dialogs.css';

export interface TakeoverDialogProps {
  /** Filled in when an approval card asked to clone this address. */
  initialRepo?: string | null;
  onClose: () => void;
  onTakenOver: (project: ProjectRecord) => void;
  /** Opens Settings at Connections; the dialog stays open. */
  onOpenConnections: () => void;
  client?: CreationClient;
}

type Source = 'clone' | 'local';
type Phase = 'idle' | 'scaffolding' | 'finalizing';

interface ShownError {
  message: string;
  hint: string | null;
  stderr: string | null;
}

export const TAKEOVER_PRESETS: ReadonlyArray<{ value: string; label: string }> = [
  { value: 'auto', label: 'auto-detect' },
  { value: 'nodejs-saas', label: 'nodejs-saas' },
  { value: 'nextjs-supabase', label: 'nextjs-supabase' },
  { value: 'react-native-expo', label: 'react-native-expo' },
  { value: 'static-marketing', label: 'static-marketing' },
  { value: 'dotnet-enterprise', label: 'dotnet-enterprise' },
];

function shownError(error: unknown): ShownError {
  if (error instanceof ApiError) {
    return { message: error.detail || error.message, hint: error.field('hint') ?? null, stderr: error.field('stderr') ?? null };
  }
  return { message: messageOf(error), hint: null, stderr: null };
}

export function TakeoverDialog({ initialRepo, onClose, onTakenOver, onOpenConnections, client = defaultClient }: TakeoverDialogProps) {
  const [name, setName] = useState('');
  const [clientName, setClientName] = useState('');
  const [source, setSource] = useState<Source>('clone');
  const [repo, setRepo] = useState(initialRepo ?? '');
  const [parent, setParent] = useState('');
  const [localPath, setLocalPath] = useState('');
  const [preset, setPreset] = useState('auto');
  const [phase, setPhase] = useState<Phase>('idle');
  const [error, setError] = useState<ShownError | null>(null);
  // Hand-on after close must still reach the root, so read it through a ref.
  const handOn = useRef(onTakenOver);
  handOn.current = onTakenOver;

  useEffect(() => {
    const controller = new AbortController();
    void client.projectsDir(controller.signal).then((dir) => {
      if (!controller.signal.aborted && dir !== '') setParent(dir);
    });
    return () => controller.abort();
  }, [client]);

  const cloneTarget = creationTargetPath(parent, repositoryName(repo));
  const running = phase !== 'idle';
  const ready =
    !running &&
    name.trim() !== '' &&
    (source === 'clone' ? repo.trim() !== '' && cloneTarget !== null : localPath.trim() !== '');

  const scaffold = async () => {
    const path = source === 'clone' ? (cloneTarget ?? '') : localPath.trim();
    const params: TakeoverParams = {
      name: name.trim(),
      ...(clientName.trim() ? { client: clientName.trim() } : {}),
      ...(source === 'clone' && repo.trim() ? { repo: repo.trim() } : {}),
      ...(path ? { path } : {}),
      preset,
    };
    setPhase('scaffolding');
    setError(null);
    try {
      const answer = await client.takeover(params);
      setPhase('finalizing');
      const record = await finalizeTakeover({
        answer,
        name: params.name,
        client: clientName.trim(),
        localPath: path,
        list: client.list,
      });
      handOn.current(record);
    } catch (failure) {
      setError(shownError(failure));
    } finally {
      setPhase('idle');
    }
  };

  const pick = async (set: (path: string) => void) => {
    const chosen = await client.pickFolder();
    if (chosen !== null) set(chosen);
  };

  return (
    <ModalDialog
      title="Take over an existing project"
      onClose={onClose}
      wide
      footer={
        <>
          <button type="button" className="button" onClick={onClose} disabled={running}>
            Cancel
          </button>
          <button type="button" className="button button--primary" disabled={!ready} onClick={() => void scaffold()}>
            {phase === 'finalizing' ? 'Finalizing…' : phase === 'scaffolding' ? 'Scaffolding…' : 'Scaffold takeover'}
          </button>
        </>
      }
    >
      <label className="modal-field">
        Project name
        <input className="modal-input" value={name} placeholder="AcmeLegacy" onChange={(e) => setName(e.target.value)} autoFocus />
      </label>
      <label className="modal-field">
        Client
        <input className="modal-input" value={clientName} placeholder="Acme" onChange={(e) => setClientName(e.target.value)} />
      </label>
      <div className="source-switch" role="radiogroup" aria-label="Source">
        {(
          [
            ['clone', 'Clone a remote repo'],
            ['local', 'Use existing local checkout'],
          ] as const
        ).map(([value, label]) => (
          <button
            key={value}
            type="button"
            role="radio"
            aria-checked={source === value}
            className="source-switch__option"
            onClick={() => setSource(value)}
          >
            {label}
          </button>
        ))}
      </div>
      {source === 'clone' ? (
        <>
          <p className="modal-note">
            Your OS may ask for keychain / credential access during the clone. Click <strong>Always Allow</strong> to
            avoid being asked again.
          </p>
          <label className="modal-field">
            Repo URL
            <input
              className="modal-input"
              value={repo}
              placeholder="git@github.com:acme/legacy-app.git"
              onChange={(e) => setRepo(e.target.value)}
            />
          </label>
          <FolderField value={parent} onChange={setParent} onBrowse={() => void pick(setParent)} />
          {cloneTarget !== null && (
            <p className="target-line">
              Will be cloned at <code>{cloneTarget}</code>
            </p>
          )}
        </>
      ) : (
        <FolderField
          label="Local path"
          value={localPath}
          placeholder="/Users/you/projects/legacy-app"
          onChange={setLocalPath}
          onBrowse={() => void pick(setLocalPath)}
        />
      )}
      <label className="modal-field">
        Preset
        <select className="modal-input" value={preset} onChange={(e) => setPreset(e.target.value)}>
          {TAKEOVER_PRESETS.map((choice) => (
            <option key={choice.value} value={choice.value}>
              {choice.label}
            </option>
          ))}
        </select>
      </label>
      {error && <TakeoverErrorBox error={error} onOpenConnections={onOpenConnections} />}
    </ModalDialog>
  );
}

function TakeoverErrorBox({ error, onOpenConnections }: { error: ShownError; onOpenConnections: () => void }) {
  return (
    <div className="modal-error" role="alert">
      {error.message}
      {error.hint && (
        <p className="error-box__hint">
          {error.hint}{' '}
          {/connections/i.test(error.hint) && (
            <button type="button" className="link-button" onClick={onOpenConnections}>
              Open Connections
            </button>
          )}
        </p>
      )}
      {error.stderr && error.stderr !== error.message && (
        <details className="error-box__details">
          <summary>Details</summary>
          <pre>{error.stderr}</pre>
        </details>
      )}
    </div>
  );
}
