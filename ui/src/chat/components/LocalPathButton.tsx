import type { ReactNode } from 'react';
import { FileIcon, FolderIcon } from '../../frame/icons';
import { t } from '../../i18n/catalogue';
import type { UiLanguage } from '../../i18n/types';
import type { LocalPathContext } from '../../render/localPaths';
import { useLocalFiles } from './localFiles';

/** A path in an answer as an inline chip; a click opens it with the default application. */
export function LocalPathButton(props: { path: string; context: LocalPathContext; uiLanguage: UiLanguage; children?: ReactNode }) {
  const files = useLocalFiles();
  const folder = /[\\/]$/.test(props.path);
  return (
    <button
      type="button"
      className="local-path-button"
      title={t(folder ? 'render.openFolder' : 'render.openFile', props.uiLanguage)}
      onClick={() => void files.open(props.path, props.context)}
    >
      {folder ? <FolderIcon /> : <FileIcon />}
      <span>{props.children ?? props.path}</span>
    </button>
  );
}
