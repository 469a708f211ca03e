// The settings view with its Account section. It takes the props the root
// hands down.

import { X } from 'lucide-react';
import { AccountSection, type AuthStatus } from '../account';
import { useT } from '../i18n';
import { IconButton } from './IconButton';
import './placeholders.css';

export interface SettingsProps {
  section: string;
  onClose: () => void;
  onSignedOut: () => void;
  onSignedIn: (status: AuthStatus) => void;
}

/** The settings view: the Account section, and a note for every other section. */
export function SettingsPlaceholder({ section, onClose, onSignedOut, onSignedIn }: SettingsProps) {
  const t = useT();
  return (
    <section className="ph-settings" aria-label={t('settingsView.title')} data-testid="settings-view">
      <header className="ph-settings__head">
        <h1 className="ph-settings__title">{t('settingsView.title')}</h1>
        <IconButton label={t('settingsView.close')} onClick={onClose}>
          <X size={16} strokeWidth={1.75} />
        </IconButton>
      </header>
      <div className="ph-settings__body">
        {section === 'account' ? (
          <AccountSection onSignedOut={onSignedOut} onSignedIn={onSignedIn} />
        ) : (
          <p className="ph-settings__note">{t('settingsView.placeholderSubtitle')}</p>
        )}
      </div>
    </section>
  );
}
