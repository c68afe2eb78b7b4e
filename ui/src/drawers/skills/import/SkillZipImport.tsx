// The skill package import: a picked file ("Install via zip"), a skill share
// (by code, share link or install link, with its passcode step) or an Open
// Platform skill page is staged, previewed in the "Install skill" dialog,
// renamed or auto-fixed, and installed. Every step remembers the import token
// it started with and stops silently once the token moved on (a new import,
// the dialog closed, the drawer hidden).
import { useCallback, useEffect, useId, useRef, useState, type ChangeEvent } from 'react';
import type { Invoke } from '../../../bridge/bridge';
import { useModalDialog } from '../../../frame/dismiss';
import { inDesktopWindow } from '../../../frame/shell';
import { t } from '../../../i18n/catalogue';
import '../../../i18n/entries/skillImport';
import { PageTextError } from '../../../i18n/pageText';
import type { UiLanguage } from '../../../i18n/types';
import { isApiError } from '../../../services/apiError';
import { trackUiEvent } from '../../../telemetry/telemetry';
import type { SharedResourceItem } from '../../../sharing/shareRecords';
import type { ShareClient } from '../../../sharing/shareClient';
import type { SharedImportSource } from './linkInput';
import type { MarketplaceSkillDetail, OpenPlatformClient } from './openPlatformClient';
import { bytesToBase64, marketplacePackageFileName, packageContentType, sharedPackageFileName } from './packageFiles';
import {
  createSkillPackageApi, packageIssueOf, runtimeSyncText, type PickedSkillPackage, type SkillPackageIssue, type SkillPackagePreview,
  type SkillPackageRepairResult,
} from './packageApi';
import type { RepairPackageFlowRequest } from '../../../composer/skillFlow';
import { formatBadge, hasBlockingConflict, hasConflict, importFailureText, packageSizeText, previewNotes } from './importTexts';

export interface ImportNotice {
  severity: 'success' | 'warning';
  message: string;
  autoHideDuration: number;
}

interface ImportState {
  file: PickedSkillPackage | null;
  activePath: string;
  targetName: string;
  preview: SkillPackagePreview | null;
  error: string;
  issue: SkillPackageIssue | null;
  repair: SkillPackageRepairResult | null;
  busy: 'loading' | 'repairing' | 'installing' | null;
  share: { code: string; meta: SharedResourceItem | null } | null;
  passcode: string;
  passcodeError: string;
  market: { slug: string; detail: MarketplaceSkillDetail | null } | null;
}

const IDLE: ImportState = {
  file: null, activePath: '', targetName: '', preview: null, error: '', issue: null, repair: null, busy: null,
  share: null, passcode: '', passcodeError: '', market: null,
};

export type ImportSource = 'zip' | SharedImportSource | 'open_platform_link';
export const PASSCODE_LENGTH = 6;
const PASSCODE = /^[A-Za-z0-9]{6}$/u;
const PASSCODE_REFUSED = 6030101007;

/** The passcode step's complaint about an entry, or "" when it may be sent. */
export function passcodeProblem(passcode: string, lang: UiLanguage): string {
  const value = passcode.trim();
  if (!value) return t('skillImport.error.passcodeRequired', lang);
  return PASSCODE.test(value) ? '' : t('skillImport.error.passcodeLength', lang, { length: PASSCODE_LENGTH });
}

export type ShareImportClient = Pick<ShareClient, 'getFileShareMetadata' | 'downloadFileShareContent'>;

function previewProperties(preview: SkillPackagePreview | null, targetName: string) {
  if (!preview) return {};
  const name = targetName.trim() || preview.detected_name;
  return Object.fromEntries(Object.entries({
    package_format: preview.package_format,
    skill_name: name,
    skill_author: preview.author,
    conflict_count: preview.conflicts.length,
    blocking_conflict_count: preview.conflicts.filter((c) => c.blocking).length,
  }).filter(([, value]) => value !== '' && value !== undefined));
}

/** "Repair in chat" shows for a file that failed, has a blocking conflict, or could not be fixed here. */
export function canRepairInChat(state: Pick<ImportState, 'file' | 'error' | 'preview' | 'repair'>): boolean {
  return !!state.file && (!!state.error || hasBlockingConflict(state.preview) || !!state.repair?.needs_chat_fallback);
}

/** The chat repair flow for the dialog's package as it stands. */
export function repairFlowRequest(state: ImportState): RepairPackageFlowRequest {
  const { file, activePath, preview, error, repair, issue } = state;
  const conflicts = (preview?.conflicts ?? []).map((c) => c.message).filter(Boolean).join(' | ');
  return {
    mode: 'repair_package',
    packageRef: '@package',
    packagePath: activePath || file?.path,
    originalPackagePath: file?.path,
    repairedPackagePath: repair?.repaired_package_path ?? undefined,
    packageName: file?.name,
    errorMessage: error || conflicts,
    repairSummary: repair?.impact_summary || undefined,
    packageIssue: issue,
  };
}

export interface SkillZipImportInput {
  invoke: Invoke;
  lang: UiLanguage;
  visible: boolean;
  /** `skillName`: the skill the package was installed as. */
  onInstalled: (notice: ImportNotice, skillName: string) => void;
  /** Where shared and Open Platform packages come from; null while the page has none. */
  shareClient?: ShareImportClient | null;
  openPlatform?: Pick<OpenPlatformClient, 'getSkillDetail' | 'downloadSkillPackage'> | null;
  /** Starts the package repair in a new chat session; the button is hidden without it. */
  onRepairInChat?: (request: RepairPackageFlowRequest) => void;
}

export function useSkillZipImport({ invoke, lang, visible, onInstalled, shareClient = null, openPlatform = null, onRepairInChat }: SkillZipImportInput) {
  const [api] = useState(() => createSkillPackageApi(invoke));
  const [open, setOpen] = useState(false);
  const [state, setState] = useState<ImportState>(IDLE);
  const [pickError, setPickError] = useState('');
  const token = useRef(0);
  const stateNow = useRef(state);
  stateNow.current = state;
  const langNow = useRef(lang);
  langNow.current = lang;
  const installed = useRef(onInstalled);
  installed.current = onInstalled;

  const source = useRef<ImportSource>('zip');
  const sources = useRef({ shareClient, openPlatform });
  sources.current = { shareClient, openPlatform };

  const track = (event: string, properties: Record<string, unknown>) =>
    void trackUiEvent(event, { import_source: source.current, ...properties } as Parameters<typeof trackUiEvent>[1]);

  const begin = (from: ImportSource) => {
    token.current++;
    source.current = from;
    track('skill.import.started', { status: 'started' });
    return token.current;
  };

  const reset = useCallback(() => {
    token.current++;
    setOpen(false);
    setState(IDLE);
  }, []);
  useEffect(() => {
    if (!visible) reset();
  }, [visible, reset]);
  useEffect(() => () => void token.current++, []);

  const runPreview = async (mine: number, file: PickedSkillPackage, path: string, targetName: string) => {
    setOpen(true);
    setState((s) => ({ ...s, file, activePath: path, preview: null, repair: null, error: '', issue: null, busy: 'loading' }));
    try {
      const preview = await api.preview(path, targetName);
      if (mine !== token.current) return;
      setState((s) => ({ ...s, preview, targetName: preview.effective_target_name, busy: null }));
      track('skill.import.previewed', { status: 'completed', ...previewProperties(preview, preview.effective_target_name) });
    } catch (failure) {
      if (mine !== token.current) return;
      console.error('Failed to preview skill package:', failure);
      track('skill.import.failed', { status: 'failed', failure_stage: 'preview' });
      const text = importFailureText(failure, 'skillImport.error.preview', langNow.current, { packageName: file.name });
      setState((s) => ({ ...s, error: text, issue: packageIssueOf(failure instanceof Error ? failure.message : String(failure)), busy: null }));
    }
  };

  // The desktop window asks the core's file chooser; a page in a browser opens its own file
  // field and sends the chosen package's bytes to the core.
  const zipField = useRef<HTMLInputElement | null>(null);
  const startZip = async () => {
    setPickError('');
    if (!inDesktopWindow()) {
      zipField.current?.click();
      return;
    }
    await importPicked(() => api.pick());
  };
  const onZipField = (event: ChangeEvent<HTMLInputElement>) => {
    const chosen = event.target.files?.[0];
    event.target.value = '';
    if (chosen) void importPicked(() => api.upload(chosen));
  };

  const importPicked = async (pick: () => Promise<PickedSkillPackage | null>) => {
    let file: PickedSkillPackage | null;
    try {
      file = await pick();
    } catch (failure) {
      console.error('Failed to pick skill package:', failure);
      track('skill.import.failed', { status: 'failed', failure_stage: 'pick_zip' });
      reset();
      setPickError(importFailureText(failure, 'skillImport.error.pick', langNow.current));
      return;
    }
    if (!file) return;
    const mine = begin('zip');
    setState({ ...IDLE, file, activePath: file.path });
    await runPreview(mine, file, file.path, '');
  };

  // Encodes the downloaded bytes, stages them with the core, then previews the staged file.
  const stageAndPreview = async (mine: number, shareCode: string, filename: string, contentType: string, bytes: Uint8Array) => {
    const staged = await api.stageShared({ share_code: shareCode, filename, content_type: contentType, data_base64: bytesToBase64(bytes) });
    if (mine !== token.current) return;
    await runPreview(mine, staged, staged.path, '');
  };

  const downloadShared = async (mine: number, code: string, meta: SharedResourceItem, passcode: string) => {
    setState((s) => ({ ...s, busy: 'loading', error: '', passcodeError: '' }));
    try {
      const client = sources.current.shareClient;
      if (!client) throw new PageTextError('service.noAddress.fileShare');
      const file = await client.downloadFileShareContent(code, passcode || null);
      if (mine !== token.current) return;
      const contentType = packageContentType('application/zip', meta.content_type, file.contentType);
      await stageAndPreview(mine, code, sharedPackageFileName(meta, code), contentType, file.bytes);
    } catch (failure) {
      if (mine !== token.current) return;
      console.error('Failed to load shared skill package:', failure);
      const text = importFailureText(failure, 'skillImport.error.shared', langNow.current);
      if (meta.passcode_required && isApiError(failure) && failure.code === PASSCODE_REFUSED) {
        track('skill.import.failed', { status: 'failed', failure_stage: 'download_shared_package' });
        setState((s) => ({ ...s, passcodeError: text, busy: null }));
      } else {
        track('skill.import.failed', { status: 'failed', failure_stage: 'load_shared_package' });
        setState((s) => ({ ...s, error: text, busy: null }));
      }
    }
  };

  const startShared = useCallback(async (code: string, from: SharedImportSource) => {
    const mine = begin(from);
    setPickError('');
    setOpen(true);
    setState({ ...IDLE, share: { code, meta: null }, busy: 'loading' });
    let meta: SharedResourceItem;
    try {
      const client = sources.current.shareClient;
      if (!client) throw new PageTextError('service.noAddress.fileShare');
      const reply = await client.getFileShareMetadata(code);
      if (!reply.status || !reply.data) throw new Error(reply.error_msg || t('skillImport.error.shareInvalid', langNow.current));
      if (reply.data.share_type !== 'skill') throw new Error(t('skillImport.error.notSkillShare', langNow.current));
      meta = reply.data;
    } catch (failure) {
      if (mine !== token.current) return;
      console.error('Failed to prepare shared skill import:', failure);
      track('skill.import.failed', { status: 'failed', failure_stage: 'metadata' });
      setState((s) => ({ ...s, error: importFailureText(failure, 'skillImport.error.shared', langNow.current), busy: null }));
      return;
    }
    if (mine !== token.current) return;
    setState((s) => ({ ...s, share: { code, meta }, busy: meta.passcode_required ? null : 'loading' }));
    if (!meta.passcode_required) await downloadShared(mine, code, meta, '');
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const submitPasscode = () => {
    const { share, passcode } = stateNow.current;
    if (!share?.meta || passcodeProblem(passcode, langNow.current)) return;
    void downloadShared(token.current, share.code, share.meta, passcode.trim());
  };

  const startOpenPlatform = async (slug: string) => {
    const mine = begin('open_platform_link');
    setPickError('');
    setOpen(true);
    setState({ ...IDLE, market: { slug, detail: null }, busy: 'loading' });
    try {
      const client = sources.current.openPlatform;
      if (!client) throw new PageTextError('service.noAddress.openPlatform');
      const reply = await client.getSkillDetail(slug);
      if (!reply.status || !reply.data) throw new Error(t('skillImport.error.marketplaceInvalid', langNow.current));
      const detail = reply.data;
      if (mine !== token.current) return;
      setState((s) => ({ ...s, market: { slug, detail } }));
      const pkg = await client.downloadSkillPackage(detail.id);
      if (mine !== token.current) return;
      const filename = marketplacePackageFileName(pkg.contentDisposition, detail.name, slug);
      await stageAndPreview(mine, `marketplace-${detail.id}`, filename, packageContentType('application/octet-stream', pkg.contentType), pkg.bytes);
    } catch (failure) {
      if (mine !== token.current) return;
      console.error('Failed to load marketplace skill package:', failure);
      track('skill.import.failed', { status: 'failed', failure_stage: 'open_platform_download' });
      setState((s) => ({ ...s, error: importFailureText(failure, 'skillImport.error.marketplace', langNow.current, { marketplace: true }), busy: null }));
    }
  };

  const recheck = () => {
    const { file, activePath, targetName } = stateNow.current;
    if (file) void runPreview(token.current, file, activePath || file.path, targetName);
  };

  const autoFix = async () => {
    const mine = token.current;
    const { file, activePath, targetName } = stateNow.current;
    if (!file) return;
    setState((s) => ({ ...s, busy: 'repairing' }));
    try {
      const repair = await api.repair(activePath || file.path, targetName.trim() || null);
      if (mine !== token.current) return;
      if (repair.preview && repair.repaired_package_path && !repair.needs_chat_fallback) {
        const preview = repair.preview;
        setState((s) => ({
          ...s, repair, preview, activePath: repair.repaired_package_path!, targetName: preview.effective_target_name, error: '', issue: null, busy: null,
        }));
      } else {
        setState((s) => ({ ...s, repair, error: repair.needs_chat_fallback ? repair.impact_summary : s.error, busy: null }));
      }
    } catch (failure) {
      if (mine !== token.current) return;
      console.error('Failed to auto-fix skill package:', failure);
      setState((s) => ({ ...s, error: importFailureText(failure, 'skillImport.error.autoFix', langNow.current), busy: null }));
    }
  };

  const install = async () => {
    const mine = token.current;
    const { preview, activePath, targetName } = stateNow.current;
    if (!preview || !activePath) return;
    const replaceExisting = hasConflict(preview, 'USER_SKILL_EXISTS');
    setState((s) => ({ ...s, busy: 'installing' }));
    try {
      const result = await api.install(activePath, targetName.trim() || null, replaceExisting);
      if (mine !== token.current) return;
      const sync = runtimeSyncText(result, 'status');
      track('skill.import.completed', {
        status: 'completed', ...previewProperties(preview, targetName), replace_existing: replaceExisting, ...(sync ? { runtime_sync_status: sync } : {}),
      });
      const name = result.skill;
      const notice: ImportNotice = sync === 'failed'
        ? {
          severity: 'warning', autoHideDuration: 6000,
          message: [t('skillImport.installedSyncFailed', langNow.current, { name }), runtimeSyncText(result, 'error')].filter(Boolean).join(' '),
        }
        : { severity: 'success', autoHideDuration: 3000,
          message: t(sync === 'deferred' ? 'skillImport.installedDeferred' : 'skillImport.installed', langNow.current, { name }) };
      reset();
      installed.current(notice, name);
    } catch (failure) {
      if (mine !== token.current) return;
      console.error('Failed to install skill package:', failure);
      track('skill.import.failed', { status: 'failed', failure_stage: 'install', ...previewProperties(preview, targetName) });
      setState((s) => ({ ...s, error: importFailureText(failure, 'skillImport.error.install', langNow.current), busy: null }));
    }
  };

  const panel = pickError && !open ? (
    <div className="skill-import-panel" role="region" aria-label={t('skillImport.panelTitle', lang)}>
      <strong>{t('skillImport.panelTitle', lang)}</strong>
      <div role="alert">{pickError}</div>
      <button type="button" onClick={() => setPickError('')}>{t('skillImport.clear', lang)}</button>
    </div>
  ) : null;

  const dialog = open ? (
    <SkillImportDialog lang={lang} state={state} onTargetName={(targetName) => setState((s) => ({ ...s, targetName }))}
      onPasscode={(passcode) => setState((s) => ({ ...s, passcode: passcode.slice(0, PASSCODE_LENGTH), passcodeError: '' }))}
      onSubmitPasscode={submitPasscode}
      onRecheck={recheck} onAutoFix={() => void autoFix()} onInstall={() => void install()} onClose={reset}
      onRepairInChat={onRepairInChat ? () => {
        const request = repairFlowRequest(stateNow.current);
        reset();
        onRepairInChat(request);
      } : undefined} />
  ) : null;

  const field = (
    <input ref={zipField} type="file" hidden accept=".skill,.zip" aria-label={t('skillImport.viaZip', lang)}
      data-testid="skill-zip-field" onChange={onZipField} />
  );

  return { startZip, startShared, startOpenPlatform, panel, dialog, field, busy: state.busy !== null };
}

interface DialogProps {
  lang: UiLanguage;
  state: ImportState;
  onTargetName: (name: string) => void;
  onPasscode: (passcode: string) => void;
  onSubmitPasscode: () => void;
  onRecheck: () => void;
  onAutoFix: () => void;
  onInstall: () => void;
  onClose: () => void;
  onRepairInChat?: () => void;
}

function SkillImportDialog({ lang, state, onTargetName, onPasscode, onSubmitPasscode, onRecheck, onAutoFix, onInstall, onClose, onRepairInChat }: DialogProps) {
  const box = useRef<HTMLDivElement | null>(null);
  const titleId = useId();
  const renameId = useId();
  const { file, preview, error, issue, repair, busy } = state;
  const locked = busy === 'installing' || busy === 'loading';
  useModalDialog(box, true, () => !locked && onClose());
  const blocking = hasBlockingConflict(preview);
  const replacing = hasConflict(preview, 'USER_SKILL_EXISTS');
  const summary = preview?.file_summary;
  const passcodeStep = Boolean(state.share?.meta?.passcode_required) && !preview;
  return (
    <div className="confirm-dialog-layer">
      <div ref={box} className="confirm-dialog skill-import-dialog" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <div className="confirm-dialog-header">
          <h2 id={titleId}>{t('skillImport.title', lang)}</h2>
          <button type="button" className="drawer-close" aria-label={t('drawers.close', lang)} disabled={locked} onClick={onClose}>×</button>
        </div>
        <ImportSourceDetails lang={lang} state={state} />
        {passcodeStep ? <PasscodeBox lang={lang} state={state} onPasscode={onPasscode} onSubmit={onSubmitPasscode} /> : null}
        {busy === 'loading' ? <p className="skill-import-loading">{t(loadingKey(state), lang)}</p> : null}
        {preview ? (
          <section className="skill-import-preview" aria-label={t('skillImport.result', lang)}>
            <h3>{t('skillImport.result', lang)}</h3>
            <div className="skill-import-name">
              <strong>{preview.effective_target_name}</strong> <span className="skill-chip">{formatBadge(preview.package_format, lang)}</span>
            </div>
            <p>{preview.description.trim() || t('skillImport.noDescription', lang)}</p>
            <dl className="skill-import-counts">
              {([['files', summary?.file_count], ['scripts', summary?.script_count], ['references', summary?.reference_count], ['assets', summary?.asset_count]] as const)
                .map(([key, value]) => (<div key={key}><dt>{t(`skillImport.${key}`, lang)}</dt><dd>{value ?? 0}</dd></div>))}
            </dl>
            {previewNotes(preview, lang).map((note, i) => (
              <p key={i} className={`skill-import-note ${note.tone}`}>{note.text}</p>
            ))}
          </section>
        ) : null}
        {error ? <div role="alert" className="confirm-dialog-error">{error}</div> : null}
        {repair ? (
          <div className="skill-import-repair">
            <strong>{t('skillImport.repairSummary', lang)}</strong>
            <p>{repair.impact_summary}</p>
            {repair.repaired_package_path ? <p>{t('skillImport.repairedPackage', lang)}: {repair.repaired_package_path}</p> : null}
          </div>
        ) : null}
        {hasConflict(preview, 'OFFICIAL_NAME_RESERVED') ? (
          <div className="skill-import-rename">
            <label htmlFor={renameId}>{t('skillImport.rename', lang)}</label>
            <input id={renameId} className="skill-dialog-input" value={state.targetName} placeholder={t('skillImport.renamePlaceholder', lang)}
              onChange={(event) => onTargetName(event.currentTarget.value)} />
            <button type="button" disabled={!state.targetName.trim() || locked} onClick={onRecheck}>{t('skillImport.recheck', lang)}</button>
          </div>
        ) : null}
        <div className="confirm-dialog-actions">
          {passcodeStep ? (
            <button type="button" className="confirm-brand" disabled={locked || passcodeProblem(state.passcode, lang) !== ''} onClick={onSubmitPasscode}>
              {t('skillImport.install', lang)}
            </button>
          ) : null}
          {file && !preview && issue && !repair?.needs_chat_fallback ? (
            <button type="button" disabled={busy === 'repairing' || busy === 'installing'} onClick={onAutoFix}>
              {t(busy === 'repairing' ? 'skillImport.repairing' : 'skillImport.autoFix', lang)}
            </button>
          ) : null}
          {preview ? (
            <button type="button" className="confirm-brand" disabled={!state.activePath || blocking || locked} onClick={onInstall}>
              {busy === 'installing' ? <span className="drawer-spinner" aria-hidden /> : null}
              {t(busy === 'installing' ? 'skillImport.installing' : replacing ? 'skillImport.replaceInstall' : 'skillImport.install', lang)}
            </button>
          ) : null}
          {onRepairInChat && canRepairInChat(state) ? (
            <button type="button" onClick={onRepairInChat}>{t('skillImport.repairInChat', lang)}</button>
          ) : null}
          <button type="button" disabled={busy !== null} onClick={onClose}>{t('skillImport.cancel', lang)}</button>
        </div>
      </div>
    </div>
  );
}

const loadingKey = (state: ImportState) =>
  state.share?.meta && !state.preview ? 'skillImport.loadingShared'
    : state.market && !state.preview ? 'skillImport.loadingMarketplace' : 'skillImport.previewing';

/** The source's title, its lines ("Share code", "Marketplace", "Version", "File", "Size") and description. */
function ImportSourceDetails({ lang, state }: { lang: UiLanguage; state: ImportState }) {
  const { file, share, market } = state;
  const meta = share?.meta ?? null;
  const detail = market?.detail ?? null;
  if (!meta && !detail && !file) return null;
  const title = meta ? meta.share_title || meta.original_filename || share!.code
    : detail ? detail.title || detail.name || market!.slug : file!.name;
  const fileName = meta?.original_filename || file?.name || '';
  const size = meta && meta.file_size > 0 ? meta.file_size : file?.size ?? 0;
  const lines: Array<[string, string]> = [
    ...(share ? [['skillImport.shareCode', share.code] as [string, string]] : []),
    ...(market ? [['skillImport.marketplace', market.slug] as [string, string]] : []),
    ...(detail?.current_version ? [['skillImport.version', detail.current_version] as [string, string]] : []),
    ...(fileName && fileName !== title ? [['skillImport.file', fileName] as [string, string]] : []),
    ...(meta || file ? [['skillImport.size', packageSizeText(size)] as [string, string]] : []),
  ];
  const description = meta?.description || detail?.description || '';
  return (
    <section className="skill-import-source" aria-label={t('skillImport.source', lang)}>
      <h3>{t('skillImport.source', lang)}</h3>
      <div className="skill-import-source-title">
        <strong>{title}</strong>
        {meta?.passcode_required ? <span className="skill-chip">{t('skillImport.passcodeBadge', lang)}</span> : null}
      </div>
      {lines.map(([key, value]) => <div key={key}>{t(key, lang)}: {value}</div>)}
      {description ? <p>{description}</p> : null}
    </section>
  );
}

function PasscodeBox({ lang, state, onPasscode, onSubmit }: { lang: UiLanguage; state: ImportState; onPasscode: (value: string) => void; onSubmit: () => void }) {
  const [shown, setShown] = useState(false);
  const fieldId = useId();
  const entered = state.passcode;
  const problem = entered.trim() ? passcodeProblem(entered, lang) : '';
  const message = state.passcodeError || problem;
  return (
    <div className="skill-import-passcode">
      <label htmlFor={fieldId}>{t('skillImport.passcode.label', lang)}</label>
      <span className="skill-import-passcode-count">{entered.length}/{PASSCODE_LENGTH}</span>
      <div className="skill-import-passcode-field">
        <input id={fieldId} className="skill-dialog-input" type={shown ? 'text' : 'password'} value={entered} maxLength={PASSCODE_LENGTH}
          placeholder={t('skillImport.passcode.placeholder', lang)} aria-invalid={message ? true : undefined} autoComplete="off"
          onChange={(event) => onPasscode(event.currentTarget.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter') {
              event.preventDefault();
              onSubmit();
            }
          }} />
        <button type="button" aria-label={t(shown ? 'skillImport.passcode.hide' : 'skillImport.passcode.show', lang)}
          onClick={() => setShown(!shown)}>{shown ? '🙈' : '👁'}</button>
      </div>
      {message ? <div role="alert" className="skill-import-passcode-error">{message}</div> : null}
    </div>
  );
}
