// The composer's model choice: when the menu shows, which choice no longer
// holds, and the vendor icon a model id stands for.
import type { RemoteConfigModel } from '../services/remoteConfig';

export type ModelVendor = 'anthropic' | 'deepseek' | 'gemini' | 'kimi' | 'minimax' | 'qwen' | 'zhipu' | 'openai' | 'generic';

// A separator before a model family name inside an id ("vendor/gpt-4o", "x:glm-4").
const SEP = String.raw`(?:^|[/\s:_-])`;
const ZHIPU = new RegExp(String.raw`zhipu|chatglm|^glm|${SEP}glm[-_.]`, 'u');
const OPENAI = new RegExp(String.raw`openai|chatgpt|${SEP}gpt[-_.]|${SEP}o[134](?:$|[/\s:_.-])`, 'u');

export function modelVendor(modelId: string): ModelVendor {
  const id = modelId.toLowerCase();
  if (id.includes('claude') || id.includes('anthropic')) return 'anthropic';
  if (id.includes('deepseek')) return 'deepseek';
  if (id.includes('gemini')) return 'gemini';
  if (id.includes('kimi') || id.includes('moonshot')) return 'kimi';
  if (id.includes('minimax') || id.includes('abab')) return 'minimax';
  if (id.includes('qwen') || id.includes('qwq') || id.includes('tongyi')) return 'qwen';
  if (ZHIPU.test(id)) return 'zhipu';
  if (OPENAI.test(id)) return 'openai';
  return 'generic';
}

/** The menu shows while the core offers models and no own endpoint with a key decides the model. */
export const showModelMenu = (remoteModels: readonly RemoteConfigModel[], ownEndpoint: boolean) => remoteModels.length > 0 && !ownEndpoint;

/** Whether the chosen model must fall back to automatic choice. */
export function modelChoiceLapsed(
  selectedModelId: string | null,
  remoteModels: readonly RemoteConfigModel[],
  remoteModelsLoaded: boolean,
  ownEndpoint: boolean,
): boolean {
  if (selectedModelId === null) return false;
  if (ownEndpoint) return true;
  return remoteModelsLoaded && !remoteModels.some((model) => model.id === selectedModelId);
}
