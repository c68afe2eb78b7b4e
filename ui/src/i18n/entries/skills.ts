import { entriesFromRows, type TextEntries } from '../types';

export const skillsTexts: TextEntries = entriesFromRows([
  ['skills.back', 'Back', '返回', '戻る'],
  ['skills.chip.official', 'Official', '官方', '公式'],
  ['skills.chip.package', 'Imported package', '导入的技能包', 'インポートしたパッケージ'],
  ['skills.chip.user', 'User customized', '用户自定义', 'ユーザー定義'],
  ['skills.detail.line', 'Local skill detail', '本地技能详情', 'ローカルスキルの詳細'],
  ['skills.detail.files', 'Skill files', '技能文件', 'スキルファイル'],
  ['skills.detail.loading', 'Loading...', '加载中...', '読み込み中...'],
  ['skills.detail.noFiles', 'No readable files', '没有可读取的文件', '読み取れるファイルがありません'],
  ['skills.detail.description', 'Description', '说明', '説明'],
  ['skills.detail.filePreview', 'File preview', '文件预览', 'ファイルのプレビュー'],
  ['skills.detail.loadingFile', 'Loading file...', '正在加载文件...', 'ファイルを読み込み中...'],
  ['skills.detail.select', 'Select a file from the left panel to preview.', '请从左侧选择一个文件进行预览。', '左のパネルからプレビューするファイルを選んでください。'],
  ['skills.detail.frontmatter', 'Frontmatter', '前置元数据', 'フロントマター'],
  ['skills.detail.binary', 'Binary file', '二进制文件', 'バイナリファイル'],
  ['skills.detail.meta', '{mime} · {size} bytes', '{mime} · {size} 字节', '{mime} · {size} バイト'],
  ['skills.detail.openInSystem', 'Open in system app', '用系统应用打开', 'システムのアプリで開く'],
  ['skills.error.loadFiles', 'Failed to load skill files.', '加载技能文件失败。', 'スキルファイルの読み込みに失敗しました。'],
  ['skills.error.readFile', 'Failed to read skill file.', '读取技能文件失败。', 'スキルファイルの読み込みに失敗しました。'],
  ['skills.error.openFile', 'Failed to open the file. Try again later.', '打开文件失败，请稍后重试。', 'ファイルを開けませんでした。時間をおいて再試行してください。'],
]);
