import type { ChangeEvent, RefObject } from 'react';
import type { ChatPermissionMode } from '../chat/runtime/types';
import { FolderIcon, PaperclipIcon, PlusIcon, SendIcon } from '../frame/icons';
import { t } from '../i18n/catalogue';
import type { UiLanguage } from '../i18n/types';
import { SessionFolderButton } from '../sessions/SessionFolderButton';
import type { ExportFormat } from '../chat/runtime/chatExport';
import { contextRingView, type ContextUsageReading } from './contextRing';
import { ExportMenu } from './ExportMenu';
import { ModelMenu } from './ModelMenu';
import { PermissionModeMenu } from './PermissionModeMenu';
import type { RemoteConfigModel } from '../services/remoteConfig';

const FILE_ACCEPT = '.pdf,.xlsx,.xls,.docx,.pptx,.png,.jpg,.jpeg,.gif,.webp,.svg,.txt,.csv,.json,.md,.zip,.skill';

const FolderPlusIcon = () => (
  <span className="folder-plus-icon" aria-hidden="true">
    <FolderIcon />
    <PlusIcon />
  </span>
);

function ContextRing({ usage, uiLanguage }: { usage: ContextUsageReading | null; uiLanguage: UiLanguage }) {
  const view = contextRingView(usage, uiLanguage);
  const circumference = 2 * Math.PI * 7;
  return (
    <span className={`context-ring tone-${view.ringTone}`} title={view.tooltip}>
      <svg width="18" height="18" viewBox="0 0 18 18" aria-hidden>
        <circle cx="9" cy="9" r="7" fill="none" strokeWidth="2" className="ring-track" />
        <circle
          cx="9" cy="9" r="7" fill="none" strokeWidth="2" className="ring-arc"
          strokeDasharray={`${(view.percentage / 100) * circumference} ${circumference}`} transform="rotate(-90 9 9)"
        />
      </svg>
      <span className={`ring-dot tone-${view.dotTone}`} />
    </span>
  );
}

export interface ComposerButtonsProps {
  lang: UiLanguage;
  sessionId: string | null;
  /** The hidden file field the upload button falls back to. */
  fileRef: RefObject<HTMLInputElement | null>;
  onFileField: (event: ChangeEvent<HTMLInputElement>) => void;
  addingBlocked: boolean;
  folderMountMutationDisabled: boolean;
  onAttachClick: () => void;
  onAddFolderClick: () => void;
  permissionMode: ChatPermissionMode;
  onPermissionModeChange: (mode: ChatPermissionMode) => void;
  /** The models of the menu; the menu is left out when absent. */
  models?: readonly RemoteConfigModel[];
  selectedModelId?: string | null;
  onModelChange?: (modelId: string | null) => void;
  isSessionLoading: boolean;
  /** A question waits for its answer: the form submits the answer. */
  asking: boolean;
  hasMessages: boolean;
  contextUsage: ContextUsageReading | null;
  sessionFolderPath: string | null;
  onOpenSessionFolder: (sessionId: string) => Promise<unknown>;
  /** The export menu; absent when the core has no export. */
  onExport?: (format: ExportFormat) => void;
  exportDisabled: boolean;
  /** Nothing in the conversation to make a document of. */
  exportEmpty?: boolean;
  isRunning: boolean;
  isStopping: boolean;
  onStop: () => void;
  submitDisabled: boolean;
}

/** The row under the field: upload, add folders, permission mode, status, context ring, export, session folder and send, stop or Submit. */
export function ComposerButtons(props: ComposerButtonsProps) {
  const { lang, isSessionLoading } = props;
  const status = isSessionLoading ? 'composer.status.loading' : props.asking ? 'composer.status.waiting' : null;
  return (
    <div className="composer-buttons">
      <input ref={props.fileRef} type="file" multiple hidden accept={FILE_ACCEPT} onChange={props.onFileField} />
      <div className="composer-tools">
        <button type="button" title={t('composer.button.upload', lang)} aria-label={t('composer.button.upload', lang)} disabled={props.addingBlocked} onClick={props.onAttachClick}>
          <PaperclipIcon />
        </button>
        <button
          type="button"
          title={t('composer.button.addFolders', lang)}
          aria-label={t('composer.button.addFolders', lang)}
          disabled={props.folderMountMutationDisabled}
          onClick={props.onAddFolderClick}
        >
          <FolderPlusIcon />
        </button>
        <PermissionModeMenu lang={lang} mode={props.permissionMode} onChange={props.onPermissionModeChange} />
        {props.models && props.onModelChange && (
          <ModelMenu lang={lang} models={props.models} selectedModelId={props.selectedModelId ?? null} onChange={props.onModelChange} />
        )}
      </div>
      {status && (
        <span className="composer-status" title={t(status, lang)}>
          <span className="composer-status-long">{t(status, lang)}</span>
          <span className="composer-status-short">{t(`${status}Short`, lang)}</span>
        </span>
      )}
      {props.hasMessages && <ContextRing usage={props.contextUsage} uiLanguage={lang} />}
      {props.onExport && <ExportMenu lang={lang} disabled={props.exportDisabled} empty={props.exportEmpty} onPick={props.onExport} />}
      <SessionFolderButton lang={lang} sessionId={props.sessionId} path={props.sessionFolderPath} onOpen={props.onOpenSessionFolder} />
      {props.asking ? (
        <button type="submit" disabled={props.submitDisabled}>
          {t('composer.button.submit', lang)}
        </button>
      ) : props.isRunning ? (
        <button type="button" className="stop-button" onClick={props.onStop} aria-label={t('composer.button.stop', lang)}>
          {props.isStopping ? <span className="spinner" /> : t('composer.button.stop', lang)}
        </button>
      ) : (
        <button type="submit" className="send-button" aria-label={t('chat.composer.send', lang)} disabled={props.submitDisabled}>
          <SendIcon />
        </button>
      )}
    </div>
  );
}
