import { registerTexts } from '../catalogue';
import { entriesFromRows, type TextEntries } from '../types';

export const outputsTexts: TextEntries = registerTexts('outputs', entriesFromRows([
  ['outputs.title', 'Outputs', '成果物', '成果物'],
  ['outputs.category.all', 'All Types', '全部类型', 'すべての種類'],
  ['outputs.category.document', 'Docs', '文档', 'ドキュメント'],
  ['outputs.category.spreadsheet', 'Sheets', '表格', 'スプレッドシート'],
  ['outputs.category.slide', 'Slides', '幻灯片', 'スライド'],
  ['outputs.category.image', 'Images', '图片', '画像'],
  ['outputs.category.web', 'Web Pages', '网页', 'Web ページ'],
  ['outputs.categoryMenu', 'File type', '文件类型', 'ファイルの種類'],
  ['outputs.myShares', 'My Shares', '我的分享', 'マイ共有'],
  ['outputs.search', 'Search', '搜索', '検索'],
  ['outputs.clearSearch', 'Clear search', '清除搜索', '検索をクリア'],
  ['outputs.gridView', 'Grid view', '网格视图', 'グリッド表示'],
  ['outputs.listView', 'List view', '列表视图', 'リスト表示'],
  ['outputs.rescan', 'Rescan outputs', '重新扫描成果物', '成果物を再スキャン'],
  ['outputs.refreshPublished', 'Refresh published pages', '刷新已发布页面', '公開ページを更新'],
  ['outputs.loading', 'Loading outputs...', '正在加载成果物...', '成果物を読み込み中...'],
  ['outputs.empty', 'No matching outputs found', '没有找到匹配的成果物', '一致する成果物が見つかりません'],
  ['outputs.viewAll', 'View all ({n} more)', '查看全部（还有 {n} 个）', 'すべて表示（あと {n} 件）'],
  ['outputs.showLess', 'Show less', '收起', '折りたたむ'],
  ['outputs.moreActions', 'More actions', '更多操作', 'その他の操作'],
  ['outputs.openFile', 'Open file', '打开文件', 'ファイルを開く'],
  ['outputs.revealFile', 'Reveal file', '在文件夹中显示', 'フォルダーで表示'],
  ['outputs.openSession', 'Open session', '打开会话', 'セッションを開く'],
  ['outputs.share', 'Share', '分享', '共有'],
]));
