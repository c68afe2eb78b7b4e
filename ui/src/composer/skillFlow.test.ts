import { describe, expect, it } from 'vitest';
import { skillFlowPrompt } from './skillFlow';

describe('the update flow prompt', () => {
  it.each<[string | undefined, string]>([['notes', 'notes'], ['  ', '[skill-name]'], [undefined, '[skill-name]']])(
    'names the skill %j',
    (skillName, shown) => {
      const blocks = skillFlowPrompt({ mode: 'update', skillName }, 'en').split('\n\n');
      expect(blocks).toHaveLength(4);
      expect(blocks[0]).toBe(`Help me update skill: ${shown}`);
      expect(blocks[2]).toMatch(new RegExp(`^Example \\(rewrite directly\\):\\n"Help me update skill: ${shown.replace(/[[\]]/g, '\\$&')}\\. Change .*risk notes\\."$`));
      expect(blocks[3]).toMatch(/^Optional add-on:\n"If you want to strengthen the current skill, .*unchanged\."$/);
    },
  );
});
