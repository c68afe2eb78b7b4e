import type { TextEntries } from '../types';

export const composerTexts: TextEntries = {
  'composer.gate.signInRequired': {
    en: 'Sign-in is required before sending.',
    zh: '发送前需要先登录。',
    ja: '送信する前にログインが必要です。',
  },
  'composer.gate.signInUnavailable': {
    en: 'Sign-in is not available in this build. Set up your own LLM endpoint in the settings to chat.',
    zh: '此版本暂不支持登录。请在设置中配置您自己的 LLM 接口后再对话。',
    ja: 'このビルドではログインを利用できません。設定で独自の LLM エンドポイントを構成するとチャットできます。',
  },
  'composer.gate.preferencesLoading': {
    en: 'Settings are still loading. Try again in a moment.',
    zh: '设置仍在加载，请稍后再试。',
    ja: '設定を読み込み中です。しばらくしてから再試行してください。',
  },
  'composer.ring.healthy': { en: 'Healthy', zh: '状态良好', ja: '良好' },
  'composer.ring.overBudget': { en: 'Still over context budget', zh: '仍超出上下文预算', ja: 'まだコンテキスト予算を超えています' },
  'composer.ring.optimizedNearLimit': { en: 'Auto-optimized, still near limit', zh: '已自动优化，仍接近上限', ja: '自動最適化済み、まだ上限付近です' },
  'composer.ring.optimized': { en: 'Auto-optimized', zh: '已自动优化', ja: '自動最適化済み' },
  'composer.ring.nearLimit': { en: 'Will auto-optimize before next send', zh: '下次发送前将自动优化', ja: '次の送信前に自動最適化します' },
  'composer.ring.approaching': { en: 'Approaching auto-optimize', zh: '即将触发自动优化', ja: '自動最適化が近づいています' },
  'composer.ring.detail.overBudget': {
    en: 'Total prompt still above configured budget',
    zh: '提示词总量仍高于配置的预算',
    ja: 'プロンプト全体がまだ設定された予算を超えています',
  },
  'composer.ring.detail.optimized': {
    en: 'Context was auto-optimized during this request',
    zh: '本次请求中上下文已自动优化',
    ja: 'このリクエスト中にコンテキストが自動最適化されました',
  },
  'composer.ring.detail.nearLimitAt': {
    en: 'Once usage reaches about {pct}%, the next send will compact context first',
    zh: '用量达到约 {pct}% 时，下次发送会先压缩上下文',
    ja: '使用量が約 {pct}% に達すると、次の送信時に先にコンテキストを圧縮します',
  },
  'composer.ring.detail.nearLimit': {
    en: 'The next send will compact context first',
    zh: '下次发送会先压缩上下文',
    ja: '次の送信時に先にコンテキストを圧縮します',
  },
  'composer.ring.detail.approaching': {
    en: 'Auto-optimize usually triggers around {pct}% of the budget',
    zh: '自动优化通常在预算的 {pct}% 左右触发',
    ja: '自動最適化は通常、予算の約 {pct}% で発動します',
  },
  'composer.ring.tooltip': {
    en: 'Context usage {pct}% · {label}',
    zh: '上下文用量 {pct}% · {label}',
    ja: 'コンテキスト使用量 {pct}% · {label}',
  },
};
