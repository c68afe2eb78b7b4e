import type { TextEntries } from '../types';

export const renderTexts: TextEntries = {
  'render.sourceDetail': { en: 'Source detail', zh: '来源详情', ja: 'ソース詳細' },
  'render.openSource': { en: 'Open source {id}', zh: '打开来源 {id}', ja: 'ソース {id} を開く' },
  'render.sourcesCount': { en: 'Sources {count}', zh: '来源 {count}', ja: 'ソース {count}' },
};
