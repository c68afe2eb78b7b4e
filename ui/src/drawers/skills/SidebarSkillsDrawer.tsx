// The Skills drawer: the user's, the system's and the hub's skills as cards,
// with their switches, deletion and a read-only detail view. It loads the
// control-plane snapshot on opening and every 30 minutes, and takes the
// skill rows of every "control-plane-updated" event.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { invoke, listen } from '../../bridge/page';
import { failureText } from '../../errors/failureText';
import { t } from '../../i18n/catalogue';
import type { UiLanguage } from '../../i18n/types';
import { ConfirmDialog } from '../ConfirmDialog';
import { controlPlaneSnapshotSchema, getControlPlaneSnapshot, SNAPSHOT_LABEL, type ControlPlaneSnapshot } from '../controlPlaneSnapshot';
import type { DrawerProps } from '../drawerContract';
import { checked } from '../schemaCheck';
import { SidebarDrawerShell } from '../SidebarDrawerShell';
import { SidebarToggle } from '../SidebarToggle';
import {
  buildSkillCards, enabledCounts, filterCounts, nextHubRows, withUpdatedItem,
  type HubSkillRow, type SidebarSkillItem, type SidebarSkillsSummary, type SkillCard, type SkillFilter,
} from './skillCards';
import { createSkillsApi } from './skillsApi';
import { SkillDetailView } from './SkillDetailView';
import { ShareDialogSlot } from '../../sharing/ShareDialogSlot';
import { useSharing } from '../../sharing/shareServices';
import { useShareDialog } from '../../sharing/shareTarget';
import './skills.css';

export const SKILLS_RELOAD_MS = 30 * 60 * 1000;

interface Notice {
  severity: 'success' | 'info' | 'error';
  message: string;
}

const chipText = (card: SkillCard, lang: UiLanguage) => t(`skills.chip.${card.sourceChip}`, lang);

export function SidebarSkillsDrawer({ uiLanguage: lang, visible, onClose, onChanged, onAskAgent }: DrawerProps) {
  const api = useMemo(() => createSkillsApi(invoke), []);
  // The rows and their summary change together.
  const [lists, setLists] = useState<{ items: readonly SidebarSkillItem[]; summary: SidebarSkillsSummary | null }>({ items: [], summary: null });
  const { items, summary } = lists;
  const [hubRows, setHubRows] = useState<readonly HubSkillRow[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState('');
  const [filter, setFilter] = useState<SkillFilter>('all');
  const [layout, setLayout] = useState<'grid' | 'list'>('grid');
  const [pendingLocal, setPendingLocal] = useState<string | null>(null);
  const [menuFor, setMenuFor] = useState<string | null>(null);
  const [detail, setDetail] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<{ name: string; busy: boolean; error: string } | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);
  const changed = useRef(onChanged);
  changed.current = onChanged;
  const sharing = useSharing();
  const onShared = useCallback(() => changed.current?.(), []);
  const shareDialog = useShareDialog({ sourceSurface: 'skills_drawer', onShared });
  const { closeShareDialog: closeShare } = shareDialog;
  const langNow = useRef(lang);
  langNow.current = lang;

  const applySnapshot = useCallback((snapshot: ControlPlaneSnapshot) => {
    setLists({ items: snapshot.skills.items, summary: snapshot.skills.summary });
    setHubRows((current) => nextHubRows(current, snapshot.hub_skills?.items ?? []));
  }, []);

  const loads = useRef(0);
  const load = useCallback(async () => {
    const mine = ++loads.current;
    setLoading(true);
    try {
      const snapshot = await getControlPlaneSnapshot(invoke, null, false);
      if (mine !== loads.current) return;
      applySnapshot(snapshot);
      setError('');
    } catch (failure) {
      console.error('Failed to list skills:', failure);
      if (mine === loads.current) setError(t('skills.error.load', langNow.current));
    } finally {
      if (mine === loads.current) setLoading(false);
    }
  }, [applySnapshot]);

  useEffect(() => {
    void load();
    const timer = setInterval(() => void load(), SKILLS_RELOAD_MS);
    let unlisten: (() => void) | null = null;
    let gone = false;
    listen('control-plane-updated', (payload) => {
      try {
        applySnapshot(checked(controlPlaneSnapshotSchema, payload, SNAPSHOT_LABEL));
      } catch (failure) {
        console.error('Ignored control-plane update:', failure);
      }
    }).then((stop) => (gone ? stop() : (unlisten = stop)), (failure) => console.error('Failed to listen for control-plane updates:', failure));
    return () => {
      gone = true;
      clearInterval(timer);
      unlisten?.();
    };
  }, [load, applySnapshot]);

  useEffect(() => {
    if (visible) return;
    closeShare();
    setDetail(null);
    setNotice(null);
    setDeleting(null);
    setMenuFor(null);
  }, [visible, closeShare]);

  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => setNotice(null), notice.severity === 'error' ? 6000 : 3000);
    return () => clearTimeout(timer);
  }, [notice]);

  const cards = useMemo(() => buildSkillCards(items, hubRows, { loading, pendingLocal, pendingHub: null }, lang),
    [items, hubRows, loading, pendingLocal, lang]);
  const counts = filterCounts(cards);
  const shown = filter === 'all' ? cards : cards.filter((card) => card.sourceGroup === filter);
  const enabled = enabledCounts(summary, items);
  const subtitle = loading && items.length === 0 ? t('drawers.loading', lang) : t('drawers.summary.enabled', lang, enabled);

  const toggleLocal = async (name: string, next: boolean) => {
    setPendingLocal(name);
    try {
      const item = await api.setEnabled(name, next);
      // Applied to the lists as they are now, so an update in between is kept.
      setLists((current) => withUpdatedItem(current.items, current.summary, item));
      changed.current();
      setNotice({ severity: 'success', message: t(item.status === 'disabled' ? 'skills.nowDisabled' : 'skills.nowEnabled', lang, { name }) });
    } catch (failure) {
      console.error('Failed to toggle skill:', failure);
      setNotice({ severity: 'error', message: t('skills.error.toggle', lang, { name }) });
    } finally {
      setPendingLocal(null);
    }
  };

  const confirmDelete = async () => {
    if (!deleting) return;
    const { name } = deleting;
    setDeleting({ name, busy: true, error: '' });
    try {
      await api.deleteSkill(name);
      if (detail === name) setDetail(null);
      await load();
      changed.current();
      setDeleting(null);
      setNotice({ severity: 'success', message: t('skills.deleted', lang, { name }) });
    } catch (failure) {
      console.error('Failed to delete skill:', failure);
      setDeleting({ name, busy: false, error: failureText(failure) || t('skills.error.delete', lang) });
    }
  };

  const menuAction = (card: SkillCard, id: string) => {
    setMenuFor(null);
    if (id === 'delete' && card.target.kind === 'local') setDeleting({ name: card.name, busy: false, error: '' });
    if (id === 'share' && card.target.kind === 'local') {
      const item = items.find((row) => row.name === card.name);
      shareDialog.openShareDialog({
        shareType: 'skill', skillName: card.name, skillAuthor: item?.author, description: item?.description, defaultTitle: card.name,
      });
    }
  };
  // Entries this drawer offers so far; "Share" only while the region has a file-share service.
  const offered = (id: string) => id === 'delete' || (id === 'share' && sharing !== null);

  const controls = (card: SkillCard) => (
    <div className="skill-card-controls" onClick={(event) => event.stopPropagation()} onKeyDown={(event) => event.stopPropagation()}>
      {card.toggle && card.target.kind === 'local' ? (
        <SidebarToggle checked={card.toggle.checked} disabled={card.toggle.disabled} label={t('skills.toggle', lang)}
          onChange={(next) => void toggleLocal(card.name, next)} />
      ) : null}
      {card.menuActions.some((action) => offered(action.id)) && card.target.kind === 'local' ? (
        <div className="output-menu-anchor">
          <button type="button" className="output-more" aria-label={t('skills.actions', lang)} aria-haspopup="menu"
            aria-expanded={menuFor === card.id} onClick={() => setMenuFor(menuFor === card.id ? null : card.id)}>⋯</button>
          {menuFor === card.id ? (
            <div className="output-menu" role="menu">
              {card.menuActions.filter((action) => offered(action.id)).map((action) => (
                <button key={action.id} type="button" role="menuitem" disabled={action.disabled} className={action.destructive ? 'destructive' : undefined}
                  onClick={() => menuAction(card, action.id)}>{t(`skills.menu.${action.id}`, lang)}</button>
              ))}
            </div>
          ) : null}
        </div>
      ) : null}
    </div>
  );

  const openable = (card: SkillCard) => card.detailAction !== null && !card.detailAction.disabled && card.target.kind === 'local';
  const open = (card: SkillCard) => openable(card) && setDetail(card.name);
  const detailCard = detail ? cards.find((card) => card.target.kind === 'local' && card.name === detail) : undefined;

  return (
    <SidebarDrawerShell uiLanguage={lang} visible={visible} title={t('skills.title', lang)} subtitle={subtitle} onClose={onClose}>
      {notice ? <div className={`drawer-notice ${notice.severity}`} role="status">{notice.message}</div> : null}
      {detail && detailCard ? (
        <SkillDetailView uiLanguage={lang} api={api} name={detail} displayName={detailCard.displayName} chipText={chipText(detailCard, lang)}
          onBack={() => setDetail(null)} onError={(message) => setNotice({ severity: 'error', message })} actions={controls(detailCard)} />
      ) : (
        <div className="skills-page">
          <div className="skills-toolbar">
            <div className="skills-filters" role="group">
              {(['all', 'official', 'user'] as const).map((key) => (
                <button key={key} type="button" aria-pressed={filter === key} onClick={() => setFilter(key)}>
                  {t(`skills.filter.${key}`, lang, { n: counts[key] })}
                </button>
              ))}
            </div>
            <button type="button" className="skills-create" onClick={() => onAskAgent(t('skills.createPrompt', lang))}>{t('skills.create', lang)}</button>
            <div className="outputs-view-switch" role="group">
              {(['grid', 'list'] as const).map((mode) => (
                <button key={mode} type="button" aria-pressed={layout === mode} title={t(`skills.${mode}View`, lang)}
                  aria-label={t(`skills.${mode}View`, lang)} onClick={() => setLayout(mode)}>{mode === 'grid' ? '▦' : '☰'}</button>
              ))}
            </div>
          </div>
          {error ? <div className="drawer-error" role="alert">{error}</div> : null}
          {!loading && shown.length === 0 ? <div className="outputs-empty">{t('skills.empty', lang)}</div> : null}
          <div className={`skill-cards ${layout}`}>
            {shown.map((card) => (
              <article key={card.id} className="skill-card" data-testid="skill-card" data-skill={card.name}
                tabIndex={openable(card) ? 0 : undefined} role={openable(card) ? 'button' : undefined}
                onClick={() => open(card)}
                onKeyDown={(event) => {
                  if (event.key === 'Enter' || event.key === ' ') {
                    event.preventDefault();
                    open(card);
                  }
                }}>
                <div className="skill-card-main">
                  <div className="skill-card-name">{card.displayName}</div>
                  <div className="skill-card-description">{card.description}</div>
                </div>
                {controls(card)}
                <div className="skill-card-foot">
                  <span className="skill-chip">{chipText(card, lang)}</span>
                  <span>{t('skills.oneSkill', lang)}</span>
                  <span className="skill-card-status">{t(`skills.status.${card.status}`, lang)}</span>
                </div>
              </article>
            ))}
          </div>
        </div>
      )}
      <ConfirmDialog uiLanguage={lang} open={deleting !== null} title={t('skills.delete.title', lang)}
        message={t('skills.delete.message', lang, { name: deleting?.name ?? '' })} error={deleting?.error || null}
        confirmText={t('skills.menu.delete', lang)} loading={deleting?.busy ?? false}
        onCancel={() => setDeleting(null)} onConfirm={() => void confirmDelete()} />
      {visible ? <ShareDialogSlot dialog={shareDialog} uiLanguage={lang} /> : null}
    </SidebarDrawerShell>
  );
}
