// "Install via zip": pick a package file, preview it in the "Install skill"
// dialog, rename or auto-fix it, and install it. Every step remembers the
// import token it started with and stops silently once the token moved on
// (a new import, the dialog closed, the drawer hidden).
import { useCallback, useEffect, useId, useRef, useState } from 'react';
import type { Invoke } from '../../../bridge/bridge';
import { useModalDialog } from '../../../frame/dismiss';
import { t } from '../../../i18n/catalogue';
import type { UiLanguage } from '../../../i18n/types';
import { trackUiEvent } from '../../../telemetry/telemetry';
import {
  createSkillPackageApi, packageIssueOf, type PickedSkillPackage, type SkillPackageIssue, type SkillPackagePreview,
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
}

const IDLE: ImportState = { file: null, activePath: '', targetName: '', preview: null, error: '', issue: null, repair: null, busy: null };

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
  onInstalled: (notice: ImportNotice) => void;
  /** Starts the package repair in a new chat session; the button is hidden without it. */
  onRepairInChat?: (request: RepairPackageFlowRequest) => void;
}

export function useSkillZipImport({ invoke, lang, visible, onInstalled, onRepairInChat }: SkillZipImportInput) {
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

  const track = (event: string, properties: Record<string, unknown>) =>
    void trackUiEvent(event, { import_source: 'zip', ...properties } as Parameters<typeof trackUiEvent>[1]);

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
      const text = importFailureText(failure, 'skillImport.error.preview', langNow.current);
      setState((s) => ({ ...s, error: text, issue: packageIssueOf(failure instanceof Error ? failure.message : String(failure)), busy: null }));
    }
  };

  const startZip = async () => {
    setPickError('');
    let file: PickedSkillPackage | null;
    try {
      file = await api.pick();
    } catch (failure) {
      console.error('Failed to pick skill package:', failure);
      track('skill.import.failed', { status: 'failed', failure_stage: 'pick_zip' });
      reset();
      setPickError(importFailureText(failure, 'skillImport.error.pick', langNow.current));
      return;
    }
    if (!file) return;
    token.current++;
    const mine = token.current;
    track('skill.import.started', { status: 'started' });
    setState({ ...IDLE, file, activePath: file.path });
    await runPreview(mine, file, file.path, '');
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
      const sync = result.runtime_sync?.status;
      track('skill.import.completed', {
        status: 'completed', ...previewProperties(preview, targetName), replace_existing: replaceExisting, ...(sync ? { runtime_sync_status: sync } : {}),
      });
      const name = result.skill;
      const notice: ImportNotice = sync === 'failed'
        ? {
          severity: 'warning', autoHideDuration: 6000,
          message: [t('skillImport.installedSyncFailed', langNow.current, { name }), result.runtime_sync?.error].filter(Boolean).join(' '),
        }
        : { severity: 'success', autoHideDuration: 3000,
          message: t(sync === 'deferred' ? 'skillImport.installedDeferred' : 'skillImport.installed', langNow.current, { name }) };
      reset();
      installed.current(notice);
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
      onRecheck={recheck} onAutoFix={() => void autoFix()} onInstall={() => void install()} onClose={reset}
      onRepairInChat={onRepairInChat ? () => {
        const request = repairFlowRequest(stateNow.current);
        reset();
        onRepairInChat(request);
      } : undefined} />
  ) : null;

  return { startZip, panel, dialog, busy: state.busy !== null };
}

interface DialogProps {
  lang: UiLanguage;
  state: ImportState;
  onTargetName: (name: string) => void;
  onRecheck: () => void;
  onAutoFix: () => void;
  onInstall: () => void;
  onClose: () => void;
  onRepairInChat?: () => void;
}

function SkillImportDialog({ lang, state, onTargetName, onRecheck, onAutoFix, onInstall, onClose, onRepairInChat }: DialogProps) {
  const box = useRef<HTMLDivElement | null>(null);
  const titleId = useId();
  const renameId = useId();
  const { file, preview, error, issue, repair, busy } = state;
  const locked = busy === 'installing' || busy === 'loading';
  useModalDialog(box, true, () => !locked && onClose());
  const blocking = hasBlockingConflict(preview);
  const replacing = hasConflict(preview, 'USER_SKILL_EXISTS');
  const summary = preview?.file_summary;
  return (
    <div className="confirm-dialog-layer">
      <div ref={box} className="confirm-dialog skill-import-dialog" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <div className="confirm-dialog-header">
          <h2 id={titleId}>{t('skillImport.title', lang)}</h2>
          <button type="button" className="drawer-close" aria-label={t('drawers.close', lang)} disabled={locked} onClick={onClose}>×</button>
        </div>
        {file ? (
          <section className="skill-import-source" aria-label={t('skillImport.source', lang)}>
            <h3>{t('skillImport.source', lang)}</h3>
            <div>{file.name}</div>
            <div>{t('skillImport.size', lang)}: {packageSizeText(file.size)}</div>
          </section>
        ) : null}
        {busy === 'loading' ? <p className="skill-import-loading">{t('skillImport.previewing', lang)}</p> : null}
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
