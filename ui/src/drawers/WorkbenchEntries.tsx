// The workbench entries of the sidebar: full-width buttons with their summary
// when it is expanded, square icon buttons with a badge when collapsed.
import { memo } from 'react';
import { DrawerIcon } from './drawerIcons';
import type { DrawerKind } from './drawerKinds';
import type { WorkbenchEntry } from './workbenchEntry';
import './drawers.css';

export interface WorkbenchEntriesProps {
  entries: readonly WorkbenchEntry[];
  collapsed: boolean;
  active: DrawerKind | null;
  label: string;
  onOpen: (kind: DrawerKind) => void;
}

export const WorkbenchEntries = memo(function WorkbenchEntries({ entries, collapsed, active, label, onOpen }: WorkbenchEntriesProps) {
  // Above the drawer's backdrop while a drawer is shown, so that they switch or close it.
  const raised = active !== null ? { position: 'relative' as const, zIndex: 46 } : undefined;
  if (collapsed) {
    return (
      <nav className="workbench-entries collapsed" aria-label={label} style={raised}>
        {entries.map((entry) => (
          <button key={entry.kind} type="button" className="workbench-icon-entry" aria-pressed={entry.kind === active}
            aria-label={entry.titleText} title={entry.titleText} onClick={() => onOpen(entry.kind)}>
            <DrawerIcon kind={entry.kind} />
            {entry.hasIssueDot ? <span className="workbench-issue-dot" aria-hidden /> : null}
            {entry.badgeText ? <span className="workbench-badge" aria-hidden>{entry.badgeText}</span> : null}
          </button>
        ))}
      </nav>
    );
  }
  return (
    <nav className="workbench-entries" aria-label={label} style={raised}>
      {entries.map((entry) => (
        <button key={entry.kind} type="button" className="workbench-entry" aria-pressed={entry.kind === active}
          title={entry.titleText} onClick={() => onOpen(entry.kind)}>
          <span className="workbench-entry-label">
            {entry.label}
            {entry.hasIssueDot ? <span className="workbench-issue-dot" aria-hidden /> : null}
          </span>
          <span className="workbench-entry-summary" title={entry.summaryText}>{entry.summaryText}</span>
          <span className="workbench-entry-chevron" aria-hidden>›</span>
        </button>
      ))}
    </nav>
  );
});
