import './toolTones.css';
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/conversation';
import type { UiLanguage } from '../../i18n/types';
import type { ToolIcon } from '../../tools/toolIdentity';

// Plain glyphs stand in for icon artwork; tools of one kind share a glyph. None
// looks like the status check, so a refused approval never seems to succeed.
const GLYPHS: Record<ToolIcon, string> = {
  search: '⌕', download: '⤓', workspace: '▣', file: '▤', find: '◉', list: '☰', terminal: '›_', files: '▥',
  question: '?', approval: '⚑', schedule: '◷', mcp: '❏', image: '▨', user: '☺', inspect: '◎', unknown: '•',
};

/** `tone` is the colour class of the tool's family ("tool-tone-<family>"). */
export function ToolIconBadge({ icon, tone, title }: { icon: ToolIcon; tone?: string; title?: string }) {
  return (
    <span className={`tool-icon tool-icon-${icon}${tone ? ` ${tone}` : ''}`} title={title} aria-hidden={title ? undefined : true}>
      {GLYPHS[icon] ?? GLYPHS.unknown}
    </span>
  );
}

export type StatusGlyph = 'completed' | 'failed' | 'hint' | 'stopped' | 'running';

const STATUS: Record<StatusGlyph, string> = { completed: '✓', failed: '⚠', hint: 'ℹ', stopped: '⊘', running: '' };

export function StatusIcon({ status, uiLanguage }: { status: StatusGlyph; uiLanguage: UiLanguage }) {
  if (status === 'running') return <span className="spinner" role="progressbar" aria-label={t('chat.tool.running', uiLanguage)} />;
  return <span className={`status-icon status-${status}`}>{STATUS[status]}</span>;
}
