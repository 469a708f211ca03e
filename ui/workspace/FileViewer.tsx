import type { Text } from '@codemirror/state';
import { Code, ExternalLink, Eye, MousePointer2, Pencil, Save, X } from 'lucide-react';
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { orchestratorApi, type ExternalEditor } from '../api';
import { MarkdownView } from '../conversation';
import { useT } from '../i18n';
import { isImagePath, isMarkdownPath } from './fileKinds';
import './fileViewer.css';
import { messageOf } from '../shared';

const CodeEditor = lazy(() => import('./CodeEditor'));

export interface FileViewerProps {
  slug: string;
  path: string;
  onClose: () => void;
  /** Shows another project file: where a relative link in rendered Markdown leads. */
  onOpenFile?: (path: string) => void;
}

/** What the viewer holds of the file. The edited text is a string or the editor's document, read out only when needed. */
type Content =
  | { status: 'loading' }
  | { status: 'failed' }
  | { status: 'binary' }
  | { status: 'text'; saved: string; edited: string | Text };

type Mode = 'preview' | 'edit';

const ICON = { size: 15, strokeWidth: 1.75, 'aria-hidden': true } as const;

/**
 * One project file in the main pane: a picture, rendered Markdown, or a text
 * editor with save. Mounted per project and path (the caller keys it), so a
 * new path starts with a fresh mode, text and error, and answers for the old
 * one have nowhere to land.
 */
export function FileViewer({ slug, path, onClose, onOpenFile }: FileViewerProps) {
  const t = useT();
  const image = isImagePath(path);
  const markdown = isMarkdownPath(path);
  const [mode, setMode] = useState<Mode>(markdown ? 'preview' : 'edit');
  const [content, setContent] = useState<Content>({ status: 'loading' });
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (image) return;
    const controller = new AbortController();
    orchestratorApi.readProjectFile(slug, path, controller.signal).then(
      (file) =>
        setContent(
          file.binary ? { status: 'binary' } : { status: 'text', saved: file.content ?? '', edited: file.content ?? '' },
        ),
      (failure: unknown) => {
        if (controller.signal.aborted) return;
        setError(messageOf(failure));
        setContent({ status: 'failed' });
      },
    );
    return () => controller.abort();
  }, [slug, path, image]);

  const dirty = useMemo(
    () =>
      content.status === 'text' &&
      (content.edited.length !== content.saved.length || content.edited.toString() !== content.saved),
    [content],
  );

  // The editor and the keyboard call the latest save through this.
  const latest = useRef({ content, dirty, saving });
  latest.current = { content, dirty, saving };

  const save = useCallback(async () => {
    const { content: now, dirty: unsaved, saving: busy } = latest.current;
    if (now.status !== 'text' || !unsaved || busy) return;
    const text = now.edited.toString();
    latest.current.saving = true;
    setSaving(true);
    setError(null);
    try {
      await orchestratorApi.writeProjectFile(slug, path, text);
      // What was sent is saved; anything typed meanwhile stays marked as unsaved.
      if (mounted.current) setContent((c) => (c.status === 'text' ? { ...c, saved: text } : c));
    } catch (failure) {
      if (mounted.current) setError(messageOf(failure));
    } finally {
      if (mounted.current) setSaving(false);
    }
  }, [slug, path]);

  const onEdit = useCallback((doc: Text) => {
    setContent((c) => (c.status === 'text' ? { ...c, edited: doc } : c));
  }, []);

  // Following a link replaces this viewer: never over edits that are not saved.
  const followLink = useCallback(
    (target: string) => {
      if (latest.current.dirty) {
        setError('Save your changes before following a link.');
        return;
      }
      onOpenFile?.(target);
    },
    [onOpenFile],
  );

  const openWith = (editor?: ExternalEditor) => {
    setError(null);
    orchestratorApi.openExternal(slug, path, editor).catch((failure: unknown) => {
      if (mounted.current) setError(messageOf(failure));
    });
  };

  const loading = <p className="file-viewer__note">{t('artifact.loading')}</p>;
  let body: ReactNode;
  if (image) {
    body = (
      <div className="file-viewer__image-box">
        <img
          className="file-viewer__image"
          src={orchestratorApi.artifactRawUrl(slug, path)}
          alt={path}
          crossOrigin="anonymous"
        />
      </div>
    );
  } else if (content.status === 'binary') {
    body = <p className="file-viewer__note">Binary file — open externally to inspect.</p>;
  } else if (content.status === 'loading') {
    body = loading;
  } else if (content.status === 'failed') {
    body = null;
  } else if (markdown && mode === 'preview') {
    body = (
      <div className="file-viewer__preview">
        <Suspense fallback={loading}>
          <MarkdownView
            slug={slug}
            baseDir={path.slice(0, Math.max(0, path.lastIndexOf('/')))}
            onOpenPath={followLink}
          >
            {content.edited.toString()}
          </MarkdownView>
        </Suspense>
      </div>
    );
  } else {
    body = (
      <Suspense fallback={loading}>
        <CodeEditor path={path} initial={content.edited} onChange={onEdit} onSave={() => void save()} />
      </Suspense>
    );
  }

  return (
    <section className="file-viewer" aria-label={path} data-testid="file-viewer">
      <header className="file-viewer__head">
        <code className="file-viewer__path" title={path}>
          {path}
          {dirty && <span className="file-viewer__dirty"> •</span>}
        </code>
        <div className="file-viewer__actions">
          {markdown && content.status !== 'binary' && (
            <div className="file-viewer__switch" role="group" aria-label="Markdown view mode">
              <ModeButton label="Rendered preview" pressed={mode === 'preview'} onClick={() => setMode('preview')}>
                <Eye {...ICON} />
              </ModeButton>
              <ModeButton label="Raw markdown" pressed={mode === 'edit'} onClick={() => setMode('edit')}>
                <Pencil {...ICON} />
              </ModeButton>
            </div>
          )}
          <ActionButton label="Open in default app" onClick={() => openWith()}>
            <ExternalLink {...ICON} />
          </ActionButton>
          <ActionButton label="Open in VS Code" onClick={() => openWith('code')}>
            <Code {...ICON} />
          </ActionButton>
          <ActionButton label="Open in Cursor" onClick={() => openWith('cursor')}>
            <MousePointer2 {...ICON} />
          </ActionButton>
          {dirty && (
            <ActionButton label={saving ? 'Saving…' : 'Save'} disabled={saving} onClick={() => void save()} primary>
              <Save {...ICON} />
            </ActionButton>
          )}
          <ActionButton label={t('artifact.close')} onClick={onClose}>
            <X {...ICON} />
          </ActionButton>
        </div>
      </header>
      {error !== null && (
        <p className="file-viewer__error" role="alert">
          {error}
        </p>
      )}
      <div className="file-viewer__body">{body}</div>
    </section>
  );
}

interface ButtonProps {
  label: string;
  onClick: () => void;
  children: ReactNode;
}

function ActionButton({ label, onClick, children, disabled, primary }: ButtonProps & { disabled?: boolean; primary?: boolean }) {
  return (
    <button
      type="button"
      className={`icon-button${primary ? ' file-viewer__save' : ''}`}
      aria-label={label}
      title={label}
      disabled={disabled}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

function ModeButton({ label, pressed, onClick, children }: ButtonProps & { pressed: boolean }) {
  return (
    <button
      type="button"
      className={`file-viewer__mode${pressed ? ' file-viewer__mode--on' : ''}`}
      aria-label={label}
      title={label}
      aria-pressed={pressed}
      onClick={onClick}
    >
      {children}
    </button>
  );
}
