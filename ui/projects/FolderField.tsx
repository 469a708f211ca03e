// A folder path field with a Browse… button beside it, shared by the creation
// and takeover dialogs; by default it is their "Parent folder" field.
// Browsing is the caller's: it asks the host's picker.

import { useId } from 'react';

const PARENT_PLACEHOLDER = '/home/you/projects  or  C:\\Users\\you\\projects';

export interface FolderFieldProps {
  /** "Parent folder" when not given. */
  label?: string;
  value: string;
  placeholder?: string;
  onChange: (value: string) => void;
  onBrowse: () => void;
  disabled?: boolean;
}

export function FolderField({
  label = 'Parent folder',
  value,
  placeholder = PARENT_PLACEHOLDER,
  onChange,
  onBrowse,
  disabled = false,
}: FolderFieldProps) {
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
