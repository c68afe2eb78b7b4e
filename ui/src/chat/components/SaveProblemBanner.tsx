import { t } from '../../i18n/catalogue';
import '../../i18n/entries/saveProblems';
import type { UiLanguage } from '../../i18n/types';
import type { SaveProblem } from '../store/saveProblems';

const KNOWN_STORES = new Set(['chat', 'session_state', 'tool_result', 'memory']);

/** What of this conversation could not be written to disk, and what happens with it. */
export function SaveProblemBanner(props: { problem: SaveProblem; uiLanguage: UiLanguage; onDismiss(): void }) {
  const { problem, uiLanguage } = props;
  const error = problem.error.trim().replace(/[.。]+$/u, '');
  const kind = KNOWN_STORES.has(problem.store) ? problem.store : 'other';
  return (
    <div className="chat-error-banner chat-save-problem" role="alert">
      <span>{t(`saveProblem.${kind}`, uiLanguage, { error })}</span>
      {!problem.retried && (
        <button type="button" className="chat-save-problem-dismiss" onClick={props.onDismiss}>
          {t('saveProblem.dismiss', uiLanguage)}
        </button>
      )}
    </div>
  );
}
