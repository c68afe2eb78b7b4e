// The MCPs drawer: the servers the core knows, in an "Official" and a "User"
// section, with their toggle, delete and re-probe, and the install view. The
// list is replaced whole by load, refresh and delete, one row by a toggle.
import { useCallback, useEffect, useId, useMemo, useRef, useState } from 'react';
import { readThroughLoss } from '../../bridge/connection';
import { invoke, onReconnect } from '../../bridge/page';
import { wordedCoreLine } from '../../errors/coreLines';
import { useModalDialog } from '../../frame/dismiss';
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/mcp';
import type { UiLanguage } from '../../i18n/types';
import { ConfirmDialog } from '../ConfirmDialog';
import type { DrawerProps, DrawerSignIn } from '../drawerContract';
import { SidebarDrawerShell } from '../SidebarDrawerShell';
import { SidebarToggle } from '../SidebarToggle';
import { createMcpApi, directCall, type SidebarMcpServerItem } from './mcpApi';
import { McpInstallView } from './McpInstallView';
import {
  actionFailureText, describeServer, enabledSummary, lastCheckedText, lastErrorText, serverGroup, serverSections, statusText,
  transportLabel, type McpGroup,
} from './mcpTexts';
import { awaitsSignIn, unavailableInBuild } from './mcpServerState';
import './mcp.css';

function McpAlert({ lang, message, onClose }: { lang: UiLanguage; message: string; onClose: () => void }) {
  const box = useRef<HTMLDivElement | null>(null);
  const messageId = useId();
  useModalDialog(box, true, onClose);
  return (
    <div className="confirm-dialog-layer">
      <div ref={box} className="confirm-dialog" role="alertdialog" aria-modal="true" aria-describedby={messageId}
        aria-label={t('drawers.label.mcp', lang)}>
        <p id={messageId} className="confirm-dialog-message">{message}</p>
        <div className="confirm-dialog-actions">
          <button type="button" className="confirm-brand" onClick={onClose}>{t('mcp.alert.ok', lang)}</button>
        </div>
      </div>
    </div>
  );
}

interface CardProps {
  server: SidebarMcpServerItem;
  lang: UiLanguage;
  busy: boolean;
  signIn: DrawerSignIn;
  onToggle: () => void;
  onDelete: () => void;
}

// A server that only waits for the sign-in reads as such, with the way to sign in; one that waits
// for a sign-in this build has no service for reads as not available, with the reason, and its
// switch shows it off. The stored error stays readable under Details.
function McpServerCard({ server, lang, busy, signIn, onToggle, onDelete }: CardProps) {
  const group = serverGroup(server);
  const description = describeServer(server, lang);
  const unavailable = unavailableInBuild(server, signIn);
  const waiting = !unavailable && awaitsSignIn(server, signIn.credentialed);
  const status = unavailable ? 'unavailable' : waiting ? 'awaiting_sign_in' : server.status;
  const statusLine = unavailable
    ? t('mcp.status.unavailable', lang)
    : waiting ? t('mcp.status.awaitingSignIn', lang) : statusText(server.status, lang);
  const lastError = server.last_error ? wordedCoreLine(server.last_error, lang) : '';
  const details = lastError ? (
    <details className="mcp-card-details">
      <summary>{t('mcp.details', lang)}</summary>
      <p>{lastError}</p>
    </details>
  ) : null;
  return (
    <li className="mcp-card" data-server={server.name}>
      <div className="mcp-card-main">
        <div className="mcp-card-title">
          <span className="mcp-card-name" title={server.name}>{server.name}</span>
          <span className="mcp-chip">{transportLabel(server, lang)}</span>
        </div>
        <p className="mcp-card-meta">{t('mcp.card.tools', lang, { group: t(`mcp.group.${group}`, lang), n: server.tool_count })}</p>
        <p className="mcp-card-description" title={description.tooltip || undefined}>{description.line}</p>
        <p className="mcp-card-meta" data-status={status}>{statusLine}</p>
        {server.last_checked_at ? <p className="mcp-card-meta">{lastCheckedText(server.last_checked_at, lang)}</p> : null}
        {unavailable ? (
          <div className="mcp-card-sign-in">
            <p className="mcp-card-meta">{t('mcp.unavailable.reason', lang)}</p>
            {details}
          </div>
        ) : waiting ? (
          <div className="mcp-card-sign-in">
            <p className="mcp-card-meta">{t('mcp.signIn.hint', lang)}</p>
            {signIn.start ? (
              <button type="button" className="mcp-button primary" onClick={signIn.start}>{t('mcp.signIn', lang)}</button>
            ) : null}
            {details}
          </div>
        ) : server.last_error ? (
          <p className="mcp-card-error" title={lastError}>{lastErrorText(server.last_error, lang)}</p>
        ) : null}
      </div>
      <div className="mcp-card-actions">
        {server.can_delete ? (
          <button type="button" className="mcp-button danger" disabled={busy} onClick={onDelete}>{t('mcp.card.delete', lang)}</button>
        ) : null}
        <SidebarToggle checked={server.enabled && !unavailable} label={t('mcp.card.toggle', lang, { name: server.name })}
          disabled={busy || unavailable} onChange={onToggle} />
      </div>
    </li>
  );
}

const NO_SIGN_IN: DrawerSignIn = { credentialed: false };

export function SidebarMcpDrawer({ uiLanguage: lang, visible, onClose, onChanged, onAskAgent, withAuthRetry, signIn = NO_SIGN_IN }: DrawerProps) {
  const auth = useRef(withAuthRetry ?? directCall);
  auth.current = withAuthRetry ?? directCall;
  const api = useMemo(() => createMcpApi(invoke, (call) => auth.current(call)), []);
  const [view, setView] = useState<'list' | 'install'>('list');
  const [servers, setServers] = useState<SidebarMcpServerItem[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState('');
  const [alert, setAlert] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<{ name: string; running: boolean; error: string } | null>(null);
  const langNow = useRef(lang);
  langNow.current = lang;

  // A failed load shows its fixed text; a failed refresh its mapped failure.
  const fill = useCallback(async (consoleText: string, shown: (failure: unknown) => string, list: () => Promise<SidebarMcpServerItem[]>) => {
    setLoading(true);
    try {
      setServers(await readThroughLoss(onReconnect, list));
      setError('');
      return true;
    } catch (failure) {
      console.error(consoleText, failure);
      setError(shown(failure));
      return false;
    } finally {
      setLoading(false);
    }
  }, []);
  const load = useCallback(
    () => fill('Failed to load MCP servers:', () => t('mcp.error.load', langNow.current), () => api.listServers()),
    [api, fill],
  );
  useEffect(() => void load(), [load]);

  const refresh = async () => {
    const shown = (failure: unknown) => actionFailureText(failure, langNow.current, 'mcp.error.refresh');
    if (await fill('Failed to refresh MCP servers:', shown, () => api.refreshServers())) onChanged();
  };

  const toggle = async (server: SidebarMcpServerItem) => {
    setLoading(true);
    try {
      const row = await api.setEnabled(server.name, !server.enabled);
      setServers((current) => current.map((item) => (item.name === row.name ? row : item)));
      onChanged();
    } catch (failure) {
      console.error('Failed to toggle MCP server:', failure);
      setAlert(actionFailureText(failure, langNow.current, 'mcp.error.toggle'));
    } finally {
      setLoading(false);
    }
  };

  const confirmDelete = async () => {
    if (!deleting) return;
    const { name } = deleting;
    setDeleting({ name, running: true, error: '' });
    try {
      await api.deleteServer(name);
    } catch (failure) {
      console.error('Failed to delete MCP server:', failure);
      setDeleting({ name, running: false, error: actionFailureText(failure, langNow.current, 'mcp.error.delete') });
      return;
    }
    await load();
    onChanged();
    setDeleting(null);
  };

  // Back in the list, the focus goes to the server just installed, else to the button that opened the install view.
  const installButton = useRef<HTMLButtonElement | null>(null);
  const list = useRef<HTMLDivElement | null>(null);
  const [focusServer, setFocusServer] = useState<string | null>(null);
  const returned = useRef(false);
  const installed = async (name: string) => {
    returned.current = true;
    setFocusServer(name);
    setView('list');
    await load();
    onChanged();
  };
  const back = () => {
    returned.current = true;
    setView('list');
  };
  useEffect(() => {
    if (view !== 'list' || !returned.current) return;
    const card = [...(list.current?.querySelectorAll<HTMLElement>('li[data-server]') ?? [])]
      .find((el) => el.dataset.server === focusServer)?.querySelector<HTMLElement>('.sidebar-toggle');
    if (focusServer && !card && loading) return;
    returned.current = false;
    setFocusServer(null);
    (card ?? installButton.current)?.focus();
  }, [view, focusServer, loading, servers]);

  const sections = serverSections(servers);
  const subtitle = loading && servers.length === 0 ? t('drawers.loading', lang) : enabledSummary(servers, signIn, lang);
  const section = (group: McpGroup) => {
    const cards = sections[group];
    if (!cards.length) return null;
    return (
      <section className="mcp-section" aria-label={t(`mcp.group.${group}`, lang)}>
        <h3>{t(`mcp.group.${group}`, lang)} <span className="mcp-count">{cards.length}</span></h3>
        <ul className="mcp-cards">
          {cards.map((server) => (
            <McpServerCard key={server.name} server={server} lang={lang} busy={loading} signIn={signIn} onToggle={() => void toggle(server)}
              onDelete={() => setDeleting({ name: server.name, running: false, error: '' })} />
          ))}
        </ul>
      </section>
    );
  };

  return (
    <SidebarDrawerShell uiLanguage={lang} visible={visible} title={t('drawers.label.mcp', lang)} subtitle={subtitle} onClose={onClose}>
      {view === 'install' ? (
        <McpInstallView lang={lang} api={api} onBack={back} onInstalled={(name) => void installed(name)} onAskAgent={onAskAgent} />
      ) : (
        <div ref={list} className="mcp-drawer">
          <div className="mcp-intro">
            <p>{t('mcp.intro', lang)}</p>
            <button ref={installButton} type="button" className="mcp-button primary" onClick={() => setView('install')}>{t('mcp.install', lang)}</button>
            <button type="button" className="mcp-button" disabled={loading} onClick={() => void refresh()}>
              {loading ? <span className="drawer-spinner" aria-hidden /> : null}
              {t('mcp.refresh', lang)}
            </button>
          </div>
          <div className="mcp-help-box">
            <p>{t('mcp.help', lang)}</p>
            <button type="button" className="mcp-button" onClick={() => onAskAgent(t('mcp.askAgent.prompt', lang))}>
              {t('mcp.askAgent', lang)}
            </button>
          </div>
          {error ? <div role="alert" className="mcp-error">{error}</div> : null}
          {!loading && servers.length === 0 ? <p className="mcp-empty">{t('mcp.empty', lang)}</p> : (
            <>
              {section('official')}
              {section('user')}
            </>
          )}
        </div>
      )}
      <ConfirmDialog uiLanguage={lang} open={deleting !== null} title={t('mcp.delete.title', lang)}
        message={t('mcp.delete.message', lang, { name: deleting?.name ?? '' })} error={deleting?.error || null}
        cancelText={t('mcp.delete.cancel', lang)} confirmText={t('mcp.delete.confirm', lang)} loading={deleting?.running ?? false}
        onCancel={() => setDeleting(null)} onConfirm={() => void confirmDelete()} />
      {alert !== null ? <McpAlert lang={lang} message={alert} onClose={() => setAlert(null)} /> : null}
    </SidebarDrawerShell>
  );
}
