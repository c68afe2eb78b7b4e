// The switch of the drawers: a button whose pressed state is its value.
export interface SidebarToggleProps {
  checked: boolean;
  label: string;
  disabled?: boolean;
  onChange: (next: boolean) => void;
}

export function SidebarToggle({ checked, label, disabled = false, onChange }: SidebarToggleProps) {
  return (
    <button type="button" className="sidebar-toggle" aria-pressed={checked} aria-label={label} disabled={disabled}
      onClick={() => onChange(!checked)}>
      <span className="sidebar-toggle-knob" />
    </button>
  );
}
