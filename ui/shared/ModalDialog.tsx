// The common modal dialog: a centred box with a title over a dimmed backdrop.
// Escape, or a press on the backdrop outside the box, calls `onClose`; a busy
// dialog passes `busy` so that neither does anything.

import { useEffect, useId, type ReactNode } from 'react';
import './ModalDialog.css';

export interface ModalDialogProps {
  title: ReactNode;
  onClose: () => void;
  /** While true, Escape and backdrop presses are ignored. */
  busy?: boolean;
  /** Wider box for dialogs with forms. */
  wide?: boolean;
  children: ReactNode;
  footer?: ReactNode;
}

export function ModalDialog({ title, onClose, busy = false, wide = false, children, footer }: ModalDialogProps) {
  const titleId = useId();
  useEffect(() => {
    if (busy) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [busy, onClose]);

  return (
    <div
      className="modal-backdrop"
      data-testid="modal-backdrop"
      onMouseDown={(event) => {
        // Only a press that starts on the backdrop itself, not inside the box.
        if (event.target === event.currentTarget && !busy) onClose();
      }}
    >
      <div
        className={`modal${wide ? ' modal--wide' : ''}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
      >
        <h2 className="modal__title" id={titleId}>
          {title}
        </h2>
        <div className="modal__body">{children}</div>
        {footer && <div className="modal__footer">{footer}</div>}
      </div>
    </div>
  );
}
