import type { ReactNode } from 'react';

export interface IconButtonProps {
  /** The button's accessible name and its tooltip. */
  label: string;
  onClick: () => void;
  /** Extra classes beside "icon-button". */
  className?: string;
  children: ReactNode;
}

/** A button drawn as its icon alone. */
export function IconButton({ label, onClick, className, children }: IconButtonProps) {
  return (
    <button
      type="button"
      className={className ? `icon-button ${className}` : 'icon-button'}
      aria-label={label}
      title={label}
      onClick={onClick}
    >
      {children}
    </button>
  );
}
