import type { ChatAttachment, ContextSnippet } from '../chat/progress/types';
import type { SessionFolderMountView } from '../chat/store/records';
import { ImageGallery } from '../chat/components/ImageGallery';
import { FileIcon, FolderIcon } from '../frame/icons';
import { t } from '../i18n/catalogue';
import type { UiLanguage } from '../i18n/types';
import { imageSourceFromAttachment } from '../render/toolImages';
import type { ImageSource } from '../render/imageSources';
import { cutWithin } from '../text/cut';
import { folderMountTooltip } from './folderMounts';

export interface ComposerChipsProps {
  lang: UiLanguage;
  sessionId: string | null;
  /** A question or approval waits: only the folder mounts show. */
  pending: boolean;
  folderMounts: SessionFolderMountView[];
  folderMountMutationDisabled: boolean;
  onRemoveFolderMount: (mountId: string) => void;
  attachments: ChatAttachment[];
  onAttachmentsChange: (list: ChatAttachment[]) => void;
  contextSnippets: ContextSnippet[];
  onContextSnippetsChange: (list: ContextSnippet[]) => void;
}

/** What goes with the next message: mounted folders, files, quoted snippets, image previews and Clear. */
export function ComposerChips(props: ComposerChipsProps) {
  const { lang, pending } = props;
  const imageSources = props.attachments
    .map((a) => imageSourceFromAttachment(a, 'composer_attachment'))
    .filter((s): s is ImageSource => !!s);
  const imageIds = new Set(imageSources.map((s) => s.id));
  const fileAttachments = props.attachments.filter((a) => !imageSources.some((s) => s.pathOrUrl === a.path) && !imageIds.has(a.id));
  return (
    <div className="composer-chips">
      {props.folderMounts.map((m) => (
        <span key={m.mountId} className={m.available ? 'chip folder-chip' : 'chip folder-chip unavailable'} title={folderMountTooltip(m)}>
          <FolderIcon /> {m.label || m.rootPath}
          {!m.available && <span className="badge">{t('composer.chip.unavailable', lang)}</span>}
          <button
            type="button"
            aria-label={t('composer.chip.removeFolder', lang)}
            title={t('composer.chip.removeFolder', lang)}
            disabled={props.folderMountMutationDisabled}
            onClick={() => props.onRemoveFolderMount(m.mountId)}
          >
            ×
          </button>
        </span>
      ))}
      {!pending && fileAttachments.map((a) => (
        <span key={a.id} className="chip" title={a.path}>
          <FileIcon /> {a.name}
          <button type="button" aria-label={t('composer.chip.removeFile', lang)} onClick={() => props.onAttachmentsChange(props.attachments.filter((x) => x.id !== a.id))}>
            ×
          </button>
        </span>
      ))}
      {!pending && props.contextSnippets.map((s) => (
        <span key={s.id} className="chip" title={cutWithin(s.text, 200)}>
          ❝ {cutWithin(s.text, 80)}
          <button type="button" aria-label={t('composer.chip.removeSnippet', lang)} onClick={() => props.onContextSnippetsChange(props.contextSnippets.filter((x) => x.id !== s.id))}>
            ×
          </button>
        </span>
      ))}
      {!pending && imageSources.length > 0 && (
        <ImageGallery
          sources={imageSources}
          uiLanguage={lang}
          compact
          context={{ sessionId: props.sessionId }}
          onRemove={(id) => props.onAttachmentsChange(props.attachments.filter((a) => imageSourceFromAttachment(a, 'composer_attachment')?.id !== id))}
        />
      )}
      {!pending && props.attachments.length > 1 && (
        <button type="button" onClick={() => props.onAttachmentsChange([])}>
          {t('composer.button.clear', lang)}
        </button>
      )}
    </div>
  );
}
