// The read-only detail of one skill inside the Skills drawer: its file tree
// on the left and a preview of the chosen file on the right.
import { useCallback, useEffect, useRef, useState } from 'react';
import ReactMarkdown, { defaultUrlTransform } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { inDesktopWindow, openExternalUrl } from '../../frame/shell';
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/skills';
import type { UiLanguage } from '../../i18n/types';
import { stripFrontMatter } from '../../preview/frontMatter';
import { remarkTagsAsText } from '../../render/remarkTagsAsText';
import { initialSkillFile, type SkillFileNode } from './skillCards';
import type { SkillFilePreview, SkillsApi } from './skillsApi';
import './skills.css';

export interface SkillDetailViewProps {
  uiLanguage: UiLanguage;
  api: SkillsApi;
  name: string;
  displayName: string;
  chipText: string;
  onBack: () => void;
  /** An error notice of the drawer. */
  onError: (message: string) => void;
  /** The header's controls (toggle and menu), drawn at its right. */
  actions?: React.ReactNode;
}

function FileTree({ nodes, depth, selected, onSelect }: {
  nodes: readonly SkillFileNode[]; depth: number; selected: string | null; onSelect: (path: string) => void;
}) {
  return (
    <ul className="skill-tree" role={depth === 0 ? 'tree' : 'group'}>
      {nodes.map((node) => (
        <li key={node.relative_path} role="treeitem" aria-selected={node.kind === 'file' ? node.relative_path === selected : undefined}>
          <button type="button" className={node.relative_path === selected ? 'skill-tree-file selected' : 'skill-tree-file'}
            style={{ paddingLeft: `${depth * 1.5}rem` }} disabled={node.kind !== 'file'} onClick={() => onSelect(node.relative_path)}>
            {node.name}
          </button>
          {node.kind !== 'file' && node.children?.length ? (
            <FileTree nodes={node.children} depth={depth + 1} selected={selected} onSelect={onSelect} />
          ) : null}
        </li>
      ))}
    </ul>
  );
}

function Preview({ preview, lang, onOpen }: { preview: SkillFilePreview; lang: UiLanguage; onOpen: () => void }) {
  const meta = <div className="skill-preview-meta">{t('skills.detail.meta', lang, { mime: preview.mime_hint ?? '', size: preview.size_bytes })}</div>;
  // The system app is the core's desktop's: a page in a browser has the preview above it and no more.
  const open = preview.can_open_in_system_app && inDesktopWindow()
    ? <button type="button" className="skill-open-system" onClick={onOpen}>{t('skills.detail.openInSystem', lang)}</button>
    : null;
  if (preview.preview_kind === 'markdown') {
    const front = preview.frontmatter;
    const extras = front?.extras ?? [];
    return (
      <div className="skill-preview-markdown">
        {front && (front.name || front.description || extras.length) ? (
          <section className="skill-frontmatter" aria-label={t('skills.detail.frontmatter', lang)}>
            <h4>{t('skills.detail.frontmatter', lang)}</h4>
            {front.name ? <span className="skill-chip">name: {front.name}</span> : null}
            {front.description ? <p>{front.description}</p> : null}
            {extras.length ? (
              <dl className="skill-frontmatter-extras">
                {extras.map((extra) => [<dt key={`k-${extra.key}`}>{extra.key}</dt>, <dd key={`v-${extra.key}`}>{extra.value}</dd>])}
              </dl>
            ) : null}
          </section>
        ) : null}
        <div className="skill-markdown-body">
          <ReactMarkdown remarkPlugins={[remarkTagsAsText, remarkGfm]} skipHtml urlTransform={defaultUrlTransform}
            components={{
              a: ({ href, children }) => (
                <a href={href} target="_blank" rel="noopener noreferrer"
                  onClick={(event) => {
                    event.preventDefault();
                    if (href) void openExternalUrl(href);
                  }}>{children}</a>
              ),
            }}>
            {stripFrontMatter(preview.content ?? '')}
          </ReactMarkdown>
        </div>
      </div>
    );
  }
  if (preview.preview_kind === 'text') return <pre className="skill-preview-text">{preview.content ?? ''}</pre>;
  if (preview.preview_kind === 'image') {
    return (
      <div className="skill-preview-image">
        {preview.content?.startsWith('data:image/') ? <img src={preview.content} alt={preview.relative_path} style={{ maxHeight: 420 }} /> : null}
        {meta}
        {open}
      </div>
    );
  }
  return (
    <div className="skill-preview-binary">
      <span className="skill-chip">{t('skills.detail.binary', lang)}</span>
      {meta}
      {open}
    </div>
  );
}

export function SkillDetailView({ uiLanguage: lang, api, name, displayName, chipText, onBack, onError, actions }: SkillDetailViewProps) {
  const [tree, setTree] = useState<SkillFileNode[] | null>(null);
  const [filesError, setFilesError] = useState('');
  const [selected, setSelected] = useState<string | null>(null);
  const [preview, setPreview] = useState<SkillFilePreview | null>(null);
  const [reading, setReading] = useState(false);
  const [readError, setReadError] = useState('');
  // Only the newest read may show its result.
  const reads = useRef(0);

  const select = useCallback(async (path: string) => {
    const mine = ++reads.current;
    setSelected(path);
    setPreview(null);
    setReadError('');
    setReading(true);
    try {
      const next = await api.read(name, path);
      if (mine === reads.current) setPreview(next);
    } catch (error) {
      console.error('Failed to read skill file:', error);
      if (mine === reads.current) setReadError(t('skills.error.readFile', lang));
    } finally {
      if (mine === reads.current) setReading(false);
    }
  }, [api, name, lang]);

  useEffect(() => {
    let live = true;
    setTree(null);
    setFilesError('');
    setSelected(null);
    setPreview(null);
    api.files(name).then(
      (response) => {
        if (!live) return;
        setTree(response.files);
        const first = initialSkillFile(response.files);
        if (first) void select(first);
      },
      (error) => {
        console.error('Failed to get skill files:', error);
        if (live) {
          setTree([]);
          setFilesError(t('skills.error.loadFiles', lang));
        }
      },
    );
    return () => {
      live = false;
      reads.current += 1;
    };
  }, [api, name]);

  const openInSystem = () => {
    if (!selected) return;
    api.openFile(name, selected).catch((error) => {
      console.error('Failed to open file in default app:', error);
      onError(t('skills.error.openFile', lang));
    });
  };

  const previewBody = () => {
    if (reading) return <div className="skill-preview-status">{t('skills.detail.loadingFile', lang)}</div>;
    if (readError) return <div className="drawer-error" role="alert">{readError}</div>;
    if (!preview) return <div className="skill-preview-status">{t('skills.detail.select', lang)}</div>;
    return <Preview preview={preview} lang={lang} onOpen={openInSystem} />;
  };

  return (
    <div className="skill-detail" data-testid="skill-detail">
      <header className="skill-detail-head">
        <button type="button" onClick={onBack}>{t('skills.back', lang)}</button>
        <div className="skill-detail-title">
          <h3>{displayName}</h3>
          <span className="skill-chip">{chipText}</span>
          <div className="skill-detail-line">{t('skills.detail.line', lang)}</div>
        </div>
        {actions}
      </header>
      {filesError ? <div className="drawer-error" role="alert">{filesError}</div> : null}
      <div className="skill-detail-panels">
        <nav className="skill-files" aria-label={t('skills.detail.files', lang)}>
          <h4>{t('skills.detail.files', lang)}</h4>
          {tree === null ? <div className="skill-preview-status">{t('skills.detail.loading', lang)}</div>
            : tree.length === 0 ? <div className="skill-preview-status">{t('skills.detail.noFiles', lang)}</div>
            : <FileTree nodes={tree} depth={0} selected={selected} onSelect={(path) => void select(path)} />}
        </nav>
        <section className="skill-preview">
          <header className="skill-preview-head">
            <h4>{t('skills.detail.description', lang)}</h4>
            <span>{selected ?? t('skills.detail.filePreview', lang)}</span>
          </header>
          {previewBody()}
        </section>
      </div>
    </div>
  );
}
