import { markdownImageSources } from './imageMarkdown';
import { markdownBlocks } from './markdownBlocks';
import {
  isLocalImagePath, isRemoteImage, resolveImageReference, sourceFromPath, unionImages, withoutImages,
  type ImageAssetMap, type ImageSource,
} from './imageSources';
import { imageMimeType } from './imageFormats';

type Json = Record<string, unknown>;
const record = (value: unknown): Json => (value && typeof value === 'object' && !Array.isArray(value) ? (value as Json) : {});
const text = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');
const firstText = (r: Json, keys: string[]) => keys.map((key) => text(r[key])).find(Boolean) ?? '';

const SHELL_OUTPUT_PATTERNS = [
  />>\s*(["']?)([^\s"';|&]+)\1/,
  />\s*(["']?)([^\s"';|&>]+)\1/,
  /\btee\s+(?:-a\s+|--append\s+)?(["']?)([^\s"';|&]+)\1/,
  /(?:^|\s)-o\s+(["']?)([^\s"';|&]+)\1/,
  /--output(?:=|\s+)(["']?)([^\s"';|&]+)\1/,
  /save.*?(["'])([^"']+)\1/i,
];

/** The file a tool call wrote, when the call shows it. */
export function inferToolOutputFilePath(toolName: string, args: unknown, result: unknown): string | null {
  const a = record(args);
  const r = record(result);
  const tool = toolName.trim().toLowerCase();
  if (tool === 'bash') {
    const command = text(a.command);
    for (const pattern of SHELL_OUTPUT_PATTERNS) {
      const match = pattern.exec(command);
      if (match) return match[2];
    }
    return null;
  }
  if (tool === 'files') {
    const action = (text(a.action) || text(a.action_hint)).toLowerCase();
    if (action === 'begin_write' || action === 'abort_write' || (action === 'append' && text(a.write_id))) return null;
    if (['write', 'append', 'materialize'].includes(action)) return firstText(r, ['file_path', 'output_path', 'saved_to', 'path']) || null;
    return null;
  }
  if (tool === 'skills' && (text(a.action) || text(r.action) || text(r.tool_action)).toLowerCase() === 'read_resource') return null;
  return firstText(r, ['output_file', 'output_path', 'file_path', 'saved_to', 'path']) || null;
}

export interface AttachmentLike {
  id?: string;
  name?: string;
  path?: string;
  mimeType?: string | null;
}

export function imageSourceFromAttachment(attachment: AttachmentLike, origin = 'attachment'): ImageSource | null {
  const path = text(attachment.path);
  if (!path) return null;
  const mime = imageMimeType(path, attachment.mimeType) ?? undefined;
  const kind = isLocalImagePath(path, mime) ? 'local' : isRemoteImage(path, mime) ? 'remote' : null;
  if (!kind) return null;
  const source = sourceFromPath({ pathOrUrl: path, rawType: kind, mime, label: attachment.name, origin });
  return source && kind === 'local' && attachment.id ? { ...source, id: attachment.id } : source;
}

function labelOf(r: Json): string {
  return firstText(r, ['label', 'name', 'title', 'patent_number', 'patentNumber']);
}

/** The record rule: an asset reference without a path resolves in the map, else a source from its path. */
function recordSource(r: Json, origin: string, assets: ImageAssetMap): ImageSource | null {
  const preview = record(r.preview_source ?? r.previewSource);
  const imageRef = firstText(r, ['image_ref', 'imageRef']);
  const path = firstText(preview, ['path_or_url', 'pathOrUrl']) || firstText(r, ['path_or_url', 'pathOrUrl']);
  if (imageRef && !path) {
    const asset = assets.get(imageRef);
    return asset ? resolveImageReference(imageRef, origin, assets, firstText(r, ['label', 'name', 'title']) || null) : null;
  }
  return sourceFromPath({
    pathOrUrl: path,
    rawType: firstText(preview, ['source_type', 'sourceType']) || firstText(r, ['source_type', 'sourceType']),
    mime: firstText(preview, ['mime', 'mimeType']) || firstText(r, ['mime', 'mimeType']),
    imageRef: imageRef || null,
    label: labelOf(r),
    origin,
    previewable: r.previewable !== false,
  });
}

const SKIPPED_KEYS = new Set(['preview_source', 'image_url', 'imageUrl', 'first_image_url', 'firstImageUrl', 'image_urls', 'imageUrls', 'images']);
const MAX_DEPTH = 6;

function walkResult(value: unknown, origin: string, assets: ImageAssetMap): ImageSource[] {
  const found: ImageSource[] = [];
  const seen = new Set<object>();
  const remote = (url: unknown, r: Json) => {
    const source = sourceFromPath({
      pathOrUrl: text(url), rawType: 'remote', mime: firstText(r, ['mime', 'mimeType']) || null,
      imageRef: firstText(r, ['image_ref', 'imageRef']) || null, label: labelOf(r), origin, previewable: r.previewable !== false,
    });
    if (source) found.push(source);
  };
  const walk = (node: unknown, depth: number) => {
    if (depth > MAX_DEPTH || !node || typeof node !== 'object' || seen.has(node)) return;
    seen.add(node);
    if (Array.isArray(node)) {
      node.forEach((item) => walk(item, depth + 1));
      return;
    }
    const r = node as Json;
    const own = recordSource(r, origin, assets);
    if (own) found.push(own);
    for (const key of ['image_url', 'imageUrl', 'first_image_url', 'firstImageUrl']) if (text(r[key])) remote(r[key], r);
    for (const key of ['image_urls', 'imageUrls']) {
      if (Array.isArray(r[key])) for (const item of r[key] as unknown[]) (item && typeof item === 'object' ? walk(item, depth + 1) : remote(item, r));
    }
    if (Array.isArray(r.images)) for (const item of r.images) (typeof item === 'string' ? remote(item, r) : walk(item, depth + 1));
    for (const [key, child] of Object.entries(r)) if (!SKIPPED_KEYS.has(key)) walk(child, depth + 1);
  };
  walk(value, 0);
  return found;
}

export interface ToolImageCall {
  toolName: string;
  args?: unknown;
  result?: unknown;
  outputFile?: string | null;
  status?: string;
}

/** The images a tool call produced or reported. */
export function extractImagePreviewSourcesFromToolContext(call: ToolImageCall, assets: ImageAssetMap): ImageSource[] {
  const found: ImageSource[] = [];
  const output = text(call.outputFile);
  if (output && isLocalImagePath(output)) {
    const source = sourceFromPath({ pathOrUrl: output, rawType: 'local', origin: 'output_file' });
    if (source) found.push(source);
  }
  if (!call.result || typeof call.result !== 'object' || Array.isArray(call.result)) return unionImages(found);
  const r = call.result as Json;
  const tool = call.toolName.trim().toLowerCase();
  if (tool === 'files' && text(r.type) === 'image') {
    const path = text(r.path);
    if (path && isLocalImagePath(path, text(r.mime) || null)) {
      const source = sourceFromPath({ pathOrUrl: path, rawType: 'local', mime: text(r.mime) || null, origin: 'files_image' });
      if (source) found.push(source);
    }
  }
  if (tool === 'patent_fetch' || tool === 'quillop_fetch' || tool.endsWith('__quillop_fetch')) {
    const items = Array.isArray(r.results) ? r.results : Array.isArray(r.items) ? r.items : [];
    for (const item of items.map(record)) {
      const label = text(item.patent_number) || text(item.title);
      const urls = [item.first_image_url, ...(Array.isArray(item.image_urls) ? item.image_urls : [])];
      for (const url of urls) {
        const source = sourceFromPath({ pathOrUrl: text(url), rawType: 'remote', mime: 'image/png', label, origin: 'patent_fetch' });
        if (source) found.push(source);
      }
    }
    return unionImages(found);
  }
  if (tool === 'images') {
    const action = (text(record(call.args).action) || text(r.action)).toLowerCase();
    for (const item of (Array.isArray(r.items) ? r.items : []).map(record)) {
      if (action === 'analyze' && firstText(item, ['image_ref', 'imageRef'])) continue;
      const source = recordSource(item, 'images', assets);
      if (source) found.push(source);
    }
    return unionImages(found);
  }
  found.push(...walkResult(r, call.toolName.trim() || 'tool_result', assets));
  return unionImages(found);
}

type TextImages = [links: ImageSource[], code: ImageSource[], lines: ImageSource[]];

function textImageParts(markdown: string, origin: string, assets: ImageAssetMap): TextImages {
  const body = markdown.replace(/```[\s\S]*?```/g, '');
  const resolved = (references: string[]) =>
    references.map((ref) => resolveImageReference(ref, origin, assets)).filter((s): s is ImageSource => s !== null);
  return [
    resolved([...body.matchAll(/(?<!!)\[[^\]]*\]\(\s*<?([^)\s>]+)>?[^)]*\)/g)].map((m) => m[1])),
    resolved([...body.matchAll(/`([^`\n]+)`/g)].map((m) => m[1])),
    resolved(body.split('\n').map((line) => line.trim().replace(/^([-*+] |\d+\. )/, '').trim()).filter((line) => line !== '' && !/\s/.test(line))),
  ];
}

/** The images written in a text: links, inline code and lines of one token. */
export function textImageSources(markdown: string, origin = 'message_text', assets: ImageAssetMap): ImageSource[] {
  return unionImages(...textImageParts(markdown, origin, assets));
}

// Per image assets and origin: the images of each block of a streaming text, found once (keyed by
// the block itself, whose hash the string keeps, not by a new string made of it).
const streamedParts = new WeakMap<ImageAssetMap, Map<string, Map<string, TextImages>>>();
const STREAMED_PARTS_LIMIT = 4000;

/** `textImageSources` of a text that grows: its finished blocks are read once. */
export function streamingTextImageSources(markdown: string, origin: string, assets: ImageAssetMap): ImageSource[] {
  let byOrigin = streamedParts.get(assets);
  if (!byOrigin) streamedParts.set(assets, (byOrigin = new Map()));
  let cache = byOrigin.get(origin);
  if (!cache) byOrigin.set(origin, (cache = new Map()));
  const parts: TextImages = [[], [], []];
  for (const block of markdownBlocks(markdown)) {
    let found = cache.get(block);
    if (!found) {
      if (cache.size >= STREAMED_PARTS_LIMIT) cache.clear();
      cache.set(block, (found = textImageParts(block, origin, assets)));
    }
    found.forEach((list, i) => parts[i].push(...list));
  }
  return unionImages(...parts);
}

/** The fields of an artifact record the image rules read. */
export interface ImageArtifact {
  kind?: string;
  origin?: string;
  imageRef?: string | null;
  pathOrUrl?: string;
  sourceType?: string;
  mime?: string | null;
  label?: string;
  previewable?: boolean;
  previewSource?: { pathOrUrl?: string; sourceType?: string; mime?: string | null } | null;
}

/** The images among a message's artifacts. */
export function extractImagePreviewSourcesFromArtifacts(artifacts: ImageArtifact[], assets: ImageAssetMap): ImageSource[] {
  const found: ImageSource[] = [];
  for (const artifact of artifacts) {
    if (artifact.kind !== 'image') continue;
    const origin = text(artifact.origin) || 'tool_result_attachment';
    const label = text(artifact.label) || null;
    const byRef = artifact.imageRef && assets.has(artifact.imageRef) ? resolveImageReference(artifact.imageRef, origin, assets, label) : null;
    const previewPath = text(artifact.previewSource?.pathOrUrl);
    const matched = byRef ?? [previewPath, text(artifact.pathOrUrl)].filter(Boolean)
      .map((path) => resolveImageReference(path, origin, assets, label))
      .find((source) => !!source?.imageRef) ?? null;
    const path = previewPath || text(artifact.pathOrUrl);
    const rawType = text(artifact.previewSource?.sourceType) || text(artifact.sourceType) || (/^https?:\/\//i.test(path) ? 'remote' : 'local');
    const source = matched ?? sourceFromPath({
      pathOrUrl: path, rawType, mime: text(artifact.previewSource?.mime) || text(artifact.mime) || null,
      imageRef: artifact.imageRef ?? null, label, origin, previewable: artifact.previewable !== false,
    });
    if (source) found.push(source);
  }
  return unionImages(found);
}

export interface ToolInvocationLike {
  // Stored messages may lack it; a missing name reads as empty.
  toolName?: string;
  args?: unknown;
  result?: unknown;
  state?: string;
  artifacts?: ImageArtifact[];
}

export function imageSourcesFromToolInvocations(invocations: ToolInvocationLike[], assets: ImageAssetMap): ImageSource[] {
  return unionImages(...invocations.map((invocation) => {
    const toolName = invocation.toolName ?? '';
    return [
      ...extractImagePreviewSourcesFromArtifacts(invocation.artifacts ?? [], assets),
      ...extractImagePreviewSourcesFromToolContext({
        toolName,
        args: invocation.args,
        result: invocation.result,
        outputFile: inferToolOutputFilePath(toolName, invocation.args, invocation.result),
        status: invocation.state === 'result' ? 'completed' : invocation.state,
      }, assets),
    ];
  }));
}

export interface GalleryMessage {
  role: 'user' | 'assistant';
  content: string;
  attachments?: AttachmentLike[];
  artifacts?: ImageArtifact[];
  toolInvocations?: ToolInvocationLike[];
}

/** The images shown under a message that its text does not already show. */
export function messageGallery(message: GalleryMessage, assets: ImageAssetMap): ImageSource[] {
  if (message.role === 'user') {
    return unionImages((message.attachments ?? []).map((a) => imageSourceFromAttachment(a, 'chat_attachment')).filter((s): s is ImageSource => !!s));
  }
  const invocations = (message.toolInvocations ?? []).filter((invocation) => (invocation.toolName ?? '').trim().toLowerCase() !== 'user');
  const all = unionImages(
    extractImagePreviewSourcesFromArtifacts(message.artifacts ?? [], assets),
    imageSourcesFromToolInvocations(invocations, assets),
  );
  return withoutImages(all, markdownImageSources(message.content, 'assistant_markdown_image', assets));
}
