import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import type { UiLanguage } from '../frame/language';
import { useChatSystem } from '../chat/react/chatContext';
import type { SessionSummary } from '../chat/store/records';
import { formatSessionUsageSummary } from '../chat/components/usageSummary';
import { useMenu } from '../frame/dismiss';
import { MoreIcon, PlusIcon } from '../frame/icons';
import { lazyModule } from '../frame/lazyModule';
import { t } from '../i18n/catalogue';
import './sessions.css';
import { createListRefresher } from './listRefresher';
import { PAGE_SIZE, listSections, nextVisibleCount, sessionAge, sessionBadges, shownTitle } from './listModel';
import { startNewTask } from '../composer/composerFocus';

// The delete dialog's code comes when the actions menu first opens, with the table of the core's lines it words.
const useDeleteDialogModule = lazyModule(() => import('./DeleteConversationDialog'), 'delete dialog');

export interface ConversationListProps {
  lang: UiLanguage;
  // A collapsed sidebar shows only the "New Task" icon button.
  collapsed?: boolean;
  // Sessions with an approval waiting.
  approvalSessionIds?: ReadonlySet<string>;
  /** A change forces a reload of the summaries. */
  refreshToken?: number;
  now?: () => number;
}

export function ConversationList({ lang, collapsed = false, approvalSessionIds, refreshToken = 0, now = Date.now }: ConversationListProps) {
  const system = useChatSystem();
  // Only the open session and the sessions' run states: a streamed piece or a message's end
  // changes neither and leaves the list undrawn.
  const currentId = useSyncExternalStore(system.subscribe, () => system.getState().sessionId);
  const sessionRuntimeMap = useSyncExternalStore(system.subscribe, () => system.getState().sessionRuntimeMap);
  const [summaries, setSummaries] = useState<SessionSummary[]>(() => system.store.cachedSummaries());
  const [search, setSearch] = useState('');
  const [visible, setVisible] = useState(PAGE_SIZE);
  const [renaming, setRenaming] = useState<{ id: string; text: string } | null>(null);
  const [menuFor, setMenuFor] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<SessionSummary | null>(null);
  const deleteDialog = useDeleteDialogModule(deleting !== null, () => setDeleting(null));
  const menuRow = useRef<HTMLLIElement | null>(null);
  useMenu(menuRow, menuFor !== null, () => setMenuFor(null));
  const refresher = useRef<ReturnType<typeof createListRefresher> | null>(null);

  useEffect(() => {
    const r = createListRefresher({
      bridge: system.bridge,
      clock: { setTimeout: (cb, ms) => setTimeout(cb, ms), clearTimeout: (h) => clearTimeout(h as number) },
      listSummaries: (force) => system.store.listSummaries(force),
      onList: setSummaries,
      log: console,
    });
    refresher.current = r;
    void r.start();
    return () => r.stop();
  }, [system]);

  const firstToken = useRef(refreshToken);
  useEffect(() => {
    if (refreshToken !== firstToken.current) void refresher.current?.refresh(true);
  }, [refreshToken]);

  const sections = useMemo(
    () => listSections(summaries, search, lang, visible, currentId),
    [summaries, search, lang, visible, currentId],
  );
  const refresh = () => void refresher.current?.refresh(true);

  async function toggleStar(id: string) {
    setMenuFor(null);
    try {
      await system.store.toggleStar(id);
    } catch (error) {
      console.error(`Failed to toggle starred state for session ${id}:`, error);
    }
    refresh();
  }

  async function finishRename(commit: boolean) {
    const edit = renaming;
    setRenaming(null);
    const title = edit?.text.trim() ?? '';
    if (!edit || !commit || !title) return;
    try {
      await system.store.renameSession(edit.id, title);
      refresh();
    } catch (error) {
      console.error(`Failed to rename session ${edit.id}:`, error);
    }
  }

  const item = (s: SessionSummary) => {
    const title = shownTitle(s.title, lang);
    return (
      <li key={s.id} ref={menuFor === s.id ? menuRow : undefined} className={s.id === currentId ? 'session-item current' : 'session-item'}>
        {renaming?.id === s.id ? (
          <input
            autoFocus
            aria-label={t('sessions.rename', lang)}
            value={renaming.text}
            onFocus={(e) => e.currentTarget.select()}
            onChange={(e) => setRenaming({ id: s.id, text: e.currentTarget.value })}
            onBlur={() => void finishRename(true)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') void finishRename(true);
              if (e.key === 'Escape') void finishRename(false);
            }}
          />
        ) : (
          <button
            type="button"
            className="session-open"
            title={formatSessionUsageSummary(s, lang) || undefined}
            onClick={() => void system.actions.loadSession(s.id)}
          >
            <span className="session-title">{title}</span>
            <span className="session-age">{sessionAge(s.updatedAt, now(), lang)}</span>
            {sessionBadges(sessionRuntimeMap[s.id], approvalSessionIds?.has(s.id) ?? false, lang).map((b) => (
              <span key={b} className="session-badge">
                {b}
              </span>
            ))}
          </button>
        )}
        <button
          type="button"
          className="session-menu-button"
          aria-label={t('sessions.menu', lang)}
          onClick={() => {
            void useDeleteDialogModule.preload();
            setMenuFor(menuFor === s.id ? null : s.id);
          }}
        >
          <MoreIcon />
        </button>
        {menuFor === s.id && (
          <div role="menu" className="session-menu">
            <button role="menuitem" type="button" onClick={() => void toggleStar(s.id)}>
              {t(s.starred ? 'sessions.unstar' : 'sessions.star', lang)}
            </button>
            <button
              role="menuitem"
              type="button"
              onClick={() => {
                setMenuFor(null);
                setRenaming({ id: s.id, text: s.title });
              }}
            >
              {t('sessions.rename', lang)}
            </button>
            <button
              role="menuitem"
              type="button"
              className="danger"
              onClick={() => {
                setMenuFor(null);
                setDeleting(s);
              }}
            >
              {t('sessions.delete', lang)}
            </button>
          </div>
        )}
      </li>
    );
  };

  if (collapsed) {
    return (
      <nav className="conversation-list collapsed">
        <button
          type="button"
          className="icon-button new-task-icon"
          title={t('sessions.newTask', lang)}
          aria-label={t('sessions.newTask', lang)}
          onClick={() => void startNewTask(system.actions.newSession)}
        >
          <PlusIcon />
        </button>
      </nav>
    );
  }
  return (
    <nav className="conversation-list">
      <button type="button" className="new-task" onClick={() => void startNewTask(system.actions.newSession)}>
        <PlusIcon /> {t('sessions.newTask', lang)}
      </button>
      <input
        type="search"
        className="session-search"
        placeholder={t('sessions.search', lang)}
        value={search}
        onChange={(e) => {
          setSearch(e.currentTarget.value);
          setVisible(PAGE_SIZE);
        }}
      />
      {summaries.length === 0 && <p className="session-list-note">{t('sessions.empty', lang)}</p>}
      {summaries.length > 0 && sections.total === 0 && <p className="session-list-note">{t('sessions.noMatch', lang)}</p>}
      {sections.starred.length > 0 && (
        <>
          <h3 className="session-section">{t('sessions.starred', lang)}</h3>
          <ul className="session-items">{sections.starred.map(item)}</ul>
          {sections.others.length > 0 && <h3 className="session-section">{t('sessions.recents', lang)}</h3>}
        </>
      )}
      <ul className="session-items">{sections.others.map(item)}</ul>
      {sections.hasMore && (
        <button type="button" className="session-more" onClick={() => setVisible(nextVisibleCount(visible, sections.total))}>
          {t('sessions.more', lang, { shown: sections.shown, total: sections.total })}
        </button>
      )}
      {deleting && deleteDialog && (
        <deleteDialog.DeleteConversationDialog
          lang={lang}
          title={shownTitle(deleting.title, lang)}
          onCancel={() => setDeleting(null)}
          onConfirm={async () => {
            const result = await system.actions.deleteSession(deleting.id);
            if (result.ok) {
              setDeleting(null);
              refresh();
            }
            return result;
          }}
          onThrown={(error) => console.error(`Failed to delete session ${deleting.id}:`, error)}
        />
      )}
    </nav>
  );
}
