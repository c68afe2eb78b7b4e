import type { TextEntries } from '../types';

export const renderTexts: TextEntries = {
  'render.sourceDetail': { en: 'Source detail', zh: '来源详情', ja: 'ソース詳細' },
  'render.openSource': { en: 'Open source {id}', zh: '打开来源 {id}', ja: 'ソース {id} を開く' },
  'render.sourcesCount': { en: 'Sources {count}', zh: '来源 {count}', ja: 'ソース {count}' },
  'render.openFolder': { en: 'Click to open folder', zh: '点击打开文件夹', ja: 'クリックしてフォルダーを開く' },
  'render.openFile': { en: 'Click to open file', zh: '点击打开文件', ja: 'クリックしてファイルを開く' },
  'render.openOriginalImage': { en: 'Open original image', zh: '打开原图', ja: '元の画像を開く' },
  'render.openOriginal': { en: 'Open original', zh: '查看原图', ja: '元画像を開く' },
  'render.open': { en: 'Open', zh: '打开', ja: '開く' },
  'render.loading': { en: 'Loading', zh: '加载中', ja: '読み込み中' },
  'render.previewUnavailable': { en: 'Preview unavailable', zh: '无法预览', ja: 'プレビューできません' },
  'render.removeImage': { en: 'Remove image', zh: '移除图片', ja: '画像を削除' },
  'render.closePreview': { en: 'Close preview', zh: '关闭预览', ja: 'プレビューを閉じる' },
  'render.codeBlock': { en: 'Code block', zh: '代码块', ja: 'コードブロック' },
  'render.table': { en: 'Table', zh: '表格', ja: '表' },
  'render.imageFallbackName': { en: 'image', zh: '图片', ja: '画像' },
};
