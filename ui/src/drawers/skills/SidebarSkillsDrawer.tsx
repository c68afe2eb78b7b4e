// The Skills drawer: the user's, the system's and the hub's skills as cards,
// with their switches, deletion and a read-only detail view. It loads the
// control-plane snapshot on opening and every 30 minutes, and takes the
// skill rows of every "control-plane-updated" event.
import { useCallback, useContext, useEffect, useMemo, useRef, useState } from 'react';
import { readThroughLoss, whileConnected } from '../../bridge/connection';
import { invoke, listen, onReconnect, pageConnection } from '../../bridge/page';
import { wordedFailureText } from '../../errors/coreLines';
import { useMenu } from '../../frame/dismiss';
import { containingFolder, folderInBrowserText } from '../../frame/folderInBrowser';
import { inDesktopWindow } from '../../frame/shell';
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/coreLines';
import '../../i18n/entries/skills';
import '../../i18n/entries/skillImport';
import '../../i18n/entries/sharing';
import type { UiLanguage } from '../../i18n/types';
import { ConfirmDialog } from '../ConfirmDialog';
import { ControlPlaneFeedContext } from '../controlPlaneFeed';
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
import { SkillAliasDialog } from './SkillAliasDialog';
import { SkillDetailView } from './SkillDetailView';
import { SkillExportDialog } from './SkillExportDialog';
import { SkillSharesPage, skillSharesClient } from './SkillSharesPage';
import { useSkillZipImport } from './import/SkillZipImport';
import { useSkillImportServices } from './import/importServices';
import { useLinkImport } from './import/useLinkImport';
import { trackUiEvent } from '../../telemetry/telemetry';
import { ShareDialogSlot } from '../../sharing/ShareDialogSlot';
import { SharingContext, useSharing } from '../../sharing/shareServices';
import { useShareDialog } from '../../sharing/shareTarget';
import './skills.css';

// While open, the drawer loads again this often, only while the page is connected to its core.
export const SKILLS_RELOAD_MS = 30 * 60 * 1000;

interface Notice {
  severity: 'success' | 'info' | 'warning' | 'error';
  message: string;
  actionLabel?: string;
  revealPath?: string;
  autoHideDuration?: number;
}

const chipText = (card: SkillCard, lang: UiLanguage) => t(`skills.chip.${card.sourceChip}`, lang);

const HUB_COMMANDS = ['install_hub_skill', 'toggle_hub_skill', 'delete_hub_skill'] as const;
const ZIP_IMPORT_COMMANDS = ['skill_preview_package', 'skill_repair_package', 'skill_install_package'] as const;
// The window picks a package with the core's chooser; a browser sends the file's bytes.
const zipSourceCommand = () => (inDesktopWindow() ? 'pick_skill_package' : 'begin_file_upload');

export function SidebarSkillsDrawer(props: DrawerProps) {
  const { uiLanguage: lang, visible, onClose, onChanged, onAskAgent, onStartSkillFlow, onSummaryChanged, hasCommand = () => false } = props;
  const importServices = useSkillImportServices();
  const pageShareClient = useContext(SharingContext)?.services.client;
  // The hub actions show only for a core that has the hub commands.
  const hubActions = HUB_COMMANDS.every((command) => hasCommand(command));
  const zipImport = ZIP_IMPORT_COMMANDS.every((command) => hasCommand(command)) && hasCommand(zipSourceCommand());
  const api = useMemo(() => createSkillsApi(invoke), []);
  // The rows and their summary change together; they start from the page's newest snapshot.
  const startedFrom = useContext(ControlPlaneFeedContext)?.latest() ?? null;
  const [lists, setLists] = useState<{ items: readonly SidebarSkillItem[]; summary: SidebarSkillsSummary | null }>(() =>
    startedFrom ? { items: startedFrom.skills.items, summary: startedFrom.skills.summary } : { items: [], summary: null });
  const { items, summary } = lists;
  const [hubRows, setHubRows] = useState<readonly HubSkillRow[]>(() => nextHubRows([], startedFrom?.hub_skills?.items ?? []));
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState('');
  const [page, setPage] = useState<'my_skills' | 'my_shares'>('my_skills');
  const [filter, setFilter] = useState<SkillFilter>('all');
  const [layout, setLayout] = useState<'grid' | 'list'>('grid');
  const [pendingLocal, setPendingLocal] = useState<string | null>(null);
  const [pendingHub, setPendingHub] = useState<string | null>(null);
  const [menuFor, setMenuFor] = useState<string | null>(null);
  const menuBox = useRef<HTMLDivElement | null>(null);
  useMenu(menuBox, menuFor !== null, () => setMenuFor(null));
  const [detail, setDetail] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<{ name: string; busy: boolean; error: string; hub?: boolean } | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [aliasFor, setAliasFor] = useState<SidebarSkillItem | null>(null);
  const [exporting, setExporting] = useState<{ item: SidebarSkillItem; running: boolean } | null>(null);
  const reportSummary = useRef(onSummaryChanged);
  reportSummary.current = onSummaryChanged;
  useEffect(() => {
    if (summary) reportSummary.current?.(summary);
  }, [summary]);
  const changed = useRef(onChanged);
  changed.current = onChanged;
  const sharing = useSharing();
  const onShared = useCallback(() => changed.current?.(), []);
  const shareDialog = useShareDialog({ sourceSurface: 'skills_drawer', onShared });
  const { closeShareDialog: closeShare } = shareDialog;
  const sharesClient = skillSharesClient(sharing);
  const sharesPage = page === 'my_shares' && sharing !== null && sharesClient !== null;
  const langNow = useRef(lang);
  langNow.current = lang;

  const applySnapshot = useCallback((snapshot: ControlPlaneSnapshot) => {
    setLists({ items: snapshot.skills.items, summary: snapshot.skills.summary });
    setHubRows((current) => nextHubRows(current, snapshot.hub_skills?.items ?? []));
  }, []);

  const loads = useRef(0);
  const load = useCallback(async (forceRefreshHubSkills = false) => {
    const mine = ++loads.current;
    setLoading(true);
    try {
      const snapshot = await readThroughLoss(onReconnect, () => getControlPlaneSnapshot(invoke, null, forceRefreshHubSkills));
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
    const reloads = whileConnected(pageConnection, () => void load());
    const timer = setInterval(reloads.tick, SKILLS_RELOAD_MS);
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
      reloads.stop();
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
    setAliasFor(null);
    setExporting(null);
  }, [visible, closeShare]);

  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => setNotice(null), notice.autoHideDuration ?? (notice.severity === 'error' ? 6000 : 3000));
    return () => clearTimeout(timer);
  }, [notice]);

  const packageImport = useSkillZipImport({
    invoke, lang, visible, onRepairInChat: onStartSkillFlow,
    onInstalled: (installed, skillName) => {
      setNotice(installed);
      setFocusSkill(skillName);
      void load();
      changed.current();
    },
    shareClient: pageShareClient?.getFileShareMetadata && pageShareClient.downloadFileShareContent
      ? { getFileShareMetadata: pageShareClient.getFileShareMetadata, downloadFileShareContent: pageShareClient.downloadFileShareContent } : null,
    openPlatform: importServices.openPlatform,
  });
  const linkImport = useLinkImport({
    lang, visible, getEnvConfig: importServices.getEnvConfig,
    startShared: (code, source) => {
      setNotice(null);
      return packageImport.startShared(code, source);
    },
    startOpenPlatform: (slug) => {
      setNotice(null);
      return packageImport.startOpenPlatform(slug);
    },
    notifyError: (message) => setNotice({ severity: 'error', message }),
    request: zipImport ? props.initialImportRequest : null,
    onRequestConsumed: props.onInitialImportRequestConsumed,
  });

  const cards = useMemo(() => buildSkillCards(items, hubRows, { loading, pendingLocal, pendingHub }, lang),
    [items, hubRows, loading, pendingLocal, pendingHub, lang]);
  const counts = filterCounts(cards);
  const shown = filter === 'all' ? cards : cards.filter((card) => card.sourceGroup === filter);
  // A skill just installed takes the focus from the closed import dialog once its card is there,
  // else the button that started the import does.
  const [focusSkill, setFocusSkill] = useState<string | null>(null);
  const cardList = useRef<HTMLDivElement | null>(null);
  const zipButton = useRef<HTMLButtonElement | null>(null);
  useEffect(() => {
    if (focusSkill === null || loading) return;
    setFocusSkill(null);
    const card = [...(cardList.current?.querySelectorAll<HTMLElement>('[data-skill]') ?? [])].find((el) => el.dataset.skill === focusSkill);
    const name = card?.querySelector('.skill-card-name');
    (name instanceof HTMLButtonElement ? name : zipButton.current)?.focus();
  }, [focusSkill, loading, shown]);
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

  const toggleHub = async (card: SkillCard, next: boolean) => {
    if (card.target.kind !== 'hub') return;
    const { hubSkillId } = card.target;
    setPendingHub(hubSkillId);
    try {
      await api.toggleHubSkill(card.name, next);
      const status = next ? 'installed_enabled' : 'installed_disabled';
      setHubRows((rows) => rows.map((row) => (row.id === hubSkillId && row.install_status !== 'not_installed' ? { ...row, install_status: status } : row)));
      changed.current();
      setNotice({ severity: 'success', message: t(next ? 'skills.nowEnabled' : 'skills.nowDisabled', lang, { name: card.name }) });
    } catch (failure) {
      console.error('Failed to toggle skill:', failure);
      const text = wordedFailureText(failure, lang) || t('skills.error.hubToggle', lang);
      setError(text);
      setNotice({ severity: 'error', message: text });
    } finally {
      setPendingHub(null);
    }
  };

  const installHub = async (card: SkillCard) => {
    if (card.target.kind !== 'hub') return;
    setPendingHub(card.target.hubSkillId);
    try {
      await api.installHubSkill(card.target.hubSkillId);
      await load(true);
      changed.current();
      setNotice({ severity: 'success', message: t('skills.installed', lang, { name: card.name }) });
    } catch (failure) {
      console.error('Failed to install hub skill:', failure);
      const text = wordedFailureText(failure, lang) || t('skills.error.hubInstall', lang);
      setError(text);
      setNotice({ severity: 'error', message: text });
    } finally {
      setPendingHub(null);
    }
  };

  const confirmDelete = async () => {
    if (!deleting) return;
    const { name, hub } = deleting;
    setDeleting({ name, busy: true, error: '', hub });
    try {
      if (hub) await api.deleteHubSkill(name);
      else await api.deleteSkill(name);
      if (detail === name) setDetail(null);
      await load(Boolean(hub));
      changed.current();
      setDeleting(null);
      setNotice({ severity: 'success', message: t('skills.deleted', lang, { name }) });
    } catch (failure) {
      console.error(hub ? 'Failed to delete hub skill:' : 'Failed to delete skill:', failure);
      setDeleting({ name, busy: false, error: wordedFailureText(failure, lang) || t('skills.error.delete', lang), hub });
    }
  };

  const localItem = (name: string) => items.find((item) => item.name === name) ?? null;
  const menuAction = (card: SkillCard, id: string) => {
    setMenuFor(null);
    if (card.target.kind === 'hub') {
      if (id === 'delete') setDeleting({ name: card.name, busy: false, error: '', hub: true });
      if (id === 'edit_in_chat') onStartSkillFlow?.({ mode: 'update', skillName: card.name });
      const local = localItem(card.name);
      if (id === 'edit_alias' && local) setAliasFor(local);
      return;
    }
    const item = localItem(card.name);
    if (id === 'delete') setDeleting({ name: card.name, busy: false, error: '' });
    if (id === 'edit_in_chat') onStartSkillFlow?.({ mode: 'update', skillName: card.name });
    if (id === 'edit_alias' && item) setAliasFor(item);
    if (id === 'export' && item?.can_export) setExporting({ item, running: false });
    if (id === 'share' && item) {
      shareDialog.openShareDialog({
        shareType: 'skill', skillName: card.name, skillAuthor: item.author, description: item.description, defaultTitle: card.name,
      });
    }
  };

  const aliasSaved = (item: SidebarSkillItem, alias: string) => {
    setLists((current) => withUpdatedItem(current.items, current.summary, item));
    setAliasFor(null);
    changed.current();
    setNotice({ severity: 'success', message: t(alias ? 'skills.alias.set' : 'skills.alias.cleared', lang, { name: item.name, alias }) });
  };

  const runExport = async () => {
    if (!exporting) return;
    const { item } = exporting;
    setExporting({ item, running: true });
    try {
      const exported = await api.exportSkill(item.name);
      void trackUiEvent('skill.export.completed', {
        status: 'completed', skill_name: item.name, skill_author: item.author, export_mode: 'direct', package_format: exported.package_format,
      });
      setExporting(null);
      setNotice({
        severity: 'success', message: t('skills.export.done', lang, { name: exported.skill }), actionLabel: t('skills.export.openFolder', lang),
        revealPath: exported.package_path, autoHideDuration: 8000,
      });
    } catch (failure) {
      console.error('Failed to export skill package:', failure);
      void trackUiEvent('skill.export.failed', {
        status: 'failed', skill_name: item.name, skill_author: item.author, export_mode: 'direct', failure_stage: 'export',
      });
      setExporting(null);
      setNotice({ severity: 'error', message: t('skills.export.error', lang, { name: item.name }) });
    }
  };

  const reveal = async (path: string) => {
    const refused = folderInBrowserText(containingFolder(path), langNow.current);
    if (refused) return setNotice({ severity: 'error', message: refused });
    await invoke('reveal_path_in_file_manager', { path }).catch(() => setNotice({ severity: 'error', message: t('skills.error.openFolder', langNow.current) }));
  };

  // "Share" only for a local skill while the region has a file-share service; hub rows' menus wait for the hub commands.
  const menuOf = (card: SkillCard) =>
    card.target.kind === 'local' || hubActions
      ? card.menuActions.filter((action) => action.id !== 'share' || (card.target.kind === 'local' && sharing !== null))
      : [];
  const controls = (card: SkillCard) => (
    <div className="skill-card-controls" onClick={(event) => event.stopPropagation()} onKeyDown={(event) => event.stopPropagation()}>
      {card.installAction && hubActions ? (
        <button type="button" className="skills-install" disabled={card.installAction.disabled} onClick={() => void installHub(card)}>
          {t(card.installAction.kind === 'update' ? 'skills.update' : 'skills.install', lang)}
        </button>
      ) : null}
      {card.toggle && (card.target.kind === 'local' || hubActions) ? (
        <SidebarToggle checked={card.toggle.checked} disabled={card.toggle.disabled} label={t('skills.toggle', lang)}
          onChange={(next) => void (card.target.kind === 'local' ? toggleLocal(card.name, next) : toggleHub(card, next))} />
      ) : null}
      {menuOf(card).length > 0 ? (
        <div className="output-menu-anchor" ref={menuFor === card.id ? menuBox : undefined}>
          <button type="button" className="output-more" aria-label={t('skills.actions', lang)} aria-haspopup="menu"
            aria-expanded={menuFor === card.id} onClick={() => setMenuFor(menuFor === card.id ? null : card.id)}>⋯</button>
          {menuFor === card.id ? (
            <div className="output-menu" role="menu">
              {menuOf(card).map((action) => (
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
      {notice ? (
        <div className={`drawer-notice ${notice.severity}`} role="status">
          {notice.message}
          {notice.actionLabel && notice.revealPath ? (
            <button type="button" onClick={() => void reveal(notice.revealPath!)}>{notice.actionLabel}</button>
          ) : null}
        </div>
      ) : null}
      {detail && detailCard ? (
        <SkillDetailView uiLanguage={lang} api={api} name={detail} displayName={detailCard.displayName} chipText={chipText(detailCard, lang)}
          onBack={() => setDetail(null)} onError={(message) => setNotice({ severity: 'error', message })} actions={controls(detailCard)} />
      ) : (
        <div className="skills-page">
          <div className="skills-toolbar">
            {sharesClient ? (
              <div className="skills-pages" role="group">
                {(['my_skills', 'my_shares'] as const).map((key) => (
                  <button key={key} type="button" aria-pressed={page === key} onClick={() => setPage(key)}>{t(`skills.page.${key}`, lang)}</button>
                ))}
              </div>
            ) : null}
            <div className="skills-filters" role="group">
              {(sharesPage ? [] : (['all', 'official', 'user'] as const)).map((key) => (
                <button key={key} type="button" aria-pressed={filter === key} onClick={() => setFilter(key)}>
                  {t(`skills.filter.${key}`, lang, { n: counts[key] })}
                </button>
              ))}
            </div>
            {zipImport ? (
              <button ref={zipButton} type="button" className="skills-import" disabled={loading} onClick={() => void packageImport.startZip()}>
                {t('skillImport.viaZip', lang)}
              </button>
            ) : null}
            {zipImport ? packageImport.field : null}
            {zipImport ? linkImport.button : null}
            <button type="button" className="skills-create primary" onClick={() => onAskAgent(t('skills.createPrompt', lang))}>{t('skills.create', lang)}</button>
            <div className="outputs-view-switch" role="group">
              {(['grid', 'list'] as const).map((mode) => (
                <button key={mode} type="button" aria-pressed={layout === mode} title={t(`skills.${mode}View`, lang)}
                  aria-label={t(`skills.${mode}View`, lang)} onClick={() => setLayout(mode)}>{mode === 'grid' ? '▦' : '☰'}</button>
              ))}
            </div>
          </div>
          {packageImport.panel}
          {error ? <div className="drawer-error" role="alert">{error}</div> : null}
          {sharesPage ? (
            <SkillSharesPage sharing={sharing} client={sharesClient} visible={visible} uiLanguage={lang}
              notify={setNotice} onChanged={() => changed.current?.()} onShareASkill={() => setPage('my_skills')} />
          ) : null}
          {!sharesPage && !loading && shown.length === 0 ? <div className="outputs-empty">{t('skills.empty', lang)}</div> : null}
          <div ref={cardList} className={`skill-cards ${layout}`}>
            {(sharesPage ? [] : shown).map((card) => (
              // The card is no control of its own (it holds the toggle and the menu): a click anywhere on it
              // opens the detail, and its name is the button that keyboard and screen reader users reach.
              <article key={card.id} className={`skill-card${openable(card) ? ' openable' : ''}`} data-testid="skill-card" data-skill={card.name}
                onClick={() => open(card)}>
                <div className="skill-card-main">
                  {openable(card) ? (
                    <button type="button" className="skill-card-name" onClick={(event) => {
                      event.stopPropagation();
                      open(card);
                    }}>{card.displayName}</button>
                  ) : <div className="skill-card-name">{card.displayName}</div>}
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
      {packageImport.dialog}
      {linkImport.dialog}
      {aliasFor ? (
        <SkillAliasDialog uiLanguage={lang} name={aliasFor.name} alias={aliasFor.alias} save={(alias) => api.setAlias(aliasFor.name, alias)}
          onSaved={aliasSaved} onClose={() => setAliasFor(null)} />
      ) : null}
      {exporting ? (
        <SkillExportDialog uiLanguage={lang} exporting={exporting.running} onExport={() => void runExport()} onClose={() => setExporting(null)} />
      ) : null}
      {visible ? <ShareDialogSlot dialog={shareDialog} uiLanguage={lang} /> : null}
    </SidebarDrawerShell>
  );
}
