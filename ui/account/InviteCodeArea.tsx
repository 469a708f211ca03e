import { useId } from 'react';
import { useT } from '../i18n';

/** The start of an invite code, as the field's example. */
const INVITE_PLACEHOLDER = 'inv_3f9c2a…';

export interface InviteCodeAreaProps {
  open: boolean;
  value: string;
  disabled: boolean;
  onOpen: () => void;
  onChange: (value: string) => void;
}

/** A link until the user asks for it, then the invite-code field and its hint. */
export function InviteCodeArea({ open, value, disabled, onOpen, onChange }: InviteCodeAreaProps) {
  const t = useT();
  const fieldId = useId();
  if (!open) {
    return (
      <button type="button" className="account-link" onClick={onOpen}>
        {t('signin.haveInvite')}
      </button>
    );
  }
  return (
    <div className="signin-invite">
      <label className="signin-invite__label" htmlFor={fieldId}>
        {t('signin.inviteCode')}
      </label>
      <input
        id={fieldId}
        className="account-input signin-invite__field"
        type="text"
        // The code is a one-time secret: no autofill history, no spell checker.
        autoComplete="off"
        spellCheck={false}
        autoFocus
        placeholder={INVITE_PLACEHOLDER}
        value={value}
        disabled={disabled}
        onChange={(event) => onChange(event.target.value)}
      />
      <p className="signin-invite__hint">{value.trim() ? t('signin.inviteReadyHint') : t('signin.inviteHint')}</p>
    </div>
  );
}
