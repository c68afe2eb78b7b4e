import { useContext, useEffect, useSyncExternalStore } from 'react';
import { wordedCoreLine } from '../../errors/coreLines';
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/coreLines';
import '../../i18n/entries/saveProblems';
import type { UiLanguage } from '../../i18n/types';
import { ChatSystemContext } from '../react/chatContext';
import { activeSaveProblems, ensureSaveProblems, saveProblemsVersion, watchSaveProblems } from '../store/saveProblems';

const KNOWN_STORES = new Set(['chat', 'transcript', 'session_state', 'tool_result', 'memory']);

/** After the conversation: what of it could not be written to disk, and what happens with it. */
export function SaveProblemBanner(props: { sessionId: string | null; uiLanguage: UiLanguage }) {
  const system = useContext(ChatSystemContext);
  useEffect(() => void (system && ensureSaveProblems(system)), [system]);
  useSyncExternalStore(watchSaveProblems, saveProblemsVersion);
  const problems = activeSaveProblems();
  const problem = problems?.problem(props.sessionId);
  if (!problems || !problem) return null;
  const { uiLanguage } = props;
  // The core's words of the failure in the page's language (the system's own reason as it came).
  const error = wordedCoreLine(problem.error, uiLanguage).trim().replace(/[.。]+$/u, '');
  const kind = KNOWN_STORES.has(problem.store) ? problem.store : 'other';
  return (
    <div className="chat-error-banner chat-save-problem" role="alert">
      <span>{t(`saveProblem.${kind}`, uiLanguage, { error })}</span>
      {problem.store !== 'chat' && (
        <button type="button" className="chat-save-problem-dismiss" onClick={() => problems.dismiss(props.sessionId!)}>
          {t('saveProblem.dismiss', uiLanguage)}
        </button>
      )}
    </div>
  );
}
