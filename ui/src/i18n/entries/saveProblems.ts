import { registerTexts } from '../catalogue';
import type { TextEntries } from '../types';
import { entriesFromRows } from '../types';

// The note after a conversation that could not be written; it loads with the conversation's code.
export const saveProblemTexts: TextEntries = registerTexts(
  'saveProblems',
  entriesFromRows([
    ['saveProblem.chat', 'This conversation could not be saved: {error}. It stays open here and is saved again as soon as it can be. Free some disk space, and keep this window open until this note goes.', '无法保存此对话：{error}。对话仍保留在此窗口中，一旦可以就会再次保存。请释放一些磁盘空间，并在此提示消失前保持窗口打开。', 'この会話を保存できませんでした：{error}。会話はこのウィンドウに残り、保存できるようになり次第もう一度保存されます。ディスクの空きを作り、この表示が消えるまでウィンドウを開いたままにしてください。'],
    ['saveProblem.transcript', 'The transcript of this conversation could not be saved: {error}. It is written again when the conversation next changes.', '无法保存此对话的记录：{error}。对话下次有变化时会再次写入。', 'この会話の記録を保存できませんでした：{error}。会話が次に変わるときにもう一度書き込まれます。'],
    ['saveProblem.session_state', "This conversation's working state could not be saved: {error}. It is kept in memory and saved with the next change.", '无法保存此对话的工作状态：{error}。状态保留在内存中，会随下一次更改一起保存。', 'この会話の作業状態を保存できませんでした：{error}。状態はメモリに保持され、次の変更とともに保存されます。'],
    ['saveProblem.tool_result', 'A tool result of this conversation could not be stored: {error}. It cannot be read back later.', '无法存储此对话的一个工具结果：{error}。之后将无法再读取它。', 'この会話のツール結果を保存できませんでした：{error}。後から読み返すことはできません。'],
    ['saveProblem.memory', 'This conversation could not be saved to long-term memory: {error}. It is tried again with the next save.', '无法将此对话保存到长期记忆：{error}。下次保存时会再次尝试。', 'この会話を長期記憶に保存できませんでした：{error}。次の保存時にもう一度試みます。'],
    ['saveProblem.other', 'Part of this conversation could not be saved: {error}.', '此对话的部分内容无法保存：{error}。', 'この会話の一部を保存できませんでした：{error}。'],
    ['saveProblem.dismiss', 'Dismiss', '关闭', '閉じる'],
  ]),
);
