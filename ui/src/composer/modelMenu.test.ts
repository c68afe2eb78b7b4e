import { describe, expect, it } from 'vitest';
import { modelChoiceLapsed, modelVendor, showModelMenu } from './modelMenu';

describe('model vendor icons', () => {
  it.each([
    ['claude-sonnet-4', 'anthropic'], ['Anthropic/Claude', 'anthropic'], ['deepseek-v3', 'deepseek'], ['gemini-2.5-pro', 'gemini'],
    ['kimi-k2', 'kimi'], ['moonshot-v1', 'kimi'], ['MiniMax-M1', 'minimax'], ['abab6.5', 'minimax'], ['qwen3-max', 'qwen'],
    ['qwq-32b', 'qwen'], ['tongyi-x', 'qwen'], ['chatglm3', 'zhipu'], ['glm-4.5', 'zhipu'], ['zhipu/air', 'zhipu'],
    ['vendor/glm_4', 'zhipu'], ['paglm-1', 'generic'], ['gpt-4o', 'openai'], ['azure/gpt.5', 'openai'], ['chatgpt-4o-latest', 'openai'],
    ['o3', 'openai'], ['o4-mini', 'openai'], ['vendor:o1', 'openai'], ['o10', 'generic'], ['pro3', 'generic'], ['gptx', 'generic'],
    ['llama-3', 'generic'],
  ])('%s → %s', (id, vendor) => expect(modelVendor(id)).toBe(vendor));
});

describe('model choice', () => {
  const models = [{ id: 'm1', name: 'One', max_tokens: 1, budget_tokens: 1 }];
  it('shows the menu only with models and without an own endpoint', () => {
    expect(showModelMenu(models, false)).toBe(true);
    expect(showModelMenu(models, true)).toBe(false);
    expect(showModelMenu([], false)).toBe(false);
  });
  it.each([
    ['auto never lapses', null, true, true, false],
    ['an own endpoint resets', 'm1', true, true, true],
    ['a listed model stays', 'm1', true, false, false],
    ['an unlisted model resets once loaded', 'gone', true, false, true],
    ['an unlisted model stays while loading', 'gone', false, false, false],
  ])('%s', (_name, selected, loaded, ownEndpoint, lapsed) => {
    expect(modelChoiceLapsed(selected, models, loaded, ownEndpoint)).toBe(lapsed);
  });
});
