// The first step of starting a project: from scratch or by taking one over.

import { FilePlus2, GitBranch } from 'lucide-react';
import { useT } from '../i18n';
import { ModalDialog } from '../shared';
import './dialogs.css';

export interface StartChooserProps {
  onFromScratch: () => void;
  onTakeover: () => void;
  onClose: () => void;
}

export function StartChooser({ onFromScratch, onTakeover, onClose }: StartChooserProps) {
  const t = useT();
  return (
    <ModalDialog
      title={t('start.title')}
      onClose={onClose}
      footer={
        <button type="button" className="button" onClick={onClose}>
          {t('start.cancel')}
        </button>
      }
    >
      <p className="modal-note">{t('start.lead')}</p>
      <div className="start-tiles">
        <button type="button" className="start-tile" onClick={onFromScratch} autoFocus>
          <FilePlus2 size={20} strokeWidth={1.75} aria-hidden="true" />
          <span className="start-tile__title">{t('start.fromScratch')}</span>
          <span className="start-tile__hint">{t('start.fromScratchHint')}</span>
        </button>
        <button type="button" className="start-tile" onClick={onTakeover}>
          <GitBranch size={20} strokeWidth={1.75} aria-hidden="true" />
          <span className="start-tile__title">{t('start.takeover')}</span>
          <span className="start-tile__hint">{t('start.takeoverHint')}</span>
        </button>
      </div>
    </ModalDialog>
  );
}
