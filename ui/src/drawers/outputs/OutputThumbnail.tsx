// The thumbnail tile of an output card: a still HTML page, an image, an
// Office file's embedded thumbnail, or the type icon.
import { memo, useEffect, useMemo, useRef, useState } from 'react';
import { useLocalFiles } from '../../chat/components/localFiles';
import { logCallFailure } from '../../bridge/connection';
import { invoke } from '../../bridge/page';
import { createOutputsApi, type SessionOutputFile } from './outputsApi';
import { hasOfficeThumbnail } from './outputsViewModel';
import { htmlThumbnail, imageThumbnail, officeThumbnail, type ThumbnailSources } from './outputThumbnails';

const PAGE_WIDTH = 1366;
const PAGE_HEIGHT = 768;

const ICON_COLOURS: Record<string, string> = {
  html: '#e8710a', pdf: '#d93025', ppt: '#c5221f', word: '#1a73e8', excel: '#188038', image: '#9334e6', zip: '#795548', text: '#5f6368',
};
const ICON_LABELS: Record<string, string> = {
  html: 'HTML', pdf: 'PDF', ppt: 'PPT', word: 'DOC', excel: 'XLS', image: 'IMG', zip: 'ZIP', text: 'TXT',
};

export function OutputTypeIcon({ fileType, size = 28 }: { fileType: string; size?: number }) {
  const known = Object.hasOwn(ICON_COLOURS, fileType) ? fileType : 'other';
  const colour = ICON_COLOURS[known] ?? '#80868b';
  return (
    <svg className="output-type-icon" data-icon={known} width={size} height={size} viewBox="0 0 24 24" aria-hidden>
      <path d="M6 2h8l5 5v15H6z" fill="none" stroke={colour} strokeWidth="1.6" strokeLinejoin="round" />
      <path d="M14 2v5h5" fill="none" stroke={colour} strokeWidth="1.6" strokeLinejoin="round" />
      <text x="12.5" y="17" textAnchor="middle" fontSize="5.2" fontWeight="700" fill={colour}>{ICON_LABELS[known] ?? ''}</text>
    </svg>
  );
}

function useThumbnailSources(): ThumbnailSources {
  const files = useLocalFiles();
  return useMemo(() => {
    const api = createOutputsApi(invoke);
    return {
      readText: (path, sessionId) => files.readText(path, { sessionId }),
      imagePreview: (path, sessionId) => files.imagePreview(path, { sessionId }),
      officeThumbnail: (path, sessionId) => api.readThumbnail(path, sessionId),
    };
  }, [files]);
}

/** A promise's value while the component is shown; a failure logs `failureText` and gives null. */
function useSettled(start: (() => Promise<string> | null) | null, failureText: string, deps: unknown[]): string | null {
  const [value, setValue] = useState<string | null>(null);
  useEffect(() => {
    setValue(null);
    const pending = start?.();
    if (!pending) return;
    let live = true;
    pending.then(
      (text) => live && setValue(text),
      (error) => live && logCallFailure(console, failureText, error),
    );
    return () => {
      live = false;
    };
  }, deps);
  return value;
}

function HtmlFrame({ page, title }: { page: string; title: string }) {
  const tile = useRef<HTMLDivElement | null>(null);
  const [scale, setScale] = useState(0.2);
  useEffect(() => {
    const element = tile.current;
    if (!element) return;
    const measure = () => {
      const { width, height } = element.getBoundingClientRect();
      if (width > 0 && height > 0) setScale(Math.max(width / PAGE_WIDTH, height / PAGE_HEIGHT));
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return (
    <div ref={tile} className="output-html-tile">
      <iframe className="output-html-frame" title={title} srcDoc={page} sandbox="" tabIndex={-1} aria-hidden
        style={{ width: PAGE_WIDTH, height: PAGE_HEIGHT, transform: `translate(-50%, -50%) scale(${scale})` }} />
    </div>
  );
}

export const OutputThumbnail = memo(function OutputThumbnail({ file }: { file: SessionOutputFile }) {
  const sources = useThumbnailSources();
  const key = [file.sessionId, file.absolutePath, file.updatedAt, file.fileSize, file.previewPath ?? ''].join(':');
  const html = useSettled(file.fileType === 'html' ? () => htmlThumbnail(file, sources) : null,
    'Failed to load output HTML preview:', [key, sources]);
  const image = useSettled(file.fileType === 'image' ? () => imageThumbnail(file, sources) : null,
    'Failed to load output image preview:', [key, sources]);
  const office = useSettled(hasOfficeThumbnail(file) ? () => officeThumbnail(file, sources) : null,
    'Failed to load output thumbnail:', [key, sources]);
  if (html !== null) return <HtmlFrame page={html} title={file.fileName} />;
  if (image !== null) return <img className="output-thumb-image" src={image} alt="" loading="lazy" />;
  if (office !== null) return <img className="output-thumb-image office" src={office} alt="" loading="lazy" />;
  return <div className="output-thumb-icon"><OutputTypeIcon fileType={file.fileType} /></div>;
});
