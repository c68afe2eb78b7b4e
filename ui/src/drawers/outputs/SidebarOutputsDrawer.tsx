// The Outputs drawer: every session's output files grouped by session, with
// thumbnails, search and a type filter; a file opens in a preview window.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { readThroughLoss } from '../../bridge/connection';
import { invoke, onReconnect } from '../../bridge/page';
import { wordedCoreLine } from '../../errors/coreLines';
import { failureText } from '../../errors/failureText';
import { containingFolder, folderInBrowserText } from '../../frame/folderInBrowser';
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/coreLines';
import '../../i18n/entries/outputs';
import type { UiLanguage } from '../../i18n/types';
import { openDocumentPreview } from '../../preview/previewCommands';
import { useLocalFiles } from '../../chat/components/localFiles';
import type { DrawerProps } from '../drawerContract';
import { SidebarDrawerShell } from '../SidebarDrawerShell';
import { createOutputsApi, type SessionOutputFile } from './outputsApi';
import { buildOutputsViewModel, OUTPUT_CATEGORIES, outputSizeText, type OutputCategory, type OutputsGroup } from './outputsViewModel';
import { OutputThumbnail, OutputTypeIcon } from './OutputThumbnail';
import './outputs.css';

const SHOWN_PER_GROUP = 3;
type ViewMode = 'grid' | 'list';

interface FileActions {
  open(file: SessionOutputFile): void;
  reveal(file: SessionOutputFile): void;
  openSession?: (sessionId: string) => void;
}

const OutputCard = memo(function OutputCard({ file, lang, actions, menuOpen, onMenu }: {
  file: SessionOutputFile; lang: UiLanguage; actions: FileActions; menuOpen: boolean; onMenu: (path: string | null) => void;
}) {
  const act = (run: () => void) => () => {
    onMenu(null);
    run();
  };
  return (
    <article className="output-card" data-testid="output-card" data-path={file.absolutePath}>
      <button type="button" className="output-thumb" tabIndex={-1} aria-hidden onClick={() => actions.open(file)}>
        <OutputThumbnail file={file} />
      </button>
      <div className="output-row">
        <OutputTypeIcon fileType={file.fileType} size={20} />
        <div className="output-text">
          <button type="button" className="output-name" title={file.absolutePath} onClick={() => actions.open(file)}>{file.fileName}</button>
          <div className="output-meta">{outputSizeText(file.fileSize)} | {file.relativePath}</div>
        </div>
        <div className="output-menu-anchor">
          <button type="button" className="output-more" aria-label={t('outputs.moreActions', lang)} title={t('outputs.moreActions', lang)}
            aria-haspopup="menu" aria-expanded={menuOpen} onClick={() => onMenu(menuOpen ? null : file.absolutePath)}>⋯</button>
          {menuOpen ? (
            <div className="output-menu" role="menu">
              <button type="button" role="menuitem" onClick={act(() => actions.open(file))}>{t('outputs.openFile', lang)}</button>
              <button type="button" role="menuitem" onClick={act(() => actions.reveal(file))}>{t('outputs.revealFile', lang)}</button>
              {actions.openSession ? (
                <button type="button" role="menuitem" onClick={act(() => actions.openSession?.(file.sessionId))}>{t('outputs.openSession', lang)}</button>
              ) : null}
            </div>
          ) : null}
        </div>
      </div>
    </article>
  );
});

function OutputGroup({ group, lang, expanded, onToggle, actions, menuPath, onMenu }: {
  group: OutputsGroup; lang: UiLanguage; expanded: boolean; onToggle: () => void; actions: FileActions;
  menuPath: string | null; onMenu: (path: string | null) => void;
}) {
  const shown = expanded ? group.files : group.files.slice(0, SHOWN_PER_GROUP);
  const hidden = group.files.length - shown.length;
  return (
    <section className="output-group" data-testid="output-group" data-session={group.sessionId}>
      <header className="output-group-head">
        <button type="button" className="output-group-title" disabled={!actions.openSession}
          onClick={() => actions.openSession?.(group.sessionId)}>{group.sessionTitle}</button>
        <span className="output-group-count">{shown.length}/{group.files.length}</span>
      </header>
      <div className="output-cards">
        {shown.map((file) => (
          <OutputCard key={file.absolutePath} file={file} lang={lang} actions={actions} menuOpen={menuPath === file.absolutePath} onMenu={onMenu} />
        ))}
      </div>
      {hidden > 0 || expanded ? (
        <button type="button" className="output-group-toggle" onClick={onToggle}>
          {hidden > 0 ? t('outputs.viewAll', lang, { n: hidden }) : t('outputs.showLess', lang)}
        </button>
      ) : null}
    </section>
  );
}

export function SidebarOutputsDrawer({ uiLanguage: lang, visible, onClose, onChanged, onSelectSession }: DrawerProps) {
  const api = useMemo(() => createOutputsApi(invoke), []);
  const localFiles = useLocalFiles();
  const [files, setFiles] = useState<SessionOutputFile[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState('');
  // Why the last file could not be opened or shown in its folder (a blocked tab, a core without a display).
  const [openError, setOpenError] = useState('');
  const [search, setSearch] = useState('');
  const [category, setCategory] = useState<OutputCategory>('all');
  const [viewMode, setViewMode] = useState<ViewMode>('grid');
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [categoryMenu, setCategoryMenu] = useState(false);
  const [menuPath, setMenuPath] = useState<string | null>(null);
  const changed = useRef(onChanged);
  changed.current = onChanged;

  // Only the newest call applies its result, its error or the end of loading.
  const loads = useRef(0);
  const load = useCallback(async (force: boolean) => {
    const mine = ++loads.current;
    const newest = () => mine === loads.current;
    setLoading(true);
    try {
      const next = await readThroughLoss(onReconnect, () => api.listFiles(force));
      if (!newest()) return;
      setFiles(next);
      setError('');
      if (force) changed.current();
    } catch (failure) {
      if (!newest()) return;
      setFiles([]);
      setError(failureText(failure));
    } finally {
      if (newest()) setLoading(false);
    }
  }, [api]);
  useEffect(() => void load(false), [load]);

  useEffect(() => {
    if (visible) return;
    setCategoryMenu(false);
    setMenuPath(null);
  }, [visible]);

  const list = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    list.current?.scrollTo?.({ top: 0 });
  }, [category, search]);

  const view = useMemo(() => buildOutputsViewModel(files, search, category), [files, search, category]);
  const actions = useMemo<FileActions>(() => ({
    open: (file) => {
      setOpenError('');
      void openDocumentPreview({ path: file.absolutePath, sessionId: file.sessionId }).catch((failure) => {
        console.error('Failed to open output file:', failure);
        setOpenError(failureText(failure));
      });
    },
    reveal: (file) => {
      const refused = folderInBrowserText(containingFolder(file.absolutePath), lang);
      setOpenError(refused ?? '');
      if (refused) return;
      void localFiles.reveal(file.absolutePath, { sessionId: file.sessionId }).catch((failure) => {
        console.error('Failed to reveal output file:', failure);
        setOpenError(failureText(failure));
      });
    },
    openSession: (sessionId) => {
      onSelectSession(sessionId);
      onClose();
    },
  }), [localFiles, onSelectSession, onClose, lang]);
  const toggleGroup = (sessionId: string) => setExpanded((current) => {
    const next = new Set(current);
    if (!next.delete(sessionId)) next.add(sessionId);
    return next;
  });
  const chooseCategory = (key: OutputCategory) => {
    setCategory(key);
    setCategoryMenu(false);
  };

  const body = () => {
    if (loading && files.length === 0 && !error) {
      return <div className="outputs-loading" role="status"><span className="outputs-spinner" aria-hidden />{t('outputs.loading', lang)}</div>;
    }
    if (error) return <div className="drawer-error" role="alert">{wordedCoreLine(error, lang)}</div>;
    if (view.groups.length === 0) return <div className="outputs-empty">{t('outputs.empty', lang)}</div>;
    return view.groups.map((group) => (
      <OutputGroup key={group.sessionId} group={group} lang={lang} expanded={expanded.has(group.sessionId)}
        onToggle={() => toggleGroup(group.sessionId)} actions={actions} menuPath={menuPath} onMenu={setMenuPath} />
    ));
  };

  return (
    <SidebarDrawerShell uiLanguage={lang} visible={visible} title={t('outputs.title', lang)}
      subtitle={t('drawers.summary.outputs', lang, { n: files.length })} onClose={onClose}>
      <div className="outputs-toolbar">
        <div className="outputs-switch">
          <button type="button" className="outputs-category" aria-haspopup="menu" aria-expanded={categoryMenu}
            onClick={() => setCategoryMenu((open) => !open)}>{t(`outputs.category.${category}`, lang)} ▾</button>
          {categoryMenu ? (
            <div className="output-menu outputs-category-menu" role="menu" aria-label={t('outputs.categoryMenu', lang)}>
              {OUTPUT_CATEGORIES.map((key) => (
                <button key={key} type="button" role="menuitemradio" aria-checked={key === category} onClick={() => chooseCategory(key)}>
                  {t(`outputs.category.${key}`, lang)} <span className="outputs-category-count">{view.categories.find((c) => c.key === key)?.count ?? 0}</span>
                </button>
              ))}
            </div>
          ) : null}
        </div>
        <div className="outputs-search">
          <input type="search" value={search} placeholder={t('outputs.search', lang)} aria-label={t('outputs.search', lang)}
            onChange={(event) => setSearch(event.target.value)} />
          {search ? (
            <button type="button" className="outputs-clear" aria-label={t('outputs.clearSearch', lang)} title={t('outputs.clearSearch', lang)}
              onClick={() => setSearch('')}>×</button>
          ) : null}
        </div>
        <div className="outputs-view-switch" role="group">
          {(['grid', 'list'] as const).map((mode) => (
            <button key={mode} type="button" aria-pressed={viewMode === mode} title={t(`outputs.${mode}View`, lang)}
              aria-label={t(`outputs.${mode}View`, lang)} onClick={() => setViewMode(mode)}>{mode === 'grid' ? '▦' : '☰'}</button>
          ))}
        </div>
        <button type="button" className="outputs-refresh" aria-label={t('outputs.rescan', lang)} title={t('outputs.rescan', lang)}
          onClick={() => void load(true)}>
          {loading && files.length > 0 ? <span className="outputs-spinner" aria-hidden /> : '↻'}
        </button>
      </div>
      {openError ? <div className="drawer-error" role="alert">{wordedCoreLine(openError, lang)}</div> : null}
      <div ref={list} className={`outputs-list ${viewMode}`} data-testid="outputs-list">{body()}</div>
    </SidebarDrawerShell>
  );
}
