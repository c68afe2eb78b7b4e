import { t } from '../../i18n/catalogue';
import type { UiLanguage } from '../../i18n/types';
import type { SaveProblem } from '../store/saveProblems';

const CORE_STORES = new Set(['session_state', 'tool_result', 'memory']);

function problemText(problem: SaveProblem, lang: UiLanguage): string {
  const error = problem.error.trim().replace(/[.。]+$/u, '');
  if (problem.store === 'chat' || problem.store === 'transcript') return t(`chat.save.${problem.store}`, lang, { error });
  return t(`chat.write.${CORE_STORES.has(problem.store) ? problem.store : 'other'}`, lang, { error });
}

/** Above the composer: what of this conversation could not be written to disk, and what happens with it. */
export function SaveProblemBanner(props: { problem: SaveProblem | null; uiLanguage: UiLanguage; onDismiss(): void }) {
  const { problem, uiLanguage } = props;
  if (!problem) return null;
  return (
    <div className="chat-error-banner chat-save-problem" role="alert">
      <span>{problemText(problem, uiLanguage)}</span>
      {!problem.retried && (
        <button type="button" className="chat-save-problem-dismiss" onClick={props.onDismiss}>
          {t('chat.write.dismiss', uiLanguage)}
        </button>
      )}
    </div>
  );
}
