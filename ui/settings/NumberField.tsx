// A whole-number setting with its label and hint, as the sections lay fields out.

export interface NumberFieldProps {
  label: string;
  hint: string;
  value: string;
  min: number;
  step: number;
  placeholder: string;
  disabled?: boolean;
  onChange: (text: string) => void;
}

export function NumberField({ label, hint, value, min, step, placeholder, disabled, onChange }: NumberFieldProps) {
  return (
    <label className="settings-field">
      <span className="settings-field__label">
        {label} <span className="settings-field__hint">{hint}</span>
      </span>
      <input
        className="settings-input settings-input--mono"
        type="number"
        min={min}
        step={step}
        placeholder={placeholder}
        disabled={disabled}
        value={value}
        onChange={(event) => onChange(event.target.value)}
      />
    </label>
  );
}
