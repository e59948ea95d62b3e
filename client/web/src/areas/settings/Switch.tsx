// An on/off switch button of the settings screens.

export interface SwitchProps {
  on: boolean;
  label: string;
  onChange: (on: boolean) => void;
  disabled?: boolean;
  testId?: string;
}

export function Switch({ on, label, onChange, disabled, testId }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      className={`settings-switch${on ? ' on' : ''}`}
      disabled={disabled}
      data-testid={testId}
      onClick={() => onChange(!on)}
    >
      <span className="settings-switch-knob" />
    </button>
  );
}
