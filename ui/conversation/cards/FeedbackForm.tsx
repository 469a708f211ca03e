// A short text the user writes before a decision: the change request of an
// approval, or the justification of a security override.

import { useState, type KeyboardEvent } from 'react';
import { useT } from '../../i18n';

export interface FeedbackFormProps {
  placeholder: string;
  confirmLabel: string;
  /** A decision is on its way: the text stays, nothing can be sent or cancelled. */
  disabled?: boolean;
  onConfirm: (text: string) => void;
  onCancel: () => void;
}

export function FeedbackForm({ placeholder, confirmLabel, disabled = false, onConfirm, onCancel }: FeedbackFormProps) {
  const t = useT();
  const [text, setText] = useState('');
  const blank = text.trim() === '';
  const confirm = () => {
    if (!blank && !disabled) onConfirm(text.trim());
  };
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Enter' && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      confirm();
    } else if (event.key === 'Escape' && !disabled) {
      event.preventDefault();
      onCancel();
    }
  };
  return (
    <div className="feedback-form">
      <textarea
        className="feedback-form__text"
        rows={3}
        autoFocus
        placeholder={placeholder}
        aria-label={placeholder}
        value={text}
        readOnly={disabled}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={onKeyDown}
      />
      <div className="card-actions">
        <button type="button" className="button button--primary" disabled={blank || disabled} onClick={confirm}>
          {confirmLabel}
        </button>
        <button type="button" className="button" disabled={disabled} onClick={onCancel}>
          {t('approval.cancel')}
        </button>
      </div>
    </div>
  );
}
