import { describe, expect, it } from 'vitest';
import { withSnippetBlock } from '../../composer/attachments';
import type { ChatMessageRecord } from '../progress/types';
import {
  exportArtifacts,
  exportDisabled,
  exportFeedback,
  exportMessages,
  exportRequest,
  exportResultMessage,
  readExportResponse,
  type ExportGateInput,
} from './chatExport';

const idle: ExportGateInput = {
  isSessionLoading: false,
  sessionBusy: false,
  pending: false,
  isPastingImages: false,
  isExporting: false,
  hasMessages: true,
};

describe('when export is offered', () => {
  it.each([
    ['an idle conversation with messages', {}, false],
    ['a session still loading', { isSessionLoading: true }, true],
    ['a request running or queued', { sessionBusy: true }, true],
    ['a question or approval waiting', { pending: true }, true],
    ['pasted images being saved', { isPastingImages: true }, true],
    ['an export already running', { isExporting: true }, true],
    ['a conversation without messages', { hasMessages: false }, true],
  ])('%s', (_name, change, disabled) => {
    expect(exportDisabled({ ...idle, ...change })).toBe(disabled);
  });
});

describe('the files of an answer', () => {
  const shown = (response: Parameters<typeof exportArtifacts>[0], lang: 'en' | 'zh' = 'en') =>
    exportArtifacts(response, lang).map((a) => [a.label, a.pathOrUrl, a.mime ?? null]);

  it.each([
    ['only the HTML page', { status: 'exported', html_file_path: '/s/a.html' }, [['HTML export file', '/s/a.html', 'text/html']]],
    [
      'the same path twice is one card',
      { status: 'exported', file_path: '/s/a.md', markdown_file_path: '/s/a.md' },
      [['Markdown export file', '/s/a.md', 'text/markdown']],
    ],
    [
      'file, HTML and Markdown in that order, extensions in any case',
      { status: 'exported', markdown_file_path: '/s/r.MD', html_file_path: '/s/r.HTM', file_path: '/s/r.Docx' },
      [
        ['DOCX export file', '/s/r.Docx', 'application/vnd.openxmlformats-officedocument.wordprocessingml.document'],
        ['HTML export file', '/s/r.HTM', 'text/html'],
        ['Markdown export file', '/s/r.MD', 'text/markdown'],
      ],
    ],
    ['a PDF', { status: 'exported', file_path: 'C:\\s\\doc.pdf' }, [['PDF export file', 'C:\\s\\doc.pdf', 'application/pdf']]],
    ['an unknown kind', { status: 'exported', file_path: '/s/notes.txt' }, [['Export file', '/s/notes.txt', null]]],
    ['a folder name with a dot', { status: 'exported', file_path: '/s/v1.html/report' }, [['Export file', '/s/v1.html/report', null]]],
    ['blank paths', { status: 'exported', file_path: ' ', html_file_path: '' }, []],
  ])('%s', (_name, response, expected) => {
    expect(shown(response)).toEqual(expected);
  });

  it('becomes one assistant message of file cards, labelled in the interface language', () => {
    const message = exportResultMessage({ status: 'exported', html_file_path: '/s/a.html' }, (p) => `${p}uuid`, 'zh');
    expect(message).toEqual({
      id: 'export-uuid',
      role: 'assistant',
      content: '',
      artifacts: [
        {
          artifactKey: 'export-file:/s/a.html',
          kind: 'file',
          label: 'HTML 导出文件',
          sourceType: 'local_path',
          pathOrUrl: '/s/a.html',
          mime: 'text/html',
          origin: 'export_result',
          previewable: false,
        },
      ],
    });
    expect(exportResultMessage({ status: 'exported' }, () => 'x', 'en')).toBeNull();
    expect(exportResultMessage({ status: 'needs_confirmation', file_path: '/s/a.md' }, () => 'x', 'en')).toBeNull();
  });
});

describe('the feedback line after an export', () => {
  it.each([
    ['written files', { status: 'exported', file_path: '/a.md' }, 'en', ''],
    ['a scope question', { status: 'needs_confirmation', question: 'Last reply or all?' }, 'en', 'Last reply or all?'],
    ['a refusal of the core', { status: 'error', reason: 'No messages available for export.' }, 'en', 'No messages available for export.'],
    ['a failure without a reason', { status: 'error' }, 'ja', 'エクスポートに失敗しました。もう一度お試しください。'],
    ['an unknown status with a blank reason', { status: 'odd', reason: ' ' }, 'en', 'Export failed. Please retry.'],
    ["the page's own reason", { status: 'error', reason: 'No active session to export.' }, 'en', 'No active session to export.'],
    ["the page's own reason in Chinese", { status: 'error', reason: 'No active session to export.' }, 'zh', '没有可导出的当前会话。'],
    ["the page's own reason in Japanese", { status: 'error', reason: 'Export is only supported in the desktop app runtime.' }, 'ja', 'エクスポートはデスクトップアプリの実行環境でのみ使えます。'],
  ] as const)('%s', (_name, response, lang, expected) => {
    expect(exportFeedback(response, lang)).toBe(expected);
  });

  it('reads a malformed answer as a failure', () => {
    expect(readExportResponse(null)).toEqual({ status: 'error' });
    expect(readExportResponse({ status: 'exported', file_path: 5, html_file_path: '/a.html', extra: 1 })).toEqual({
      status: 'exported',
      html_file_path: '/a.html',
    });
  });
});

describe('the export request', () => {
  const assets = [{ image_ref: 'img_1', source_type: 'local', original_source: '/ws/figs/chart.png' }];
  const messages: ChatMessageRecord[] = [
    {
      id: 'u1',
      role: 'user',
      content: '  Explain this  ',
      contextSnippets: [{ id: 's1', text: 'line one\nline two', sourceRole: 'assistant', sourceMessageId: 'a0' }],
      attachments: [{ id: 'f1', name: 'r.pdf', path: '/h/r.pdf', size: 3, mimeType: 'application/pdf', source: 'picker' }],
    },
    { id: 'a1', role: 'assistant', content: '\nHere:\n\n![Chart](chart.png)\n\n' },
  ];

  it('sends each message with its snippet block and its images pointing where they show', () => {
    const content = (m: ChatMessageRecord) => withSnippetBlock(m.content, m.contextSnippets ?? []);
    expect(exportMessages(messages, assets, content)).toEqual([
      {
        role: 'user',
        content:
          'Explain this  \n\nSelected conversation context:\n1. Selected text (assistant message, a0):\n   line one\n   line two',
        attachments: [{ name: 'r.pdf', path: '/h/r.pdf', size: 3, mimeType: 'application/pdf' }],
      },
      { role: 'assistant', content: 'Here:\n\n![Chart](/ws/figs/chart.png)' },
    ]);
    // Without assets an unknown image keeps its target.
    expect(exportMessages([messages[1]], [], undefined)[0].content).toBe('Here:\n\n![Chart](chart.png)');
  });

  it('leaves out what was not given and the placeholder title', () => {
    expect(exportRequest('s1', 'New Task', [], { format: 'html', uiLanguage: 'zh' })).toEqual({
      session_id: 's1',
      messages: [],
      format: 'html',
      ui_language: 'zh',
    });
    expect(
      exportRequest('s1', 'Sales plan', [], {
        userInstruction: 'all of it',
        decisionOverride: { action: 'export_fast', scope: 'full_session' },
        preferredFilename: 'plan',
      }),
    ).toEqual({
      session_id: 's1',
      session_title: 'Sales plan',
      messages: [],
      user_instruction: 'all of it',
      decision_override: { action: 'export_fast', scope: 'full_session' },
      preferred_filename: 'plan',
    });
  });
});
