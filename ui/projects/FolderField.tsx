// A folder path field with a Browse… button beside it, shared by the creation
// and takeover dialogs. Browsing is the caller's: it asks the host's picker.

import { useId } from 'react';

/** What a parent-folder field shows while empty. */
export const PARENT_PLACEHOLDER = '/home/you/projects  or  C:\\Users\\you\\projects';

export interface FolderFieldProps {
  label: string;
  value: string;
  placeholder: string;
  onChange: (value: string) => void;
  onBrowse: () => void;
  disabled?: boolean;
}

export function FolderField({ label, value, placeholder, onChange, onBrowse, disabled = false }: FolderFieldProps) {
  const id = useId();
  return (
    <div className="modal-field">
      <label htmlFor={id}>{label}</label>
      <div className="modal-row">
        <input
          id={id}
          className="modal-input"
          value={value}
          placeholder={placeholder}
          onChange={(e) => onChange(e.target.value)}
          disabled={disabled}
        />
        <button type="button" className="button" onClick={onBrowse} disabled={disabled}>
          Browse…
        </button>
      </div>
    </div>
  );
}
