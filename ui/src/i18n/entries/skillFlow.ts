import { entriesFromRows, type TextEntries } from '../types';

// The drafts the composer writes when the skills drawer asks the agent to update or repair a skill.
export const skillFlowTexts: TextEntries = entriesFromRows([
  ['skillFlow.update.lead', 'Help me update skill: {name}', '帮我更新技能：{name}', 'スキルを更新してください：{name}'],
  ['skillFlow.update.hint',
    'You can rewrite the example below directly. Just describe which steps should change, what handling should be added or removed, which parts should stay the same, and what the updated output should include.',
    '你可以直接改写下面的示例。只需说明哪些步骤要调整、要增加或删除哪些处理、哪些部分保持不变，以及更新后的输出应包含什么。',
    '下の例をそのまま書き換えてください。変更する手順、追加または削除する処理、そのままにする部分、更新後の出力に含める内容を書くだけで構いません。'],
  ['skillFlow.example', 'Example (rewrite directly):', '示例（可直接改写）：', '例（そのまま書き換えてください）：'],
  ['skillFlow.addOn', 'Optional add-on:', '可选补充：', '任意の追記：'],
  ['skillFlow.update.example',
    'Help me update skill: {name}. Change the search stage into a quick scan + deep verification flow, add retry and fallback handling for failures, remove duplicated result-cleanup steps, and expand the output with a structured conclusion, evidence summary, and risk notes.',
    '帮我更新技能：{name}。把检索阶段改为快速扫描 + 深度核验的流程，为失败情况增加重试和兜底处理，删除重复的结果清理步骤，并在输出中补充结构化结论、证据摘要和风险提示。',
    'スキルを更新してください：{name}。検索段階をクイックスキャン＋詳細検証の流れに変え、失敗時のリトライとフォールバック処理を追加し、重複した結果整理の手順を削除し、出力に構造化された結論、根拠の要約、リスクの注記を加えてください。'],
  ['skillFlow.update.addOn',
    'If you want to strengthen the current skill, you can also write: Compose @skill:novelty-check / @skill:non-obviousness-check / @skill:triz-analysis and similar official skills directly into the current skill. You can also say which existing skills to borrow from or which parts should stay unchanged.',
    '如果想增强当前技能，也可以写：把 @skill:novelty-check / @skill:non-obviousness-check / @skill:triz-analysis 等官方技能直接组合进当前技能。你也可以说明要借鉴哪些已有技能，或哪些部分保持不变。',
    '現在のスキルを強化したい場合は、次のようにも書けます：@skill:novelty-check / @skill:non-obviousness-check / @skill:triz-analysis などの公式スキルを現在のスキルに直接組み込んでください。参考にする既存スキルや、変えずに残す部分を指定することもできます。'],
  ['skillFlow.repair.lead', 'Help me repair the installation issue for the skill package I uploaded. Target package: {name}.',
    '帮我修复我上传的技能包的安装问题。目标技能包：{name}。', 'アップロードしたスキルパッケージのインストールの問題を修復してください。対象パッケージ：{name}。'],
  ['skillFlow.repair.unnamed', '[uploaded skill package]', '[已上传的技能包]', '[アップロードしたスキルパッケージ]'],
  ['skillFlow.repair.failure', 'Current preview failure: {message}', '当前预览失败：{message}', '現在のプレビューの失敗：{message}'],
  ['skillFlow.repair.summary', 'Existing repair summary: {summary}', '已有修复摘要：{summary}', '既存の修復の概要：{summary}'],
  ['skillFlow.repair.ask',
    'Please figure out why it cannot be installed, keep the fix minimal, and explain what is already fixed, what still needs attention, and how to finish the installation.',
    '请找出无法安装的原因，尽量做最小的修复，并说明哪些已经修好、哪些仍需处理，以及如何完成安装。',
    'インストールできない原因を調べ、修正は最小限にとどめ、すでに直したこと、まだ対応が必要なこと、インストールを完了する方法を説明してください。'],
]);
