import { memo, useState } from 'react';
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/conversation';
import type { UiLanguage } from '../../i18n/types';
import { buildToolArgumentChips } from '../../tools/argumentChips';
import { asRecord } from '../../tools/toolEntry';
import { getToolDisplayInfo } from '../../tools/toolIdentity';
import type { ToolInvocation } from '../progress/types';
import { ToolIconBadge } from './toolIcons';
import { argumentPairs, shownArguments, toolResultLines } from './toolResultView';

/** A tool call stored in a message: name, status, a one-line summary and, expanded, its arguments and result. */
export const ToolInvocationCard = memo(function ToolInvocationCard({ invocation, uiLanguage }: { invocation: ToolInvocation; uiLanguage: UiLanguage }) {
  const [open, setOpen] = useState(false);
  const toolName = invocation.toolName ?? '';
  const info = getToolDisplayInfo({ toolName }, uiLanguage);
  const failed = !!asRecord(invocation.result).error;
  const running = invocation.state === 'partial-call' || invocation.state === 'call';
  const status = running ? 'chat.tool.running' : failed ? 'chat.tool.error' : 'chat.tool.done';
  const args = shownArguments(toolName, invocation.args);
  const chips = [...(info.metadataChips ?? []), ...buildToolArgumentChips(args, uiLanguage, info.isMcp ? 2 : 3).map((c) => c.text)];
  const line = chips.length > 0 ? chips.join(' · ') : argumentPairs(toolName, invocation.args, uiLanguage);
  return (
    <div className={`tool-card${failed ? ' tool-card-error' : ''}`}>
      <button type="button" className="tool-card-header" aria-expanded={open} onClick={() => setOpen(!open)}>
        <ToolIconBadge icon={info.icon} tone={info.colorClass} title={info.aliasLabel} />
        <span className="tool-card-name">{info.friendlyName}</span>
        <span className={`status-chip status-chip-${running ? 'running' : failed ? 'error' : 'done'}`}>
          {running && <span className="spinner" />}
          {t(status, uiLanguage)}
        </span>
        <span className="expand-arrow">{open ? '▾' : '▸'}</span>
      </button>
      {!open && line && <div className="tool-card-line">{line}</div>}
      {open && (
        <div className="tool-card-body">
          {(info.panelMetaPills ?? []).map((pill) => (
            <span key={pill} className="pill">
              {pill}
            </span>
          ))}
          <div className="tool-card-section">{t('chat.tool.arguments', uiLanguage)}</div>
          <pre>{JSON.stringify(args, null, 2)}</pre>
          {!running && invocation.result !== undefined && (
            <>
              <div className="tool-card-section">{t('chat.tool.result', uiLanguage)}</div>
              {toolResultLines(invocation.result, uiLanguage).map((l, i) => (
                <div key={i} className={l.tone ? `tone-${l.tone}` : undefined}>
                  {l.text}
                </div>
              ))}
            </>
          )}
        </div>
      )}
    </div>
  );
});
