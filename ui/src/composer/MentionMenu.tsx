import type { MentionSuggestion } from './mentionToken';

export interface MentionMenuProps {
  suggestions: MentionSuggestion[];
  highlight: number;
  onPick: (suggestion: MentionSuggestion) => void;
}

/** The "@" suggestions under the caret's token; a press picks one before the field loses focus. */
export function MentionMenu({ suggestions, highlight, onPick }: MentionMenuProps) {
  return (
    <ul className="mention-menu" role="listbox">
      {suggestions.map((s, i) => (
        <li
          key={s.text}
          role="option"
          aria-selected={i === highlight}
          onMouseDown={(e) => (e.preventDefault(), onPick(s))}
        >
          {s.text}
          {s.type === 'scope' ? <span className="badge">scope</span> : (
            <>
              {s.entry.alias && <span className="muted"> {s.entry.alias}</span>}
              <span className="badge">{s.entry.disabled ? 'disabled' : 'active'}</span>
            </>
          )}
        </li>
      ))}
    </ul>
  );
}
