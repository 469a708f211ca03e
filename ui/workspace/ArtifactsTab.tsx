import { useEffect, useState } from 'react';
import { orchestratorApi, type ArtifactRecord } from '../api';
import { useT } from '../i18n';
import { artifactDisplayName } from './fileKinds';

export interface ArtifactsTabProps {
  slug: string | null;
  /** The shared refresh counter: every change asks again. */
  refresh: number;
  openFile: string | null;
  onOpenFile: (path: string) => void;
}

interface Listed {
  slug: string;
  artifacts: readonly ArtifactRecord[];
}

/** What the agent has produced. A failure counts as an empty list; a refresh keeps the list until the answer. */
export function ArtifactsTab({ slug, refresh, openFile, onOpenFile }: ArtifactsTabProps) {
  const t = useT();
  const [listed, setListed] = useState<Listed | null>(null);

  useEffect(() => {
    if (slug === null) return;
    const controller = new AbortController();
    orchestratorApi.artifacts(slug, controller.signal).then(
      (artifacts) => setListed({ slug, artifacts: Array.isArray(artifacts) ? artifacts : [] }),
      () => {
        if (!controller.signal.aborted) setListed({ slug, artifacts: [] });
      },
    );
    return () => controller.abort();
  }, [slug, refresh]);

  // Another project's list is never shown, not even while this one loads.
  const artifacts = listed !== null && listed.slug === slug ? listed.artifacts : null;
  return (
    <div className="artifacts-tab">
      <h2 className="rail-heading">{t('artifact.heading')}</h2>
      {slug === null ? (
        <p className="rail-note">{t('artifact.noProject')}</p>
      ) : artifacts === null ? (
        <p className="rail-note">{t('artifact.loading')}</p>
      ) : artifacts.length === 0 ? (
        <p className="rail-note">{t('artifact.noneYet')}</p>
      ) : (
        <ul className="artifact-list" aria-label={t('rail.artifacts')}>
          {artifacts.map(({ path }) => (
            <li key={path}>
              <button
                type="button"
                className={`artifact-list__row${path === openFile ? ' artifact-list__row--active' : ''}`}
                title={path}
                aria-current={path === openFile || undefined}
                onClick={() => onOpenFile(path)}
              >
                <span className="artifact-list__name">{artifactDisplayName(path)}</span>
                <span className="artifact-list__dot" aria-hidden="true" />
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
