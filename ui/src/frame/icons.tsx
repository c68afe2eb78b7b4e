// Small line icons drawn inline, so no glyph depends on the fonts a system has.
// Each is decorative: the button around it carries the accessible name.
import type { ReactNode } from "react";

function Icon({ children, size = 16 }: { children: ReactNode; size?: number }) {
  return (
    <svg className="icon" width={size} height={size} viewBox="0 0 16 16" fill="none" stroke="currentColor"
      strokeWidth="1.4" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" focusable="false">
      {children}
    </svg>
  );
}

export const SidebarIcon = () => (
  <Icon>
    <rect x="2" y="2.5" width="12" height="11" rx="2" />
    <path d="M6 2.5v11" />
  </Icon>
);

export const PlusIcon = () => (
  <Icon>
    <path d="M8 3v10M3 8h10" />
  </Icon>
);

export const FeedbackIcon = () => (
  <Icon>
    <path d="M2.5 3.5h11v7.5h-6l-3 2.5v-2.5h-2z" />
  </Icon>
);

export const MinimizeIcon = () => (
  <Icon size={12}>
    <path d="M3 8h10" />
  </Icon>
);

export const MaximizeIcon = () => (
  <Icon size={12}>
    <rect x="3" y="3" width="10" height="10" rx="0.5" />
  </Icon>
);

export const RestoreIcon = () => (
  <Icon size={12}>
    <rect x="3" y="5" width="8" height="8" rx="0.5" />
    <path d="M5 5V3h8v8h-2" />
  </Icon>
);

export const CloseIcon = ({ size = 12 }: { size?: number }) => (
  <Icon size={size}>
    <path d="M3.5 3.5l9 9M12.5 3.5l-9 9" />
  </Icon>
);

export const PaperclipIcon = () => (
  <Icon>
    <path d="M13 7.5l-5 5a3 3 0 0 1-4.2-4.2l5.5-5.5a2 2 0 0 1 2.8 2.8L6.6 11a1 1 0 0 1-1.4-1.4L10 4.8" />
  </Icon>
);

export const SendIcon = () => (
  <Icon>
    <path d="M8 13V3M3.5 7.5L8 3l4.5 4.5" />
  </Icon>
);

export const SettingsIcon = () => (
  <Icon>
    <circle cx="8" cy="8" r="2.2" />
    <path d="M8 1.8v1.7M8 12.5v1.7M1.8 8h1.7M12.5 8h1.7M3.6 3.6l1.2 1.2M11.2 11.2l1.2 1.2M3.6 12.4l1.2-1.2M11.2 4.8l1.2-1.2" />
  </Icon>
);

export const MoreIcon = () => (
  <Icon>
    <circle cx="3.5" cy="8" r="0.6" fill="currentColor" />
    <circle cx="8" cy="8" r="0.6" fill="currentColor" />
    <circle cx="12.5" cy="8" r="0.6" fill="currentColor" />
  </Icon>
);

export const EyeIcon = ({ crossed = false }: { crossed?: boolean }) => (
  <Icon>
    <path d="M1.5 8S4 3.5 8 3.5 14.5 8 14.5 8 12 12.5 8 12.5 1.5 8 1.5 8z" />
    <circle cx="8" cy="8" r="2" />
    {crossed ? <path d="M2.5 13.5l11-11" /> : null}
  </Icon>
);

export const LockIcon = () => (
  <Icon size={20}>
    <rect x="3" y="7" width="10" height="7" rx="1.5" />
    <path d="M5.5 7V5a2.5 2.5 0 0 1 5 0v2" />
  </Icon>
);

export const WorkFolderIcon = () => (
  <Icon size={20}>
    <path d="M1.8 4V13h12.4V5.2H7.6L6.2 3.4H1.8z" />
    <path d="M5 9.2h6" />
  </Icon>
);

export const LinkIcon = () => (
  <Icon size={20}>
    <path d="M6.8 9.2a2.6 2.6 0 0 0 3.7 0l2.2-2.2a2.6 2.6 0 0 0-3.7-3.7l-.9.9" />
    <path d="M9.2 6.8a2.6 2.6 0 0 0-3.7 0L3.3 9a2.6 2.6 0 0 0 3.7 3.7l.9-.9" />
  </Icon>
);

export const FileIcon = () => (
  <Icon size={14}>
    <path d="M4 1.8h5.2L12.5 5v9.2H4z" />
    <path d="M9 1.8V5h3.5" />
  </Icon>
);

export const ExportIcon = () => (
  <Icon size={14}>
    <path d="M9.2 1.8H4v12.4h8.5V5z" />
    <path d="M8.2 12V6.8M6 9l2.2-2.2L10.4 9" />
  </Icon>
);

export const FolderIcon = () => (
  <Icon size={14}>
    <path d="M1.8 4V13h12.4V5.2H7.6L6.2 3.4H1.8z" />
  </Icon>
);

export const SystemModeIcon = () => (
  <Icon size={14}>
    <rect x="2" y="3" width="12" height="8.5" rx="1.2" />
    <path d="M6 14h4M8 11.5V14" />
  </Icon>
);

export const LightModeIcon = () => (
  <Icon size={14}>
    <circle cx="8" cy="8" r="2.8" />
    <path d="M8 1.5v1.5M8 13v1.5M1.5 8H3M13 8h1.5M3.4 3.4l1.1 1.1M11.5 11.5l1.1 1.1M3.4 12.6l1.1-1.1M11.5 4.5l1.1-1.1" />
  </Icon>
);

export const DarkModeIcon = () => (
  <Icon size={14}>
    <path d="M13.2 9.6A5.5 5.5 0 0 1 6.4 2.8a5.5 5.5 0 1 0 6.8 6.8z" />
  </Icon>
);

export const ShieldIcon = () => (
  <Icon>
    <path d="M8 1.8 13 3.6v4c0 3.2-2.2 5.5-5 6.6-2.8-1.1-5-3.4-5-6.6v-4z" />
  </Icon>
);

export const ImageIcon = () => (
  <Icon>
    <rect x="2" y="3" width="12" height="10" rx="1.5" />
    <path d="M2.5 11.5l3.5-3.5 3 3 2-2 2.5 2.5" />
  </Icon>
);

export const WarningIcon = () => (
  <Icon>
    <path d="M8 2.2l6 11H2z" />
    <path d="M8 6.5v3M8 11.4v.1" />
  </Icon>
);
