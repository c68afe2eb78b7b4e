import { entriesFromRows } from '../types';

export const chatTexts = entriesFromRows([
  ['chat.usage.total', 'Total tokens', '总 Token 数', '合計トークン'],
  ['chat.usage.cacheHitRate', 'Cache hit rate', '缓存命中率', 'キャッシュヒット率'],
  ['chat.usage.unavailable', 'Provider usage unavailable', '暂无服务商用量数据', 'プロバイダーの使用量はありません'],
  ['chat.file.openFailed', 'The file did not open.', '文件未能打开。', 'ファイルを開けませんでした。'],
  ['chat.file.openFailedClose', 'Dismiss', '关闭', '閉じる'],
  ['chat.composer.send', 'Send message', '发送消息', 'メッセージを送信'],
  ['chat.export.file.html', 'HTML export file', 'HTML 导出文件', 'HTML エクスポートファイル'],
  ['chat.export.file.markdown', 'Markdown export file', 'Markdown 导出文件', 'Markdown エクスポートファイル'],
  ['chat.export.file.pdf', 'PDF export file', 'PDF 导出文件', 'PDF エクスポートファイル'],
  ['chat.export.file.docx', 'DOCX export file', 'DOCX 导出文件', 'DOCX エクスポートファイル'],
  ['chat.export.file.other', 'Export file', '导出文件', 'エクスポートファイル'],
  ['chat.export.failed', 'Export failed. Please retry.', '导出失败，请重试。', 'エクスポートに失敗しました。もう一度お試しください。'],
  ['chat.export.outsideShell', 'Export is only supported in the desktop app runtime.', '仅桌面应用运行时支持导出。', 'エクスポートはデスクトップアプリの実行環境でのみ使えます。'],
  ['chat.export.noSession', 'No active session to export.', '没有可导出的当前会话。', 'エクスポートするアクティブなセッションがありません。'],
  ['chat.clearBusy', 'Cannot clear a conversation with running or queued tasks.', '对话中有正在运行或排队的任务，无法清空。', '実行中または待機中のタスクがある会話はクリアできません。'],
  ['chat.notLoaded', 'This conversation could not be loaded, so nothing was added to it. Please try again.', '此对话未能加载，因此没有向其中添加任何内容。请重试。', 'この会話を読み込めなかったため、何も追加されていません。もう一度お試しください。'],
  ['chat.migrationFailed', 'Migrated {migrated} legacy conversation(s), but {failed} failed. Please retry migration or delete corrupted legacy entries.', '已迁移 {migrated} 个旧版对话，但有 {failed} 个失败。请重试迁移，或删除已损坏的旧版记录。', '旧形式の会話を {migrated} 件移行しましたが、{failed} 件は失敗しました。移行をやり直すか、破損した旧形式の項目を削除してください。'],
  ['chat.noSession', 'No active session', '没有当前会话', 'アクティブなセッションがありません'],
  ['chat.edit.failed', 'Unable to edit last message: {reason}', '无法编辑最后一条消息：{reason}', '最後のメッセージを編集できません：{reason}'],
]);
