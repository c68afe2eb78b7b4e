import { registerTexts } from '../catalogue';
import { entriesFromRows, type TextEntries } from '../types';

// The document preview page: its header, its viewers' loading and failure lines, their controls and
// the failures the page words itself; and the failures of the main page's preview commands (a tab the
// browser blocked, a download that could not be read). Each page's preview chunks bring them.
export const previewTexts: TextEntries = registerTexts('preview', entriesFromRows([
  ['preview.title', 'Document preview', '文档预览', 'ドキュメントプレビュー'],
  ['preview.missingId', 'Missing document preview id', '缺少文档预览 ID', 'ドキュメントプレビュー ID がありません'],
  ['preview.unsupported', 'Unsupported preview type', '不支持的预览类型', 'サポートされていないプレビュー形式です'],
  ['preview.openSource', 'Open source', '打开原文', '元のページを開く'],
  ['preview.raw', 'Raw', '原始文件', '元のファイル'],
  ['preview.download', 'Download', '下载', 'ダウンロード'],
  ['preview.sheetCell', 'Selected cell', '选中的单元格', '選択中のセル'],
  ['preview.loading', 'Loading preview...', '正在加载预览...', 'プレビューを読み込んでいます...'],
  ['preview.loading.pdf', 'Loading PDF...', '正在加载 PDF...', 'PDF を読み込んでいます...'],
  ['preview.loading.docx', 'Loading DOCX...', '正在加载 DOCX...', 'DOCX を読み込んでいます...'],
  ['preview.loading.pptx', 'Loading PPTX...', '正在加载 PPTX...', 'PPTX を読み込んでいます...'],
  ['preview.loading.spreadsheet', 'Loading spreadsheet...', '正在加载表格...', 'スプレッドシートを読み込んでいます...'],
  ['preview.loading.markdown', 'Loading Markdown...', '正在加载 Markdown...', 'Markdown を読み込んでいます...'],
  ['preview.loading.html', 'Loading HTML...', '正在加载 HTML...', 'HTML を読み込んでいます...'],
  ['preview.failed.pdf', 'PDF preview failed: {error}', 'PDF 预览失败：{error}', 'PDF のプレビューに失敗しました：{error}'],
  ['preview.failed.docx', 'DOCX preview failed: {error}', 'DOCX 预览失败：{error}', 'DOCX のプレビューに失敗しました：{error}'],
  ['preview.failed.pptx', 'PPTX preview failed: {error}', 'PPTX 预览失败：{error}', 'PPTX のプレビューに失敗しました：{error}'],
  ['preview.failed.spreadsheet', 'Spreadsheet preview failed: {error}', '表格预览失败：{error}', 'スプレッドシートのプレビューに失敗しました：{error}'],
  ['preview.failed.markdown', 'Markdown preview failed: {error}', 'Markdown 预览失败：{error}', 'Markdown のプレビューに失敗しました：{error}'],
  ['preview.failed.html', 'HTML preview failed: {error}', 'HTML 预览失败：{error}', 'HTML のプレビューに失敗しました：{error}'],
  ['preview.zoomOut', 'Zoom out', '缩小', '縮小'],
  ['preview.zoomIn', 'Zoom in', '放大', '拡大'],
  ['preview.previousSlide', 'Previous slide', '上一页', '前のスライド'],
  ['preview.nextSlide', 'Next slide', '下一页', '次のスライド'],
  ['preview.error.contentTimeout', 'Timed out while reading document content', '读取文档内容超时', 'ドキュメントの内容の読み込みがタイムアウトしました'],
  ['preview.error.sheetTimeout', 'Timed out while reading spreadsheet', '读取表格超时', 'スプレッドシートの読み込みがタイムアウトしました'],
  ['preview.error.http', 'Failed to read document content (HTTP {status})', '读取文档内容失败（HTTP {status}）', 'ドキュメントの内容を読み込めませんでした（HTTP {status}）'],
  ['preview.error.httpBecause', 'Failed to read document content (HTTP {status}): {reason}', '读取文档内容失败（HTTP {status}）：{reason}', 'ドキュメントの内容を読み込めませんでした（HTTP {status}）：{reason}'],
  ['preview.error.text', 'Failed to read document text: {reason}', '读取文档文本失败：{reason}', 'ドキュメントのテキストを読み込めませんでした：{reason}'],
  ['preview.error.docxEmpty', 'DOCX content is empty', 'DOCX 内容为空', 'DOCX の内容が空です'],
  ['preview.error.docxContainer', 'DOCX render container is unavailable', 'DOCX 渲染容器不可用', 'DOCX の描画領域がありません'],
  ['preview.error.tabBlocked', 'The browser blocked the preview tab. Allow pop-ups for this address, then open the file again.',
    '浏览器阻止了预览标签页。请允许此地址弹出窗口，然后再次打开文件。',
    'ブラウザーがプレビューのタブをブロックしました。このアドレスのポップアップを許可してから、もう一度ファイルを開いてください。'],
  ['preview.error.noPreviewPage', 'The core answered no preview page for the browser.', '核心没有为浏览器返回预览页面。', 'コアはブラウザー用のプレビューページを返しませんでした。'],
  ['preview.error.canvas', 'Canvas 2D context is unavailable', 'Canvas 2D 上下文不可用', 'Canvas 2D コンテキストを利用できません'],
]));
