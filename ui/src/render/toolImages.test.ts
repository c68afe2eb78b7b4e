import { describe, expect, it } from 'vitest';
import { buildImageAssetMap } from './imageSources';
import {
  extractImagePreviewSourcesFromArtifacts, extractImagePreviewSourcesFromToolContext, imageSourceFromAttachment, inferToolOutputFilePath, messageGallery, textImageSources,
} from './toolImages';

const assets = buildImageAssetMap([{ image_ref: 'img_9', source_type: 'local', original_source: '/ws/fig9.png' }]);

function nested(levels: number, leaf: unknown): unknown {
  let value = leaf;
  for (let i = 0; i < levels; i += 1) value = { child: value };
  return value;
}

describe('inferToolOutputFilePath', () => {
  it.each<[string, string, unknown, unknown, string | null]>([
    ['append redirect', 'bash', { command: 'echo hi >> "out/log.txt"' }, {}, 'out/log.txt'],
    ['redirect', 'bash', { command: 'python plot.py > chart.png' }, {}, 'chart.png'],
    ['tee', 'bash', { command: 'ls | tee -a list.txt' }, {}, 'list.txt'],
    ['output option', 'bash', { command: 'curl -o fig.svg https://x' }, {}, 'fig.svg'],
    ['long output option', 'bash', { command: 'conv --output=a.png' }, {}, 'a.png'],
    ['save with a quoted path', 'bash', { command: "python -c \"plt.savefig('p.png')\"" }, {}, 'p.png'],
    ['files write', 'files', { action: 'write' }, { saved_to: '/ws/a.png', path: '/x' }, '/ws/a.png'],
    ['transactional append', 'files', { action: 'append', write_id: 'w' }, { path: '/ws/a' }, null],
    ['files read', 'files', { action: 'cat' }, { path: '/ws/a' }, null],
    ['skill resource read', 'skills', { action: 'read_resource' }, { path: '/s/a.png' }, null],
    ['other tool', 'python', {}, { output_path: '/ws/o.png' }, '/ws/o.png'],
  ])('%s', (_name, tool, args, result, expected) => {
    expect(inferToolOutputFilePath(tool, args, result)).toBe(expected);
  });
});

describe('images of a tool result', () => {
  const ids = (sources: { id: string }[]) => sources.map((s) => s.id);

  it('reads patent figures, the output file and walks other results once', () => {
    expect(ids(extractImagePreviewSourcesFromToolContext({
      toolName: 'mcp_ip__quillop_fetch',
      result: { results: [{ patent_number: 'CN1', first_image_url: 'https://f.example/1', image_urls: ['https://f.example/1', 'https://f.example/2'] }] },
    }, assets))).toEqual(['remote:https://f.example/1', 'remote:https://f.example/2']);

    const shared = { image_url: 'https://x.example/a.png' };
    expect(ids(extractImagePreviewSourcesFromToolContext({
      toolName: 'web_search', outputFile: 'out/c.png',
      result: { items: [shared, shared, { images: ['https://x.example/b.jpg', { image_ref: 'img_9' }] }] },
    }, assets))).toEqual(['local:out/c.png', 'remote:https://x.example/a.png', 'remote:https://x.example/b.jpg', 'local:/ws/fig9.png']);
  });

  it('looks six levels deep and no deeper', () => {
    const leaf = { image_url: 'https://x.example/deep.png' };
    expect(extractImagePreviewSourcesFromToolContext({ toolName: 't', result: nested(6, leaf) }, assets)).toHaveLength(1);
    expect(extractImagePreviewSourcesFromToolContext({ toolName: 't', result: nested(7, leaf) }, assets)).toHaveLength(0);
  });

  it('skips asset items of an image analysis', () => {
    const result = { items: [{ image_ref: 'img_9' }, { path_or_url: 'https://x.example/z.webp', source_type: 'remote' }] };
    expect(ids(extractImagePreviewSourcesFromToolContext({ toolName: 'images', args: { action: 'analyze' }, result }, assets)))
      .toEqual(['remote:https://x.example/z.webp']);
    expect(extractImagePreviewSourcesFromToolContext({ toolName: 'images', args: { action: 'inspect' }, result }, assets)).toHaveLength(2);
  });
});

describe('images of artifacts', () => {
  const signed = 'https://cdn.example.com/obj/7f3a?sig=abc';
  it.each<[string, Record<string, unknown>, { id: string; mimeType?: string } | null]>([
    ['a signed address with the media type of the artifact', { kind: 'image', pathOrUrl: signed, mime: 'image/png' },
      { id: `remote:${signed}`, mimeType: 'image/png' }],
    ['a preview without extension and the media type of the preview', {
      kind: 'image', pathOrUrl: signed, mime: 'application/octet-stream',
      previewSource: { sourceType: 'local', pathOrUrl: '/ws/cache/7f3a', mime: 'image/webp' },
    }, { id: 'local:/ws/cache/7f3a', mimeType: 'image/webp' }],
    ['a signed address without a media type names no image', { kind: 'image', pathOrUrl: signed }, null],
  ])('%s', (_name, artifact, expected) => {
    const [source = null] = extractImagePreviewSourcesFromArtifacts([artifact], assets);
    if (expected === null) expect(source).toBeNull();
    else expect(source).toMatchObject(expected);
  });
});

describe('message images', () => {
  it('finds references in links, code and single-token lines', () => {
    const text = 'See [chart](figs/a.png) and `b.jpg`\n- c.gif\nplain words d.png\n```\ne.png\n```';
    expect(textImageSources(text, 'message_text', assets).map((s) => s.pathOrUrl)).toEqual(['figs/a.png', 'b.jpg', 'c.gif']);
  });

  it('keeps attachment ids for local images and refuses other files', () => {
    expect(imageSourceFromAttachment({ id: 'attachment-1', name: 'Shot', path: '/tmp/s.png' })).toMatchObject({ id: 'attachment-1', label: 'Shot' });
    expect(imageSourceFromAttachment({ path: '/tmp/notes.pdf' })).toBeNull();
  });

  it('shows each figure once and leaves out what the answer shows inline', () => {
    const gallery = messageGallery({
      role: 'assistant',
      content: 'Inline: ![f](https://x.example/inline.png)',
      artifacts: [{ kind: 'image', pathOrUrl: 'https://x.example/fig.png' }, { kind: 'file', pathOrUrl: 'https://x.example/n.png' }],
      toolInvocations: [
        { toolName: 'web_fetch', state: 'result', result: { image_url: 'https://x.example/fig.png', images: ['https://x.example/inline.png'] } },
        { toolName: 'user', result: { image_url: 'https://x.example/user.png' } },
      ],
    }, assets);
    expect(gallery.map((s) => s.pathOrUrl)).toEqual(['https://x.example/fig.png']);
  });
});
