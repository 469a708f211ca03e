// Pieces every section uses: its heading and its save row.

import type { ReactNode } from 'react';
import { useT } from '../i18n';

export function SectionHeader({ title, subtitle }: { title: string; subtitle?: ReactNode }) {
  return (
    <header className="settings-section__header">
      <h2 className="settings-section__title">{title}</h2>
      {subtitle && <p className="settings-section__subtitle">{subtitle}</p>}
    </header>
  );
}

export type SaveState = { phase: 'idle' } | { phase: 'saving' } | { phase: 'saved' } | { phase: 'failed'; message: string };

export const IDLE: SaveState = { phase: 'idle' };

/** The section's Save button with "Saving…" while in flight and "Saved" after. */
export function SaveRow({ state, disabled, onSave }: { state: SaveState; disabled?: boolean; onSave: () => void }) {
  const t = useT();
  const saving = state.phase === 'saving';
  return (
    <div className="settings-save">
      {state.phase === 'failed' && (
        <p className="settings-error" role="alert">
          {state.message}
        </p>
      )}
      <div className="settings-save__row">
        <button type="button" className="button button--primary" disabled={saving || disabled} onClick={onSave}>
          {saving ? t('settings.saving') : t('settings.save')}
        </button>
        {state.phase === 'saved' && (
          <span className="settings-save__done" role="status">
            {t('connections.saved')}
          </span>
        )}
      </div>
    </div>
  );
}
