// The Memories drawer: the user-wide rules file and the long-term memory of
// this device. It loads on opening, on "Refresh" and when the core says the
// memory state changed behind it (an index write, a recall that could not
// run); it never polls.
import { useCallback, useEffect, useId, useMemo, useRef, useState } from 'react';
import { readThroughLoss } from '../../bridge/connection';
import { invoke, listen, onReconnect } from '../../bridge/page';
import { wordedCoreLine } from '../../errors/coreLines';
import { failureText } from '../../errors/failureText';
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/coreLines';
import '../../i18n/entries/memoryDrawer';
import type { DrawerProps } from '../drawerContract';
import { SidebarDrawerShell } from '../SidebarDrawerShell';
import { SidebarToggle } from '../SidebarToggle';
import {
  createMemoryApi, type GlobalRulesDocument, type SidebarMemorySummary, type SidebarSemanticMemoryStatus,
} from './memoryApi';
import { MEMORY_STATUS_EVENT } from './memoryEntry';
import { memoryIssueText } from './memoryNotice';
import { memorySummaryText } from './memorySummary';
import {
  canClear, canRebuild, draftAfterLoad, figuresNote, hasUnsavedChanges, itemCountText, itemsFigureDetail, memoryDateText,
  memoryEntryCount, memoryIsOff, memoryLeadTexts, memoryStatusText, sizeText, statusFigureDetail, summaryWithRules,
  summaryWithStatus,
} from './memoryTexts';
import { draftCommentMessage, isCommentMessage, saveFailureCommentMessage } from './rulesComment';
import './memory.css';

type Busy = 'saving' | 'toggling' | 'clearing' | 'rebuilding';

export function SidebarMemoryDrawer({ uiLanguage: lang, visible, onClose, onChanged }: DrawerProps) {
  const api = useMemo(() => createMemoryApi(invoke), []);
  const [summary, setSummary] = useState<SidebarMemorySummary | null>(null);
  const [rules, setRules] = useState<GlobalRulesDocument | null>(null);
  const [status, setStatus] = useState<SidebarSemanticMemoryStatus | null>(null);
  const [draft, setDraft] = useState('');
  const [loading, setLoading] = useState(true);
  const [busy, setBusy] = useState<Partial<Record<Busy, boolean>>>({});
  const [confirming, setConfirming] = useState(false);
  const [error, setError] = useState('');
  const editorId = useId();
  // The content the drawer last had from the core: unsaved changes are measured against it.
  const saved = useRef('');
  const draftNow = useRef(draft);
  draftNow.current = draft;
  const langNow = useRef(lang);
  langNow.current = lang;

  const fail = useCallback((consoleText: string, error: unknown, shown: string) => {
    console.error(consoleText, error);
    setError(shown);
  }, []);

  // Loads and finished actions are counted: a load's reply is dropped when a
  // newer load started, or when an action finished after it started (the reply
  // may show the state from before that action); the latter loads again.
  const loads = useRef(0);
  const actionsDone = useRef(0);
  const load = useCallback(async (): Promise<void> => {
    const mine = ++loads.current;
    const actionsBefore = actionsDone.current;
    const newest = () => mine === loads.current;
    setLoading(true);
    try {
      const response = await readThroughLoss(onReconnect, () => api.listMemoryItems(langNow.current));
      if (!newest()) return;
      if (actionsDone.current !== actionsBefore) return void load();
      setSummary(response.summary);
      setRules(response.global_rules);
      setStatus(response.semantic_memory);
      const content = response.global_rules?.content ?? '';
      setDraft(draftAfterLoad(draftNow.current, saved.current, content));
      if (!hasUnsavedChanges(draftNow.current, saved.current)) saved.current = content;
    } catch (error) {
      if (newest()) fail('Failed to load memory drawer:', error, t('memory.error.load', langNow.current));
    } finally {
      if (newest()) setLoading(false);
    }
  }, [api, fail]);
  useEffect(() => void load(), [load]);
  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let gone = false;
    listen(MEMORY_STATUS_EVENT, () => void load()).then(
      (stop) => (gone ? stop() : (unlisten = stop)),
      (failure) => console.error('Failed to listen for memory status changes:', failure),
    );
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [load]);

  const changeDraft = (next: string) => {
    setDraft(next);
    // A shown comment message follows the draft.
    setError((current) => (isCommentMessage(current) ? draftCommentMessage(next, lang) ?? '' : current));
  };

  const run = async (flag: Busy, action: () => Promise<void>) => {
    setBusy((b) => ({ ...b, [flag]: true }));
    try {
      await action();
    } finally {
      setBusy((b) => ({ ...b, [flag]: false }));
    }
  };

  const saveRules = () => {
    const comment = draftCommentMessage(draft, lang);
    if (comment) return setError(comment);
    void run('saving', async () => {
      try {
        const document = await api.saveGlobalRules(draft, lang);
        actionsDone.current++;
        saved.current = document.content;
        setRules(document);
        setDraft(document.content);
        setSummary((current) => summaryWithRules(current, document, status));
        setError('');
        onChanged();
      } catch (error) {
        const text = failureText(error);
        fail('Failed to save global rules:', error, saveFailureCommentMessage(text, lang) ?? (wordedCoreLine(text, lang) || t('memory.error.save', lang)));
      }
    });
  };

  const applyStatus = (next: SidebarSemanticMemoryStatus) => {
    actionsDone.current++;
    setStatus(next);
    setSummary((current) => summaryWithStatus(current, next, rules));
    setError('');
    onChanged();
  };
  const memoryAction = (flag: Busy, call: () => Promise<SidebarSemanticMemoryStatus>, consoleText: string, shownKey: string,
    after?: () => void) =>
    void run(flag, async () => {
      try {
        applyStatus(await call());
        after?.();
      } catch (error) {
        fail(consoleText, error, t(shownKey, lang));
      }
    });

  const off = memoryIsOff(status);
  const count = memoryEntryCount(status, summary);
  const commentCheck = draftCommentMessage(draft, lang);
  const unsaved = hasUnsavedChanges(draft, saved.current);
  const { lead, help } = memoryLeadTexts(status, count, lang);
  const switchDisabled = !!busy.toggling || !!busy.rebuilding;
  const subtitle = loading && !summary ? t('drawers.loading', lang) : memorySummaryText(summary, lang, status);

  return (
    <SidebarDrawerShell uiLanguage={lang} visible={visible} title={t('drawers.label.memory', lang)} subtitle={subtitle} onClose={onClose}>
      <div className="memory-drawer">
        <div className="memory-intro">
          <p>{t('memory.intro', lang)}</p>
          <button type="button" className="memory-button" disabled={loading} onClick={() => void load()}>
            {loading ? <span className="drawer-spinner" aria-hidden /> : null}
            {t('memory.refresh', lang)}
          </button>
        </div>
        {error ? <div role="alert" className="memory-error">{error}</div> : null}

        <section className="memory-section" aria-labelledby={`${editorId}-rules`}>
          <h3 id={`${editorId}-rules`}>{t('memory.rules.title', lang)}</h3>
          <p className="memory-help">{t('memory.rules.help', lang)}</p>
          <div className="memory-line">
            <span className="memory-chip">{t(rules?.exists ? 'memory.rules.linked' : 'memory.rules.template', lang)}</span>
            <span>
              {t(rules?.exists ? 'memory.rules.loaded' : 'memory.rules.created', lang)}
              {' • '}
              {rules?.updated_at ? t('memory.rules.updated', lang, { time: memoryDateText(rules.updated_at, lang) }) : t('memory.rules.notSaved', lang)}
            </span>
          </div>
          <textarea id={editorId} className="memory-editor" aria-label={t('memory.rules.editor', lang)} value={draft}
            placeholder={rules?.default_template ?? ''} aria-invalid={commentCheck ? true : undefined}
            aria-describedby={commentCheck ? `${editorId}-comment` : undefined} spellCheck={false}
            onChange={(event) => changeDraft(event.currentTarget.value)} />
          {commentCheck ? <div id={`${editorId}-comment`} role="alert" className="memory-comment">{commentCheck}</div> : null}
          <div className="memory-footer">
            <span className="memory-footer-state">
              {t(commentCheck ? 'memory.rules.fixComment' : unsaved ? 'memory.rules.unsaved' : 'memory.rules.saved', lang)}
            </span>
            <button type="button" className="memory-button" disabled={!rules?.default_template}
              onClick={() => rules && changeDraft(rules.default_template)}>
              {t('memory.rules.restore', lang)}
            </button>
            <button type="button" className="memory-button primary" disabled={!!busy.saving || !!commentCheck} onClick={saveRules}>
              {t(busy.saving ? 'memory.rules.saving' : 'memory.rules.save', lang)}
            </button>
          </div>
        </section>

        <section className="memory-section" aria-labelledby={`${editorId}-memory`}>
          <h3 id={`${editorId}-memory`}>{t('memory.section.title', lang)}</h3>
          <p className="memory-help">{t('memory.section.help', lang)}</p>
          <div className="memory-line">
            <SidebarToggle checked={!off} label={t('memory.switch.label', lang)} disabled={switchDisabled}
              onChange={() => {
                if (off) setConfirming((shown) => !shown);
                else memoryAction('toggling', () => api.setSemanticMemoryEnabled(false), 'Failed to disable semantic memory:', 'memory.error.disable');
              }} />
            <span>{t(off ? 'memory.switch.disabled' : 'memory.switch.enabled', lang)}</span>
            <span className="memory-chip">{memoryStatusText(status, lang)}</span>
            <span className="memory-chip">{itemCountText(count, lang)}</span>
          </div>
          {confirming && off ? (
            <div className="memory-confirm" role="group" aria-label={t('memory.confirm.enable', lang)}>
              <p>{t('memory.confirm.message', lang)}</p>
              <button type="button" className="memory-button" disabled={!!busy.toggling} onClick={() => setConfirming(false)}>
                {t('memory.confirm.notNow', lang)}
              </button>
              <button type="button" className="memory-button primary" disabled={!!busy.toggling}
                onClick={() => memoryAction('toggling', () => api.setSemanticMemoryEnabled(true), 'Failed to enable semantic memory:',
                  'memory.error.enable', () => setConfirming(false))}>
                {busy.toggling ? <span className="drawer-spinner" aria-hidden /> : null}
                {t('memory.confirm.enable', lang)}
              </button>
            </div>
          ) : null}
          <p className="memory-lead">{lead}</p>
          <p className="memory-help">{help}</p>
          {status?.last_error ? (
            <p className="memory-issue">{t('memory.issue', lang, { text: memoryIssueText(status.last_error, lang) })}</p>
          ) : null}
          <dl className="memory-figures">
            <div><dt>{t('memory.figure.status', lang)}</dt><dd>{memoryStatusText(status, lang)}</dd><dd className="memory-figure-detail">{statusFigureDetail(status, count, lang)}</dd></div>
            <div><dt>{t('memory.figure.items', lang)}</dt><dd>{itemCountText(count, lang)}</dd><dd className="memory-figure-detail">{itemsFigureDetail(count, lang)}</dd></div>
            <div><dt>{t('memory.figure.updated', lang)}</dt><dd>{memoryDateText(status?.last_updated_at, lang)}</dd><dd className="memory-figure-detail">{t('memory.figure.updated.detail', lang)}</dd></div>
            <div><dt>{t('memory.figure.storage', lang)}</dt><dd>{sizeText(status?.disk_usage_bytes)}</dd><dd className="memory-figure-detail">{t('memory.figure.storage.detail', lang)}</dd></div>
          </dl>
          <p className="memory-help">{figuresNote(count, lang)}</p>
          <div className="memory-footer">
            <button type="button" className="memory-button" disabled={!canRebuild(status, !!busy.rebuilding)}
              onClick={() => memoryAction('rebuilding', () => api.rebuildSemanticMemory(), 'Failed to rebuild long-term memory:', 'memory.error.rebuild')}>
              {t(busy.rebuilding ? 'memory.rebuilding' : 'memory.rebuild', lang)}
            </button>
            <button type="button" className="memory-button danger" disabled={!canClear(count, !!busy.clearing)}
              onClick={() => memoryAction('clearing', () => api.clearSemanticMemory(), 'Failed to clear long-term memory:', 'memory.error.clear')}>
              {t(busy.clearing ? 'memory.clearing' : 'memory.clear', lang)}
            </button>
          </div>
        </section>
      </div>
    </SidebarDrawerShell>
  );
}
