import { entriesFromRows } from '../types';

// The document preview page: its header and its fixed notices.
export const previewTexts = entriesFromRows([
  ['preview.title', 'Document preview', '文档预览', 'ドキュメントプレビュー'],
  ['preview.missingId', 'Missing document preview id', '缺少文档预览 ID', 'ドキュメントプレビュー ID がありません'],
  ['preview.unsupported', 'Unsupported preview type', '不支持的预览类型', 'サポートされていないプレビュー形式です'],
  ['preview.openSource', 'Open source', '打开原文', '元のページを開く'],
  ['preview.raw', 'Raw', '原始文件', '元のファイル'],
  ['preview.download', 'Download', '下载', 'ダウンロード'],
  ['preview.sheetCell', 'Selected cell', '选中的单元格', '選択中のセル'],
]);
