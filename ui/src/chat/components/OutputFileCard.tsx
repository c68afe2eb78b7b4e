import { memo } from 'react';
import { FileIcon, FolderIcon } from '../../frame/icons';
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/conversation';
import type { UiLanguage } from '../../i18n/types';
import type { ToolResultAttachment } from '../../generated/records';
import { useLocalFiles } from './localFiles';

export interface ShareFileRequest {
  sessionId: string;
  filePath: string;
  workspacePath?: string | null;
  localBaseDirs?: string[];
  defaultTitle: string;
}

export interface OutputFileCardProps {
  path: string;
  title: string;
  kind: 'file' | 'directory';
  sessionId?: string | null;
  sessionWorkspacePath?: string | null;
  localBaseDirs?: string[];
  uiLanguage: UiLanguage;
  onShareFile?: (request: ShareFileRequest) => void;
}

export function fileNameOf(path: string): string {
  const segments = path.replace(/\\/g, '/').replace(/\/+$/, '').split('/');
  return segments[segments.length - 1] || path;
}

/** Whether an artifact is a produced local file that gets its own card. */
export function isLocalFileArtifact(artifact: ToolResultAttachment): boolean {
  const path = artifact.pathOrUrl ?? '';
  if (artifact.kind !== 'file' || !path || /^https?:\/\//i.test(path)) return false;
  if (artifact.sourceType) return artifact.sourceType === 'local' || artifact.sourceType === 'local_path';
  const key = artifact.artifactKey ?? '';
  return artifact.origin === 'output_path' || artifact.origin === 'export_result' || key.startsWith('file:') || key.startsWith('export-file:');
}

/**
 * A produced file: a click anywhere on the card opens it, web pages can be shared. The card itself is no
 * control (it holds two): keyboard and screen reader users reach its "Open" and "Share" buttons.
 */
export const OutputFileCard = memo(function OutputFileCard(props: OutputFileCardProps) {
  const files = useLocalFiles();
  const context = { sessionId: props.sessionId, localBaseDir: props.sessionWorkspacePath, localBaseDirs: props.localBaseDirs };
  const name = fileNameOf(props.path);
  const open = () => void files.open(props.path, context);
  const shareable = props.kind === 'file' && /\.html?$/i.test(props.path) && !!props.sessionId && !!props.onShareFile;
  return (
    <div className="output-file-card" onClick={open}>
      <div className="output-file-text">
        <strong>{props.title}</strong>
        <div className="truncate">{name}</div>
        <div className="truncate muted">{props.path}</div>
      </div>
      <span className="output-file-icon" aria-hidden>{props.kind === 'directory' ? <FolderIcon /> : <FileIcon />}</span>
      <button type="button" aria-label={t('chat.file.openLabel', props.uiLanguage)} onClick={(e) => (e.stopPropagation(), open())}>
        {t('chat.file.open', props.uiLanguage)}
      </button>
      {shareable && (
        <button
          type="button"
          aria-label={t('chat.file.shareLabel', props.uiLanguage)}
          onClick={(e) => {
            e.stopPropagation();
            props.onShareFile?.({
              sessionId: props.sessionId!,
              filePath: props.path,
              workspacePath: props.sessionWorkspacePath,
              localBaseDirs: props.localBaseDirs,
              defaultTitle: name.replace(/\.html?$/i, ''),
            });
          }}
        >
          {t('chat.file.share', props.uiLanguage)}
        </button>
      )}
    </div>
  );
});
